// The scripted edits on the real binary, run as a nightly script runs them:
// --set on one player and on all, --apply of a sparse table and of a whole
// listing changed and put back, a table on standard input with a
// spreadsheet's line ends, every class of error with the file and its
// modification time untouched, a second writer's lock waited for and its
// change kept, a lock never let go, a dry run, hostile names applied back,
// and failures of the disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/listing_lines.h"
#include "cli/pty/cli_run.h"
#include "support/process_state.h"
#include "support/unprivileged.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  playerfile::testing::WriteBytes(path, Bytes(text.begin(), text.end()));
}

// The cells of a listing's lines (the header included), and back.
std::vector<std::vector<std::string>> Cells(const std::string& listing) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    cells.push_back(line.substr(start));
    lines.push_back(cells);
  }
  return lines;
}

std::string Joined(const std::vector<std::vector<std::string>>& lines) {
  std::string text;
  for (const std::vector<std::string>& cells : lines) {
    for (std::size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : "\t") + cells[i];
    text += "\n";
  }
  return text;
}

class ScriptedEditRun : public CliRun {
 protected:
  // The file's modification time is set well in the past first, so that any
  // write shows, however coarse the file system's clock.
  void WriteOldFile(const Bytes& bytes) {
    WriteFile(bytes);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
  }
  timespec ModificationTime() const {
    struct stat info {};
    EXPECT_EQ(::stat(File().c_str(), &info), 0);
    return info.st_mtim;
  }
  // The file as it was, down to its modification time.
  ::testing::AssertionResult Untouched(const Bytes& before) const {
    if (FileBytes() != before) return ::testing::AssertionFailure() << "the file changed";
    const timespec time = ModificationTime();
    if (time.tv_sec != 1000000000 || time.tv_nsec != 0) {
      return ::testing::AssertionFailure() << "the file's modification time changed";
    }
    return ::testing::AssertionSuccess();
  }
  static void ExpectQuietSuccess(const testsupport::DetachedRun& run) {
    EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
    EXPECT_EQ(run.StandardOutputText, "");
    EXPECT_EQ(run.StandardErrorText, "");
  }
};

// One player, named fields only: the rest of its record and every other
// record as they were; a successful run says nothing.
TEST_F(ScriptedEditRun, SetChangesOnePlayer) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  ExpectQuietSuccess(
      Run({"--set", "gold=4242", "-s", "first_name=Zo\xC3\xAB", "--player", "1", "PLAYER.DAT"}));
  Bytes expected = WithField(before, 1, fields::Gold, LittleEndian(4242, 4));
  expected = WithField(expected, 1, fields::FirstName, ShortStringBytes("Zo\x89"));
  EXPECT_EQ(FileBytes(), expected);
}

// The nightly reset: every miner's turns, and a date.
TEST_F(ScriptedEditRun, SetChangesEveryPlayer) {
  const Bytes before = SampleFile(30);
  WriteFile(before);
  ExpectQuietSuccess(Run({"-a", "-s", "turns_left=10", "-s", "date_last_played=01/01/2000"}));
  Bytes expected = before;
  for (int i = 0; i < 30; ++i) {
    expected = WithField(expected, i, fields::TurnsUsed, LittleEndian(0, 2));
    expected = WithField(expected, i, fields::LastPlayed, ShortStringBytes("01/01/2000"));
  }
  EXPECT_EQ(FileBytes(), expected);
}

// A table naming a few players and a few fields, an empty cell keeping its
// value: gold on one line, carts on another.
TEST_F(ScriptedEditRun, ApplySetsASparseTable) {
  const Bytes before = SampleFile(5);
  WriteFile(before);
  WriteText(Directory() / "changes.tsv", "player\tgold\tcarts\n3\t77\t\n1\t\t-9\n");
  ExpectQuietSuccess(Run({"--apply", "changes.tsv"}));
  Bytes expected = WithField(before, 3, fields::Gold, LittleEndian(77, 4));
  expected = WithField(expected, 1, fields::Carts, LittleEndian(-9, 2));
  EXPECT_EQ(FileBytes(), expected);
}

