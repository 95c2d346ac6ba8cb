/*
 * Checks PlayerFile against real files on the host: opening, seeking, reading, writing, counting
 * and closing 95-byte records in PLAYER.DAT. The usual test writes patterned bytes from
 * FixtureFile, runs a few calls, then compares the whole file or a slice of it with what it should
 * hold. The calls return no error; they leave a code in the PendingFailure given to the
 * constructor, so a test that expects several codes clears it in between. Seek, read and write
 * share one position in the file, which is why many tests seek again between a read and a write of
 * the same record.
 */
#include "playerfile/player_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace playerfile {
namespace {

using playerfile::testing::ReadBytes;
using playerfile::testing::ScratchDir;
using playerfile::testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// The tests also spell out offsets that are multiples of this, such as 190, 285 and 475, so those
// must change along with it.
constexpr std::size_t RecordSize = 95;

// Record i of a fixture: bytes that differ from every other record's and
// from the neighbouring positions, so a read or write at the wrong offset shows.
Bytes FixtureRecord(int i) {
  Bytes bytes(RecordSize);
  for (std::size_t j = 0; j < RecordSize; ++j) {
    // The sum is cut to 8 bits: record 0 starts 1, 8, 15 and record 3 starts with 304 - 256 = 48.
    // The step of 7 repeats only after 256 positions, so no value occurs twice within one record.
    bytes[j] = static_cast<std::uint8_t>(i * 101 + j * 7 + 1);
  }
  return bytes;
}

// The optional tail adds bytes after the last whole record, 0xF0, 0xF1 and so on, to stand for a
// record cut short.
Bytes FixtureFile(int records, std::size_t tail = 0) {
  Bytes file;
  for (int i = 0; i < records; ++i) {
    const Bytes r = FixtureRecord(i);
    file.insert(file.end(), r.begin(), r.end());
  }
  for (std::size_t j = 0; j < tail; ++j) file.push_back(static_cast<std::uint8_t>(0xF0 ^ j));
  return file;
}

Bytes ToBytes(const PlayerRecord& record) { return {record.Bytes.begin(), record.Bytes.end()}; }

// Needs at least 95 bytes; the length is not checked.
PlayerRecord FromBytes(const Bytes& bytes) {
  PlayerRecord record;
  std::copy_n(bytes.begin(), RecordSize, record.Bytes.begin());
  return record;
}

// The range must lie inside the bytes, as nothing checks it. Tests that slice a file just read
// back therefore assert its size first where the size itself is in question.
Bytes Slice(const Bytes& bytes, std::size_t first, std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first),
          bytes.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// Each PlayerFile under test is a local of the test body, so it is gone before the failure it
// reports to and the scratch directory.
class PlayerFileTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  console::PendingFailure failure_;
};

TEST_F(PlayerFileTest, MissingFileFailsWith2AndIsNotCreated) {
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  EXPECT_EQ(failure_.Code, 2);
  EXPECT_FALSE(std::filesystem::exists("PLAYER.DAT"));
}

TEST_F(PlayerFileTest, DanglingLinkFailsWith2AndCreatesNothing) {
  std::filesystem::create_symlink("elsewhere.dat", "PLAYER.DAT");
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  EXPECT_EQ(failure_.Code, 2);
  // An open that may create files would follow the link and make its target, so the target is what
  // has to be looked for.
  EXPECT_FALSE(std::filesystem::exists("elsewhere.dat"));
}

TEST_F(PlayerFileTest, DirectoryNamedLikeTheFileFailsWith5) {
  std::filesystem::create_directory("PLAYER.DAT");
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  EXPECT_EQ(failure_.Code, 5);
}

TEST_F(PlayerFileTest, LinkLoopIsPathNotFound) {
  // The link leads to itself, so the name never resolves. This is told apart from a name that
  // leads nowhere, which is 2.
  std::filesystem::create_symlink("PLAYER.DAT", "PLAYER.DAT");
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  EXPECT_EQ(failure_.Code, 3);
}

