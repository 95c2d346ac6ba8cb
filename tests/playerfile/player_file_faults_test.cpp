// The player file on file calls that fail the way a host can: device errors,
// a full disk, transfers in pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "counting_lock_wait.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_file.h"

namespace playerfile {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One file in memory. Each *Errors queue gives the outcome of the next calls
// (0: the call works); Chunk limits how much one read or write moves. Log
// holds the calls that touch the file's bytes, its locks and its syncs, in
// order ("read 95", "lock 95+95", ...).
class FakeFileOps : public FileOps {
 public:
  Bytes Contents;
  int OpenError = 0;
  int SeekableError = 0;
  std::deque<int> ReadErrors;
  std::deque<int> WriteErrors;
  std::deque<int> SyncErrors;
  std::deque<int> LockErrors;
  std::deque<int> SharedLockErrors;
  int NameError = 0;
  int LengthError = 0;
  int CloseError = 0;
  std::size_t Chunk = SIZE_MAX;
  bool WriteTakesNothing = false;
  // Runs at each lock call, had or not: another program's write that went
  // in just before the write-back.
  std::function<void(Bytes&)> OtherWriter;

  std::string OpenedName;
  playerfile::Access OpenedAccess = playerfile::Access::ReadOnly;
  std::vector<int> ClosedHandles;
  std::vector<std::int64_t> ReadOffsets;
  std::vector<std::string> Log;
  int NextHandle = 7;

  FileResult Open(const char* name, playerfile::Access access) override {
    OpenedName = name;
    OpenedAccess = access;
    if (OpenError != 0) return {-1, OpenError};
    return {NextHandle++, 0};
  }

  FileResult Seekable(int) override {
    if (SeekableError != 0) return {-1, SeekableError};
    return {0, 0};
  }

  // The player file reads only at offsets.
  FileResult Read(int, std::uint8_t*, std::size_t) override {
    Log.push_back("read on");
    return {-1, ESPIPE};
  }

  FileResult ReadAt(int, std::uint8_t* buffer, std::size_t count, std::int64_t offset) override {
    ReadOffsets.push_back(offset);
    Log.push_back("read " + std::to_string(offset));
    if (const int error = Next(ReadErrors)) return {-1, error};
    const auto at = static_cast<std::size_t>(offset);
    if (at >= Contents.size()) return {0, 0};
    const std::size_t n = std::min({count, Chunk, Contents.size() - at});
    std::memcpy(buffer, Contents.data() + at, n);
    return {static_cast<std::int64_t>(n), 0};
  }

  FileResult WriteAt(int, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    Log.push_back("write " + std::to_string(offset));
    if (const int error = Next(WriteErrors)) return {-1, error};
    if (WriteTakesNothing) return {0, 0};
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, Chunk);
    if (Contents.size() < at + n) Contents.resize(at + n);
    std::memcpy(Contents.data() + at, data, n);
    return {static_cast<std::int64_t>(n), 0};
  }

  FileResult Length(int) override {
    if (LengthError != 0) return {-1, LengthError};
    return {static_cast<std::int64_t>(Contents.size()), 0};
  }

  FileResult Sync(int) override {
    Log.push_back("sync");
    if (const int error = Next(SyncErrors)) return {-1, error};
    return {0, 0};
  }

  FileResult Lock(int, std::int64_t offset, std::size_t count) override {
    Log.push_back("lock " + std::to_string(offset) + "+" + std::to_string(count));
    if (OtherWriter) OtherWriter(Contents);
    if (const int error = Next(LockErrors)) return {-1, error};
    return {0, 0};
  }

  FileResult LockShared(int, std::int64_t offset, std::size_t count) override {
    Log.push_back("lock shared " + std::to_string(offset) + "+" + std::to_string(count));
    if (const int error = Next(SharedLockErrors)) return {-1, error};
    return {0, 0};
  }

  FileResult Unlock(int, std::int64_t offset, std::size_t count) override {
    Log.push_back("unlock " + std::to_string(offset) + "+" + std::to_string(count));
    return {0, 0};
  }