// A listing kept, its values changed in many places (every gold, a name, a
// date, turns), applied back: listed again, the file is the changed table.
// Then the listing kept before puts back every value it shows (the bytes
// behind a name that was longer for a while are not values).
TEST_F(ScriptedEditRun, AListingChangedAndAppliedIsWhatTheFileThenLists) {
  WriteFile(SampleFile(40));
  const testsupport::DetachedRun listed = Run({"-l"});
  ASSERT_TRUE(listed.Status.IsCode(0));
  WriteText(Directory() / "backup.tsv", listed.StandardOutputText);
  std::vector<std::vector<std::string>> lines = Cells(listed.StandardOutputText);
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i][3] = std::to_string(i * 7);
  lines[5][2] = "Wolkenstein-Hohenberg-Ostrau";
  lines[9][11] = "12/31/1999";
  lines[12][9] = "-32768";
  const std::string changed = Joined(lines);
  WriteText(Directory() / "changed.tsv", changed);

  ExpectQuietSuccess(Run({"--apply", "changed.tsv"}));
  const testsupport::DetachedRun after = Run({"-l"});
  EXPECT_EQ(after.StandardOutputText, changed);

  ExpectQuietSuccess(Run({"--apply", "backup.tsv"}));
  EXPECT_EQ(Run({"-l"}).StandardOutputText, listed.StandardOutputText);
}

struct InputCase {
  const char* Name;
  std::string Table;
  friend void PrintTo(const InputCase& c, std::ostream* os) { *os << c.Name; }
};

class StandardInputTest : public ScriptedEditRun,
                          public ::testing::WithParamInterface<InputCase> {};

