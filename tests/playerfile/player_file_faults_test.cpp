// The player file on file calls that fail the way a host can: device errors,
// a full disk, transfers in pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "playerfile/file_ops.h"
#include "playerfile/player_file.h"

namespace playerfile {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One file in memory. Each *Errors queue gives the outcome of the next calls
// (0: the call works); Chunk limits how much one read or write moves.
class FakeFileOps : public FileOps {
 public:
  Bytes Contents;
  int OpenError = 0;
  std::deque<int> ReadErrors;
  std::deque<int> WriteErrors;
  int LengthError = 0;
  int CloseError = 0;
  std::size_t Chunk = SIZE_MAX;
  bool WriteTakesNothing = false;

  std::string OpenedName;
  playerfile::Access OpenedAccess = playerfile::Access::ReadOnly;
  std::vector<int> ClosedHandles;
  std::vector<std::int64_t> ReadOffsets;
  int NextHandle = 7;

  FileResult Open(const char* name, playerfile::Access access) override {
    OpenedName = name;
    OpenedAccess = access;
    if (OpenError != 0) return {-1, OpenError};
    return {NextHandle++, 0};
  }

  FileResult ReadAt(int, std::uint8_t* buffer, std::size_t count, std::int64_t offset) override {
    ReadOffsets.push_back(offset);
    if (const int error = Next(ReadErrors)) return {-1, error};
    const auto at = static_cast<std::size_t>(offset);
    if (at >= Contents.size()) return {0, 0};
    const std::size_t n = std::min({count, Chunk, Contents.size() - at});
    std::memcpy(buffer, Contents.data() + at, n);
    return {static_cast<std::int64_t>(n), 0};
  }

  FileResult WriteAt(int, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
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