  // One file, which the name leads to unless NameError says otherwise.
  FileIdentity Identify(int) override { return FileIdentity{1, 1, 0, false, 0}; }
  FileIdentity IdentifyName(const char*) override {
    Log.push_back("name");
    return FileIdentity{1, 1, static_cast<std::int64_t>(Contents.size()), false, NameError};
  }

  FileResult Close(int handle) override {
    ClosedHandles.push_back(handle);
    if (CloseError != 0) return {-1, CloseError};
    return {0, 0};
  }

 private:
  static int Next(std::deque<int>& errors) {
    if (errors.empty()) return 0;
    const int error = errors.front();
    errors.pop_front();
    return error;
  }
};

Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return bytes;
}

PlayerRecord RecordOf(const Bytes& bytes, std::size_t first) {
  PlayerRecord record;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(first), PlayerRecord::Size,
              record.Bytes.begin());
  return record;
}

class PlayerFileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { ops_.Contents = Numbered(3 * 95); }

  FakeFileOps ops_;
  console::PendingFailure failure_;
};

TEST_F(PlayerFileFaultsTest, OpensTheBareNameForReadingAndWriting) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  EXPECT_EQ(ops_.OpenedName, "PLAYER.DAT");
  EXPECT_EQ(ops_.OpenedAccess, playerfile::Access::ReadWrite);
  EXPECT_EQ(failure_.Code, 0);
}

TEST_F(PlayerFileFaultsTest, OpensAnotherNameAsAsked) {
  PlayerFile file(failure_, ops_, "games/backup.dat", playerfile::Access::ReadOnly);
  file.OpenPlayerFile();
  EXPECT_EQ(ops_.OpenedName, "games/backup.dat");
  EXPECT_EQ(ops_.OpenedAccess, playerfile::Access::ReadOnly);
  EXPECT_EQ(failure_.Code, 0);
}

TEST_F(PlayerFileFaultsTest, FailedOpenReportsTheMappedCodeAndLeavesTheFileClosed) {
  const std::vector<std::pair<int, std::uint16_t>> cases = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},      {EACCES, 5},
      {EROFS, 5},  {EISDIR, 5},  {EIO, 155},  {ENOMEM, ENOMEM},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(std::strerror(error));
    failure_.Clear();
    ops_.OpenError = error;
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    EXPECT_EQ(failure_.Code, code);
    failure_.Clear();
    EXPECT_EQ(file.RecordCount(), 0);
    EXPECT_EQ(failure_.Code, 103);
  }
}

// A pipe, a FIFO or a terminal holds no records to read at their places:
// refused at the open, as a file that cannot be used, and let go.
TEST_F(PlayerFileFaultsTest, FileThatCannotBeSoughtIsRefusedAsAccessDenied) {
  ops_.SeekableError = ESPIPE;
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  EXPECT_EQ(failure_.Code, 5);
  EXPECT_EQ(ops_.ClosedHandles, std::vector<int>{7});
  failure_.Clear();
  EXPECT_EQ(file.RecordCount(), 0);
  EXPECT_EQ(failure_.Code, 103) << "the file is not open";
  EXPECT_TRUE(ops_.Log.empty());
}

TEST_F(PlayerFileFaultsTest, FailedReadOrWriteReportsTheMappedCode) {
  struct Case {
    bool Write;
    int Error;
    std::uint16_t Code;
  };
  const std::vector<Case> cases = {
      {false, EIO, 155},  {false, ENXIO, 156}, {false, EISDIR, 5},     {false, EBADF, EBADF},
      {true, EIO, 155},   {true, ENXIO, 156},  {true, ENOSPC, 101},    {true, EDQUOT, 101},
      {true, EFBIG, 101}, {true, EROFS, 5},    {true, EINVAL, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Write ? "write: " : "read: ") + std::strerror(c.Error));
    failure_.Clear();
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    file.SeekRecord(1);
    PlayerRecord record;
    if (c.Write) {
      ops_.WriteErrors = {c.Error};
      file.WriteRecord(record);
    } else {
      ops_.ReadErrors = {c.Error};
      file.ReadRecord(record);
    }
    EXPECT_EQ(failure_.Code, c.Code);
  }
}