// "-" reads the table from standard input, from a file or a pipe; a
// spreadsheet's byte-order mark, CR LF and blank lines are all accepted.
TEST_P(StandardInputTest, ReadsTheTableFromStandardInput) {
  const Bytes before = SampleFile(4);
  Bytes expected = WithField(before, 2, fields::Mines, LittleEndian(5, 2));
  expected = WithField(expected, 0, fields::LastName, ShortStringBytes("Ore"));
  for (const char* script : {"\"$0\" --apply - < table.tsv", "cat table.tsv | \"$0\" --apply=-"}) {
    SCOPED_TRACE(script);
    WriteFile(before);
    WriteText(Directory() / "table.tsv", GetParam().Table);
    ExpectQuietSuccess(Shell(script));
    EXPECT_EQ(FileBytes(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, StandardInputTest,
    ::testing::Values(InputCase{"LineFeeds", "player\tmines\tlast_name\n2\t5\t\n0\t\tOre\n"},
                      InputCase{"SpreadsheetExport",
                                "\xEF\xBB\xBFplayer\tmines\tlast_name\r\n\r\n2\t5\t\r\n0\t\tOre"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ErrorCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Table;  // written to t.tsv when not empty
  int Status;
  std::string Error;  // standard error must match this
  bool Report;        // standard output holds the run-time report
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.Name; }
};

class ScriptedErrorTest : public ScriptedEditRun,
                          public ::testing::WithParamInterface<ErrorCase> {};

// Every class of error: the file byte for byte as it was, and its
// modification time too.
TEST_P(ScriptedErrorTest, LeavesTheFileUntouched) {
  const ErrorCase& c = GetParam();
  const Bytes before = SampleFile(3);
  WriteOldFile(before);
  if (!c.Table.empty()) WriteText(Directory() / "t.tsv", c.Table);
  std::filesystem::create_directory(Directory() / "folder");
  ASSERT_EQ(::mkfifo((Directory() / "fifo").c_str(), 0644), 0);
  const testsupport::DetachedRun run = Run(c.Arguments);
  EXPECT_TRUE(run.Status.IsCode(c.Status)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_TRUE(std::regex_match(run.StandardErrorText, std::regex(c.Error)))
      << run.StandardErrorText;
  if (c.Report) {
    EXPECT_TRUE(IsReport(run.StandardOutputText, c.Status));
  } else {
    EXPECT_EQ(run.StandardOutputText, "");
  }
  EXPECT_TRUE(Untouched(before));
}

const std::string Help = " \\(see 'playeredit --help'\\)\n";

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptedErrorTest,
    ::testing::Values(
        ErrorCase{"UsageBadValue",
                  {"-s", "gold=12x", "-a"},
                  "",
                  64,
                  "playeredit: --set gold: '12x' is not a number" + Help,
                  false},
        ErrorCase{"UsageNoPlayer",
                  {"-s", "gold=1"},
                  "",
                  64,
                  "playeredit: --set needs the player to set: --player N, or --all" + Help,
                  false},
        ErrorCase{"UsageDryRunAlone",
                  {"-n"},
                  "",
                  64,
                  "playeredit: --dry-run goes with --set or --apply" + Help,
                  false},
        ErrorCase{"PlayerNotHeld",
                  {"-s", "gold=1", "-p", "40"},
                  "",
                  65,
                  "playeredit: PLAYER.DAT: player 40: the file holds players 0 to 2\n",
                  false},
        ErrorCase{"TableWithErrors",
                  {"--apply", "t.tsv"},
                  "player\tgold\n0\t1\n1\t12x\n40000\t5\n",
                  65,
                  "playeredit: t.tsv:3: gold: '12x' is not a number\n"
                  "playeredit: t.tsv:4: player 40000: the file holds players 0 to 2\n",
                  false},
        ErrorCase{"TableEditsASlot",
                  {"--apply", "t.tsv"},
                  "player\tslot\tgold\n1\t2\t5\n",
                  65,
                  "playeredit: t.tsv:2: slot: the file holds 1 for player 1, not 2; the slot "
                  "cannot be set\n",
                  false},
        ErrorCase{"TableMissing",
                  {"--apply", "nothere.tsv"},
                  "",
                  66,
                  "playeredit: nothere.tsv: No such file or directory\n",
                  false},
        ErrorCase{"TableIsAFolder",
                  {"--apply", "folder"},
                  "",
                  66,
                  "playeredit: folder: Is a directory\n",
                  false},
        ErrorCase{"PlayerFileMissing",
                  {"--apply", "t.tsv", "nothere.dat"},
                  "player\tgold\n0\t1\n",
                  2,
                  "",
                  true},
        ErrorCase{"PlayerFileIsAFifo", {"-s", "gold=1", "-a", "fifo"}, "", 5, "", true},
        ErrorCase{
            "PlayerFileIsAFifoForADryRun", {"-n", "-s", "gold=1", "-a", "fifo"}, "", 5, "", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A dry run opens the file only to read it (a read-only file will do, for
// an unprivileged user too), prints the changes it would make, and writes
// nothing.
TEST_F(ScriptedEditRun, DryRunPrintsTheChangesAndWritesNothing) {
  const Bytes before = SampleFile(3);
  WriteOldFile(before);
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  const testsupport::DetachedRun run = RunWith(testsupport::AsUnprivilegedUser(
      CliLaunch({"--dry-run", "-a", "-s", "turns_left=10", "-s", "gold=$3E8"}), Directory()));
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText,
            "player\tfield\tfrom\tto\n"
            "1\tgold\t1001\t1000\n"
            "1\tturns_left\t9\t10\n"
            "2\tgold\t1002\t1000\n"
            "2\tturns_left\t8\t10\n");
  EXPECT_EQ(run.StandardErrorText, "");
  EXPECT_TRUE(Untouched(before));
}

// --verbose prints the same changes once they are made.
TEST_F(ScriptedEditRun, VerbosePrintsTheChangesMade) {
  WriteFile(SampleFile(3));
  WriteText(Directory() / "t.tsv", "player\tcarts\tfirst_name\n2\t1\t\n0\t3\tAda\n");
  const testsupport::DetachedRun run = Run({"--apply", "t.tsv", "-v"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, "player\tfield\tfrom\tto\n2\tcarts\t5\t1\n");
  EXPECT_EQ(FileBytes(), WithField(SampleFile(3), 2, fields::Carts, LittleEndian(1, 2)));
}

// Names with an escape, a line end, a tab and a bell, length bytes past
// their capacity, bytes the listing shows as a blank: listed and applied
// back, nothing is changed and nothing written.
TEST_F(ScriptedEditRun, HostileNamesListedAndAppliedBackAreNotWritten) {
  Bytes file = SampleFile(3);
  PutShortString(file, fields::FirstName.Offset, "\x1b]0;pwned\a\r\n\t");
  PutShortString(file, fields::LastName.Offset, std::string("\0|\xff|\x9b", 5));
  file[RecordSize + fields::FirstName.Offset] = 255;
  file[RecordSize + fields::LastPlayed.Offset] = 11;
  file[2 * RecordSize + fields::LastName.Offset] = 31;
  WriteOldFile(file);
  const testsupport::DetachedRun run =
      Shell("\"$0\" -l > listing.tsv && \"$0\" -v --apply listing.tsv");
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, "player\tfield\tfrom\tto\n");
  EXPECT_EQ(run.StandardErrorText, "");
  EXPECT_TRUE(Untouched(file));
}

// Another program's lock on the whole file, as the editor or a second batch
// takes it (an open file description's own lock: closing other handles to
// the file in this test cannot let it go).
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~HeldLock() { Release(); }
  // What the lock's holder writes meanwhile.
  void Write(std::int64_t offset, const Bytes& bytes) {
    EXPECT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A second writer holds the lock: the batch waits, writes once it is let
// go, and the other writer's change to another field is kept.
TEST_F(ScriptedEditRun, WaitsForAnotherWritersLockAndKeepsItsChange) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  HeldLock other(File());

  testsupport::LaunchOptions options = CliLaunch({"-s", "gold=4242", "-p", "1"});
  testsupport::PtySession batch(options);
  ASSERT_TRUE(
      batch.WaitUntil([&] { return testsupport::AsleepWithTheFileOpen(batch.Pid(), File()); }, 10s,
                      "the batch to wait for the lock"));
  other.Write(RecordSize + fields::Carts.Offset, LittleEndian(77, 2));
  EXPECT_TRUE(batch.Running()) << "the batch did not wait";
  EXPECT_EQ(FileBytes(), WithField(before, 1, fields::Carts, LittleEndian(77, 2)));
  other.Release();

  ASSERT_TRUE(batch.WaitExit(20s));
  EXPECT_TRUE(batch.Status()->IsCode(0)) << batch.Dump();
  Bytes expected = WithField(before, 1, fields::Carts, LittleEndian(77, 2));
  expected = WithField(expected, 1, fields::Gold, LittleEndian(4242, 4));
  EXPECT_EQ(FileBytes(), expected);
}

// A lock held past the ten seconds the batch waits: nothing is written, and
// status 75 says to try again later.
TEST_F(ScriptedEditRun, ALockNeverLetGoIsTemporaryFailure) {
  const Bytes before = SampleFile(3);
  WriteOldFile(before);
  HeldLock other(File());
  const auto start = std::chrono::steady_clock::now();
  const testsupport::DetachedRun run = RunWith(CliLaunch({"-a", "-s", "gold=1"}), 60s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10s) << "the batch did not wait 10 s";
  EXPECT_TRUE(run.Status.IsCode(75)) << run.Status;
  EXPECT_EQ(run.StandardErrorText,
            "playeredit: PLAYER.DAT: player 0 stayed locked by another program for 10 seconds; "
            "nothing was written\n");
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_TRUE(Untouched(before));
}

struct DiskCase {
  const char* Name;
  std::string Fault;
  int Code;
  friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.Name; }
};

class DiskFailureTest : public ScriptedEditRun, public ::testing::WithParamInterface<DiskCase> {};

// A disk that fails the write or the sync: the run-time code and its report,
// as the editor gives them, and no change told as made.
TEST_P(DiskFailureTest, StopsWithTheRunTimeCode) {
  WriteFile(SampleFile(3));
  const testsupport::DetachedRun run = Run({"-v", "-a", "-s", "gold=1"}, PLAYEREDIT_FAULTS_PATH,
                                           {{"PLAYEREDIT_FAULT", GetParam().Fault}});
  EXPECT_TRUE(run.Status.IsCode(GetParam().Code)) << run.Status;
  EXPECT_TRUE(IsReport(run.StandardOutputText, GetParam().Code));
  EXPECT_EQ(run.StandardErrorText, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFailureTest,
                         ::testing::Values(DiskCase{"WriteIoError", "write:1:EIO", 155},
                                           DiskCase{"DiskFull", "write:1:ENOSPC", 101},
                                           DiskCase{"SyncIoError", "sync:1:EIO", 155}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