// Mode 0444 does not stop root from writing, so the open is made in a child
// that has dropped to an unprivileged user; its exit status is the code.
TEST_F(PlayerFileTest, FileTheUserMayNotWriteFailsWith5EvenForRoot) {
  WriteBytes("PLAYER.DAT", FixtureFile(1));
  ASSERT_EQ(::chmod("PLAYER.DAT", 0444), 0);
  // Must fit in the 8 bits of an exit status and differ from the expected 5, so a failed drop is
  // not taken for a result of the open.
  constexpr int CannotDropPrivileges = 250;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without root the mode alone already forbids writing, and there is nothing to drop.
    if (::geteuid() == 0) {
      // The user id goes last: once it is given up, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(CannotDropPrivileges);
      }
    }
    // The child has its own failure and leaves by _exit, so the fixture's destructors and the test
    // runner's exit handlers run in the parent only. As _exit runs no destructors, the inner block
    // is what ends the player file's life first.
    console::PendingFailure failure;
    {
      PlayerFile file(failure);
      file.OpenPlayerFile();
    }
    ::_exit(failure.Code & 0xFF);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by exiting, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), CannotDropPrivileges) << "could not become user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

// Programs the editor might start must not inherit the player file.
TEST_F(PlayerFileTest, HandleIsClosedOnExec) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
  WriteBytes("PLAYER.DAT", FixtureFile(1));
  // The links in /proc/self/fd hold absolute paths with symbolic links resolved, so the name is
  // brought to the same form for the comparison.
  const std::filesystem::path target = std::filesystem::canonical("PLAYER.DAT");
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  ASSERT_EQ(failure_.Code, 0);

  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto link = std::filesystem::read_symlink(entry.path(), error);
    if (error || link != target) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    // The access mode is a value under a mask, not a single bit, so it is masked out and compared
    // whole.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    ++found;
  }
  // Without this count the test would pass when no descriptor matched and nothing had been
  // checked.
  EXPECT_EQ(found, 1);
}

TEST_F(PlayerFileTest, EmptyFileOpensButTheFirstReadFailsWith100) {
  WriteBytes("PLAYER.DAT", {});
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  ASSERT_EQ(failure_.Code, 0);
  EXPECT_EQ(file.RecordCount(), 0);
  PlayerRecord record;
  file.SeekRecord(0);
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 100);
}

TEST_F(PlayerFileTest, ReadsStartAtRecordZeroAndAdvanceOneRecordEach) {
  WriteBytes("PLAYER.DAT", FixtureFile(3));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;
  for (int i = 0; i < 3; ++i) {
    // No seek here: the open leaves the position at 0 and each read moves it on by 95, so the
    // fourth read starts at 285, the end of the file.
    file.ReadRecord(record);
    EXPECT_EQ(ToBytes(record), FixtureRecord(i)) << "record " << i;
  }
  EXPECT_EQ(failure_.Code, 0);
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 100);
}

TEST_F(PlayerFileTest, SeekThenReadAndWriteHitTheRecordsOffset) {
  WriteBytes("PLAYER.DAT", FixtureFile(4));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;
  file.SeekRecord(2);
  file.ReadRecord(record);
  EXPECT_EQ(ToBytes(record), FixtureRecord(2));

  const PlayerRecord replacement = FromBytes(FixtureRecord(9));
  // The read left the position at record 3, so the write needs its own seek. Only bytes 95 to 189
  // may differ afterwards.
  file.SeekRecord(1);
  file.WriteRecord(replacement);
  ASSERT_EQ(failure_.Code, 0);

  Bytes expected = FixtureFile(4);
  std::copy(replacement.Bytes.begin(), replacement.Bytes.end(), expected.begin() + 95);
  EXPECT_EQ(ReadBytes("PLAYER.DAT"), expected);
}

// A trailing partial record is not counted, and nothing the editor does
// with the whole records touches it.
TEST_F(PlayerFileTest, TrailingPartialRecordIsNotCountedAndNeverChanges) {
  const Bytes original = FixtureFile(3, 40);
  WriteBytes("PLAYER.DAT", original);
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  // The file has 3 * 95 + 40 = 325 bytes, and the 40 left over make no record.
  EXPECT_EQ(file.RecordCount(), 3);

  PlayerRecord record;
  for (int i = 0; i < 3; ++i) {
    file.SeekRecord(i);
    file.ReadRecord(record);
    record.SetGold(record.Gold() + 1);
    // Back to the record just read. Without this the write for record 2 would land at 285, on the
    // partial record.
    file.SeekRecord(i);
    file.WriteRecord(record);
  }
  ASSERT_EQ(failure_.Code, 0);
  EXPECT_EQ(file.RecordCount(), 3);
  file.ClosePlayerFile();

  const Bytes after = ReadBytes("PLAYER.DAT");
  ASSERT_EQ(after.size(), original.size());
  EXPECT_EQ(Slice(after, 285, 40), Slice(original, 285, 40));
  // Shows that the writes did happen, so the unchanged tail means something.
  EXPECT_NE(Slice(after, 0, 285), Slice(original, 0, 285));
}