// A device error is reported at once: the call is made one time only.
TEST_F(PlayerFileFaultsTest, DeviceErrorIsNotRetried) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  ops_.ReadErrors = {EIO};
  PlayerRecord record;
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 155);
  EXPECT_EQ(ops_.ReadOffsets.size(), 1u);
}

TEST_F(PlayerFileFaultsTest, RecordHandedOverInPiecesIsReadWhole) {
  ops_.Chunk = 40;
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  PlayerRecord record;
  file.SeekRecord(1);
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(record, RecordOf(ops_.Contents, 95));
  EXPECT_EQ(ops_.ReadOffsets, (std::vector<std::int64_t>{95, 135, 175}));
  // And the position is one whole record on.
  file.ReadRecord(record);
  EXPECT_EQ(record, RecordOf(ops_.Contents, 190));
}

TEST_F(PlayerFileFaultsTest, RecordTakenInPiecesIsWrittenWhole) {
  ops_.Chunk = 30;
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  const PlayerRecord record = RecordOf(Numbered(400), 200);
  file.SeekRecord(2);
  file.WriteRecord(record);
  file.WriteRecord(record);
  EXPECT_EQ(failure_.Code, 0);
  ASSERT_EQ(ops_.Contents.size(), 4u * 95);
  EXPECT_EQ(RecordOf(ops_.Contents, 190), record);
  EXPECT_EQ(RecordOf(ops_.Contents, 285), record);
}

TEST_F(PlayerFileFaultsTest, EndOfFileInsideARecordIs100ButAnErrorThereIsTheError) {
  ops_.Contents = Numbered(95 + 50);
  ops_.Chunk = 20;
  {
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    PlayerRecord record;
    file.SeekRecord(1);
    file.ReadRecord(record);
    EXPECT_EQ(failure_.Code, 100);
  }
  failure_.Clear();
  {
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    ops_.ReadErrors = {0, 0, EIO};
    PlayerRecord record;
    file.ReadRecord(record);
    EXPECT_EQ(failure_.Code, 155);
  }
}

TEST_F(PlayerFileFaultsTest, PartialWriteThenFullDiskIs101) {
  ops_.Chunk = 50;
  ops_.WriteErrors = {0, ENOSPC};
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  file.SeekRecord(3);
  file.WriteRecord(PlayerRecord{});
  EXPECT_EQ(failure_.Code, 101);
}

// A host that accepts nothing and reports nothing must not hang the editor.
TEST_F(PlayerFileFaultsTest, WriteThatTakesNothingIs101) {
  ops_.WriteTakesNothing = true;
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  file.WriteRecord(PlayerRecord{});
  EXPECT_EQ(failure_.Code, 101);
}

TEST_F(PlayerFileFaultsTest, FirstFailureIsKeptWhenMoreFollow) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  ops_.WriteErrors = {EIO};
  file.WriteRecord(PlayerRecord{});
  ASSERT_EQ(failure_.Code, 155);

  PlayerRecord record;
  file.SeekRecord(3);
  file.ReadRecord(record);  // past the end: 100 on its own
  file.SeekRecord(-1);      // 22 on its own
  ops_.WriteErrors = {ENOSPC};
  file.WriteRecord(record);
  file.ClosePlayerFile();
  file.ReadRecord(record);  // 103 on its own
  EXPECT_EQ(failure_.Code, 155);
}

// The count reports no host error; without a length it is 0.
TEST_F(PlayerFileFaultsTest, RecordCountReportsNoHostError) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  file.SeekRecord(1);
  ops_.LengthError = EIO;
  EXPECT_EQ(file.RecordCount(), 0);
  EXPECT_EQ(failure_.Code, 0);
  PlayerRecord record;
  file.ReadRecord(record);
  EXPECT_EQ(record, RecordOf(ops_.Contents, 95));
}

// Every record written is synced; a sync fails like the write it follows,
// by the host table, but a file that cannot be synced by its nature (a
// device answers EINVAL) counts as synced.
TEST_F(PlayerFileFaultsTest, FailedSyncReportsTheMappedCodeButEinvalCountsAsSynced) {
  const std::vector<std::pair<int, std::uint16_t>> cases = {
      {0, 0}, {EINVAL, 0}, {EIO, 155}, {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 5}, {EBADF, EBADF},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(error == 0 ? "no error" : std::strerror(error));
    failure_.Clear();
    ops_.Log.clear();
    ops_.SyncErrors = {error};
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    file.SeekRecord(1);
    file.WriteRecord(RecordOf(Numbered(95), 0));
    EXPECT_EQ(failure_.Code, code);
    EXPECT_EQ(ops_.Log, (std::vector<std::string>{"write 95", "sync"}));
  }
}

// What is not written whole is not synced: the run stops on the write.
TEST_F(PlayerFileFaultsTest, FailedWriteIsNotSynced) {
  ops_.Chunk = 50;
  ops_.WriteErrors = {0, ENOSPC};
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  file.WriteRecord(PlayerRecord{});
  EXPECT_EQ(failure_.Code, 101);
  EXPECT_EQ(std::count(ops_.Log.begin(), ops_.Log.end(), "sync"), 0);
}

using testing::CountingLockWait;

// The bytes of a record that are not its two names.
bool IsName(std::size_t byte) {
  return byte < LayoutOf(FieldId::LastName).Offset + LayoutOf(FieldId::LastName).Size;
}

class WriteBackTest : public PlayerFileFaultsTest {
 protected:
  // Record 1 as loaded, then every byte of it but the names changed in
  // memory (the pass's record) and, behind the editor's back, every byte
  // of it but the names changed in the file another way (the other
  // writer's): the same miner, edited on both sides.
  void SetUp() override {
    PlayerFileFaultsTest::SetUp();
    ours_ = RecordOf(ops_.Contents, 95);
    for (std::size_t i = 0; i < 95; ++i) {
      if (!IsName(i)) ours_.Bytes[i] ^= 0x55;
    }
    ops_.OtherWriter = [](Bytes& contents) {
      for (std::size_t i = 0; i < 95; ++i) {
        if (!IsName(i)) contents[95 + i] ^= 0xAA;
      }
    };
    theirs_ = RecordOf(ops_.Contents, 95);
    for (std::size_t i = 0; i < 95; ++i) {
      if (!IsName(i)) theirs_.Bytes[i] ^= 0xAA;
    }
  }

  // Writes ours_ back at record 1 as the pass that loaded it.
  PlayerFile::WriteBack WriteBack(std::optional<FieldId> edited) {
    failure_.Clear();
    PlayerFile file(failure_, ops_);
    file.SetLockWait(wait_);
    file.OpenPlayerFile();
    file.SeekRecord(1);
    ops_.Log.clear();
    return file.WriteBackRecord(ours_, edited);
  }

  PlayerRecord ours_;
  PlayerRecord theirs_;
  CountingLockWait wait_;
};