TEST_F(PlayerFileTest, ReadingThePartialLastRecordFailsWith100) {
  const Bytes original = FixtureFile(3, 40);
  WriteBytes("PLAYER.DAT", original);
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;
  // A known filler makes visible which bytes the short read left alone.
  record.Bytes.fill(0x5A);
  file.SeekRecord(3);
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 100);
  // What the partial read produced: the 40 bytes, the rest as it was.
  EXPECT_EQ(Slice(ToBytes(record), 0, 40), Slice(original, 285, 40));
  EXPECT_EQ(Slice(ToBytes(record), 40, 55), Bytes(55, 0x5A));
  EXPECT_EQ(ReadBytes("PLAYER.DAT"), original);
}

TEST_F(PlayerFileTest, WritePastTheEndGrowsTheFile) {
  WriteBytes("PLAYER.DAT", FixtureFile(1));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  const PlayerRecord record = FromBytes(FixtureRecord(5));
  file.SeekRecord(5);
  file.WriteRecord(record);
  ASSERT_EQ(failure_.Code, 0);
  EXPECT_EQ(file.RecordCount(), 6);

  const Bytes after = ReadBytes("PLAYER.DAT");
  ASSERT_EQ(after.size(), 6u * 95);
  EXPECT_EQ(Slice(after, 0, 95), FixtureRecord(0));
  // Record 5 starts at 475 and the file ended at 95; the host reads the 380 bytes between as
  // zeros.
  EXPECT_EQ(Slice(after, 95, 380), Bytes(380, 0));
  EXPECT_EQ(Slice(after, 475, 95), FixtureRecord(5));
}

// Nothing of ours sits between a write and the file: another reader sees it
// while the player file is still open.
TEST_F(PlayerFileTest, WrittenRecordIsInTheFileAtOnce) {
  WriteBytes("PLAYER.DAT", FixtureFile(2));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  file.SeekRecord(1);
  file.WriteRecord(FromBytes(FixtureRecord(7)));
  ASSERT_EQ(failure_.Code, 0);
  EXPECT_EQ(Slice(ReadBytes("PLAYER.DAT"), 95, 95), FixtureRecord(7));
}

TEST_F(PlayerFileTest, RecordCountLeavesThePositionAlone) {
  WriteBytes("PLAYER.DAT", FixtureFile(3));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;
  file.SeekRecord(1);
  // A count that seeks to the end to find the size would leave the position there, and the read
  // below would fail with 100.
  EXPECT_EQ(file.RecordCount(), 3);
  file.ReadRecord(record);
  EXPECT_EQ(ToBytes(record), FixtureRecord(1));
  EXPECT_EQ(file.RecordCount(), 3);
  // The read left the position at record 2; the count must not have moved it.
  file.WriteRecord(FromBytes(FixtureRecord(8)));
  ASSERT_EQ(failure_.Code, 0);

  Bytes expected = FixtureFile(3);
  const Bytes eight = FixtureRecord(8);
  std::copy(eight.begin(), eight.end(), expected.begin() + 190);
  EXPECT_EQ(ReadBytes("PLAYER.DAT"), expected);
}

// index * 95 is worked out in 32 bits and wraps like the game's arithmetic.
TEST_F(PlayerFileTest, SeekWrapsIn32Bits) {
  const Bytes original = FixtureFile(3);
  WriteBytes("PLAYER.DAT", original);
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;

  file.SeekRecord(45210183);  // 45210183 * 95 = 2^32 + 89
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 0);
  // The wrapped offset 89 is no multiple of 95, so the read returns the last 6 bytes of record 0
  // and the first 89 of record 1.
  EXPECT_EQ(ToBytes(record), Slice(original, 89, 95));

  file.SeekRecord(22605091);  // 2147483645, the last positive multiple: past the end
  // Seeking past the end is no failure by itself; only the read there is.
  EXPECT_EQ(failure_.Code, 0);
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 100);
}