// The edited field is every byte of its layout (a string's length byte and
// whole capacity, a number's own bytes); all other bytes are the other
// writer's. With nothing edited the record goes back as the file holds it.
TEST_F(WriteBackTest, TakesOnlyTheEditedFieldFromThePassesRecord) {
  std::vector<std::optional<FieldId>> edits{std::nullopt};
  for (const FieldLayout& field : RecordLayout) edits.push_back(field.Id);
  for (const std::optional<FieldId>& edited : edits) {
    SCOPED_TRACE(edited ? "field at " + std::to_string(LayoutOf(*edited).Offset) : "no field");
    SetUp();
    const Bytes before = ops_.Contents;
    const PlayerFile::WriteBack written = WriteBack(edited);
    EXPECT_EQ(failure_.Code, 0);
    EXPECT_EQ(written.What, PlayerFile::WriteBack::Outcome::Written);
    EXPECT_EQ(written.Length, static_cast<std::int64_t>(before.size()));
    PlayerRecord expected = theirs_;
    if (edited) {
      const FieldLayout& field = LayoutOf(*edited);
      for (std::size_t i = field.Offset; i < field.Offset + field.Size; ++i) {
        expected.Bytes[i] = ours_.Bytes[i];
      }
    }
    EXPECT_EQ(RecordOf(ops_.Contents, 95), expected);
    EXPECT_EQ(Bytes(ops_.Contents.begin(), ops_.Contents.begin() + 95),
              Bytes(before.begin(), before.begin() + 95));
    EXPECT_EQ(Bytes(ops_.Contents.begin() + 190, ops_.Contents.end()),
              Bytes(before.begin() + 190, before.end()));
    EXPECT_EQ(ops_.Log, (std::vector<std::string>{"lock 95+95", "name", "read 95", "write 95",
                                                  "sync", "unlock 95+95"}));
    EXPECT_TRUE(wait_.Attempts.empty());
  }
}

// A lock that cannot be had because the file takes none (no locks left, a
// file system without them, a bad handle) is done without, and only a lock
// that was had is let go.
TEST_F(WriteBackTest, GoesOnWithoutALockTheFileCannotTake) {
  for (const int error : {ENOLCK, EINVAL, EBADF, EOPNOTSUPP}) {
    SCOPED_TRACE(std::strerror(error));
    SetUp();
    ops_.LockErrors = {error};
    WriteBack(FieldId::Gold);
    EXPECT_EQ(failure_.Code, 0);
    PlayerRecord expected = theirs_;
    CopyField(FieldId::Gold, ours_, expected);
    EXPECT_EQ(RecordOf(ops_.Contents, 95), expected);
    EXPECT_EQ(ops_.Log,
              (std::vector<std::string>{"lock 95+95", "name", "read 95", "write 95", "sync"}));
    EXPECT_TRUE(wait_.Attempts.empty());
  }
}

// A lock another program holds is tried again after each pause of the wait,
// as often as it takes, the name looked at in every pause, and nothing is
// read or written until it is had.
TEST_F(WriteBackTest, WaitsForALockHeldByAnotherAsLongAsItIsHeld) {
  // The other writer's change is made once, while it holds the lock.
  ops_.OtherWriter = [other = ops_.OtherWriter, done = false](Bytes& contents) mutable {
    if (!std::exchange(done, true)) other(contents);
  };
  ops_.LockErrors = {EAGAIN, EACCES, EINTR, EAGAIN, EAGAIN};
  WriteBack(FieldId::Gold);
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(wait_.Attempts, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(wait_.Overs, 1);
  std::vector<std::string> expected;
  for (int pause = 0; pause < 5; ++pause) expected.insert(expected.end(), {"lock 95+95", "name"});
  expected.insert(expected.end(),
                  {"lock 95+95", "name", "read 95", "write 95", "sync", "unlock 95+95"});
  EXPECT_EQ(ops_.Log, expected);
  PlayerRecord merged = theirs_;
  CopyField(FieldId::Gold, ours_, merged);
  EXPECT_EQ(RecordOf(ops_.Contents, 95), merged);
}

struct NotThereCase {
  const char* Name;
  std::function<void(Bytes&)> Change;  // the other program's, before the lock
  PlayerFile::WriteBack::Outcome Outcome;
};

// No whole record at the position (emptied, cut inside it, the last miner
// removed), or one that holds other names (another miner moved up into its
// place, or renamed): nothing is written. With an edit that is the failure
// 100; without one, none.
TEST_F(WriteBackTest, WritesNothingWhereThePlayerIsNotThere) {
  using Outcome = PlayerFile::WriteBack::Outcome;
  const std::vector<NotThereCase> cases = {
      {"emptied", [](Bytes& f) { f.clear(); }, Outcome::Gone},
      {"cut inside the record", [](Bytes& f) { f.resize(95 + 40); }, Outcome::Gone},
      {"the last whole record removed", [](Bytes& f) { f.resize(95); }, Outcome::Gone},
      {"another first name", [](Bytes& f) { f[95 + 1] ^= 1; }, Outcome::OtherMiner},
      {"a shorter last name", [](Bytes& f) { f[95 + 31] = 3; }, Outcome::OtherMiner},
  };
  for (const NotThereCase& c : cases) {
    for (const std::optional<FieldId> edited :
         {std::optional<FieldId>(FieldId::Carts), std::optional<FieldId>()}) {
      SCOPED_TRACE(std::string(c.Name) + (edited ? ", edited" : ", not edited"));
      SetUp();
      ops_.OtherWriter = c.Change;
      Bytes expected = ops_.Contents;
      c.Change(expected);
      const PlayerFile::WriteBack written = WriteBack(edited);
      EXPECT_EQ(written.What, c.Outcome);
      EXPECT_EQ(failure_.Code, edited ? 100 : 0);
      EXPECT_EQ(ops_.Contents, expected);
      EXPECT_EQ(std::count_if(ops_.Log.begin(), ops_.Log.end(),
                              [](const std::string& call) {
                                return call.starts_with("write") || call == "sync";
                              }),
                0);
      EXPECT_EQ(ops_.Log.back(), "unlock 95+95");
    }
  }
}

// A name that leads nowhere now (the file deleted): the failure of an open,
// 2, and nothing read or written; other errors of the look are reported as
// the host's.
TEST_F(WriteBackTest, NameThatLeadsNowhereFailsAndWritesNothing) {
  for (const auto& [error, code] :
       std::vector<std::pair<int, int>>{{ENOENT, 2}, {EACCES, 5}, {ENOTDIR, 3}, {EIO, 155}}) {
    SCOPED_TRACE(std::strerror(error));
    SetUp();
    ops_.NameError = error;
    const PlayerFile::WriteBack written = WriteBack(FieldId::Gold);
    EXPECT_EQ(written.What, PlayerFile::WriteBack::Outcome::Failed);
    EXPECT_EQ(failure_.Code, code);
    EXPECT_EQ(ops_.Log, (std::vector<std::string>{"lock 95+95", "name", "unlock 95+95"}));
  }
}

// A fresh read that fails is a failed read: its code, and nothing written.
TEST_F(WriteBackTest, FailedFreshReadReportsItAndWritesNothing) {
  ops_.ReadErrors = {EIO};
  const Bytes before = ops_.Contents;
  WriteBack(FieldId::Gold);
  EXPECT_EQ(failure_.Code, 155);
  Bytes expected = before;
  for (std::size_t i = 0; i < 95; ++i) {
    if (!IsName(i)) expected[95 + i] ^= 0xAA;  // the other writer's only
  }
  EXPECT_EQ(ops_.Contents, expected);
  EXPECT_EQ(ops_.Log, (std::vector<std::string>{"lock 95+95", "name", "read 95", "unlock 95+95"}));
}

TEST_F(PlayerFileFaultsTest, FailedCloseReportsTheErrorAndReleasesTheHandleOnce) {
  {
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    ops_.CloseError = EIO;
    file.ClosePlayerFile();
    EXPECT_EQ(failure_.Code, 155);
    failure_.Clear();
    file.ClosePlayerFile();
    EXPECT_EQ(failure_.Code, 103);
  }
  EXPECT_EQ(ops_.ClosedHandles, std::vector<int>{7});
}

TEST_F(PlayerFileFaultsTest, EveryHandleIsClosedExactlyOnce) {
  {
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    file.OpenPlayerFile();  // the first handle must not leak
    PlayerFile other(failure_, ops_);
    other.OpenPlayerFile();
    other.ClosePlayerFile();
  }
  std::vector<int> closed = ops_.ClosedHandles;
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(failure_.Code, 0);
}

}  // namespace
}  // namespace playerfile