// A position before the start of the file fails as the host's seek does
// (EINVAL, 22), and the position stays where it was.
TEST_F(PlayerFileTest, SeekBeforeTheStartFailsAndKeepsThePosition) {
  // The offsets are -95, -3112960, 2147483740 - 2^32 = -2147483556 and, as 95 is odd, INT32_MIN
  // again.
  const std::vector<std::int32_t> indexes = {-1, -32768, 22605092 /* wraps below 0 */, INT32_MIN};
  WriteBytes("PLAYER.DAT", FixtureFile(3));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  PlayerRecord record;
  for (const std::int32_t index : indexes) {
    SCOPED_TRACE(index);
    failure_.Clear();
    // A good position is set on every pass, because the read at the end of the pass before moved
    // it on.
    file.SeekRecord(2);
    file.SeekRecord(index);
    EXPECT_EQ(failure_.Code, 22);
    failure_.Clear();
    file.ReadRecord(record);
    EXPECT_EQ(failure_.Code, 0);
    EXPECT_EQ(ToBytes(record), FixtureRecord(2));
  }
}

TEST_F(PlayerFileTest, WriteToAFullDeviceFailsWith101) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The device opens for writing like a file, but every write to it fails for lack of space.
  std::filesystem::create_symlink("/dev/full", "PLAYER.DAT");
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  ASSERT_EQ(failure_.Code, 0);
  file.SeekRecord(0);
  file.WriteRecord(FromBytes(FixtureRecord(0)));
  EXPECT_EQ(failure_.Code, 101);
}

// Every operation but the open needs an open file: 103, and a count of 0.
TEST_F(PlayerFileTest, OperationsOnAFileNotOpenFailWith103) {
  WriteBytes("PLAYER.DAT", FixtureFile(2));
  struct Operation {
    const char* Name;
    std::function<void(PlayerFile&, PlayerRecord&)> Run;
  };
  const std::vector<Operation> operations = {
      {"SeekRecord", [](PlayerFile& f, PlayerRecord&) { f.SeekRecord(1); }},
      {"ReadRecord", [](PlayerFile& f, PlayerRecord& r) { f.ReadRecord(r); }},
      {"WriteRecord", [](PlayerFile& f, PlayerRecord& r) { f.WriteRecord(r); }},
      {"RecordCount", [](PlayerFile& f, PlayerRecord&) { EXPECT_EQ(f.RecordCount(), 0); }},
      {"ClosePlayerFile", [](PlayerFile& f, PlayerRecord&) { f.ClosePlayerFile(); }},
  };
  const std::vector<std::pair<const char*, std::function<void(PlayerFile&)>>> states = {
      {"never opened", [](PlayerFile&) {}},
      {"closed",
       [](PlayerFile& f) {
         f.OpenPlayerFile();
         f.ClosePlayerFile();
       }},
      {"failed to open",
       [](PlayerFile& f) {
         // The file is away only during the open and is put back at once, as later passes and the
         // final comparison need it.
         std::filesystem::rename("PLAYER.DAT", "away.dat");
         f.OpenPlayerFile();
         std::filesystem::rename("away.dat", "PLAYER.DAT");
       }},
  };
  for (const auto& [state, prepare] : states) {
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(state) + ": " + operation.Name);
      PlayerFile file(failure_);
      prepare(file);
      // Preparing may leave a code of its own, such as the one from the failed open; only the
      // operation's code is to be seen.
      failure_.Clear();
      PlayerRecord record;
      record.Bytes.fill(0x77);
      operation.Run(file, record);
      EXPECT_EQ(failure_.Code, 103);
      // The filler must survive, so a read that fails this way leaves the caller's record
      // untouched.
      EXPECT_EQ(ToBytes(record), Bytes(95, 0x77));
    }
  }
  EXPECT_EQ(ReadBytes("PLAYER.DAT"), FixtureFile(2));
}

TEST_F(PlayerFileTest, ReopenStartsAgainAtRecordZero) {
  WriteBytes("PLAYER.DAT", FixtureFile(2));
  PlayerFile file(failure_);
  file.OpenPlayerFile();
  // Moves the position off 0, since otherwise a position kept across the close would go unnoticed.
  file.SeekRecord(1);
  file.ClosePlayerFile();
  file.OpenPlayerFile();
  PlayerRecord record;
  file.ReadRecord(record);
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(ToBytes(record), FixtureRecord(0));
}

}  // namespace
}  // namespace playerfile
