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
#include "playerfile/held_lock.h"
#include "support/process_state.h"
#include "support/unprivileged.h"

namespace cli::testing {

using playerfile::testing::HeldLock;

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  playerfile::testing::WriteBytes(path, Bytes(text.begin(), text.end()));
}

// The cells of a listing's lines (the header included), and back.
std::vector<std::vector<std::string>> Cells(const std::string& listing) {
  return TabCells(listing);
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

// A listing kept, its values changed in many places (every gold, carts, a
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
  lines[5][7] = "-7";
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
  expected = WithField(expected, 0, fields::Carts, LittleEndian(9, 2));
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
    ::testing::Values(InputCase{"LineFeeds", "player\tmines\tcarts\n2\t5\t\n0\t\t9\n"},
                      InputCase{"SpreadsheetExport",
                                "\xEF\xBB\xBFplayer\tmines\tcarts\r\n\r\n2\t5\t\r\n0\t\t9"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ErrorCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Table;  // written to t.tsv when not empty
  int Status;
  std::string Error;  // standard error must match this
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
  // Standard output holds data only, a failure of the player file included.
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_TRUE(Untouched(before));
}

const std::string Help = " \\(see 'playeredit --help'\\)\n";
const std::string Fifo =
    "playeredit: fifo: not a file of records \\(a pipe, a FIFO, a socket or a terminal\\)\n";

INSTANTIATE_TEST_SUITE_P(
    Errors, ScriptedErrorTest,
    ::testing::Values(
        ErrorCase{"UsageBadValue",
                  {"-s", "gold=12x", "-a"},
                  "",
                  64,
                  "playeredit: --set gold: '12x' is not a number" + Help},
        // What the listing prints for the lowest gold, but the editor's
        // prompt takes it only in hexadecimal: out of range, and how to
        // give it.
        ErrorCase{"UsageLowestGoldInDecimal",
                  {"-s", "gold=-2147483648", "-p", "0"},
                  "",
                  64,
                  "playeredit: --set gold: '-2147483648' is out of range: -2147483647 to "
                  "2147483647 \\(\\$80000000 for -2147483648\\)" +
                      Help},
        // A value quoted in a message is cut after 40 characters.
        ErrorCase{"UsageLongValueIsCut",
                  {"-s", "first_name=" + std::string(100, 'N'), "-a"},
                  "",
                  64,
                  "playeredit: --set first_name: '" + std::string(40, 'N') +
                      "\xE2\x80\xA6' is 100 characters; the field holds 30" + Help},
        ErrorCase{"UsageEditorPastItsPlayers",
                  {"-p", "39999"},
                  "",
                  64,
                  "playeredit: the editor shows players 0 to 32767, not 39999 \\(-l, --set and "
                  "--apply reach every player\\)" +
                      Help},
        ErrorCase{"UsageNoPlayer",
                  {"-s", "gold=1"},
                  "",
                  64,
                  "playeredit: --set needs the player to set: --player N, or --all" + Help},
        ErrorCase{"UsageDryRunAlone",
                  {"-n"},
                  "",
                  64,
                  "playeredit: --dry-run goes with --set, --apply or --undo" + Help},
        ErrorCase{"PlayerNotHeld",
                  {"-s", "gold=1", "-p", "40"},
                  "",
                  65,
                  "playeredit: PLAYER.DAT: player 40: the file holds players 0 to 2\n"},
        ErrorCase{"TableWithErrors",
                  {"--apply", "t.tsv"},
                  "player\tgold\n0\t1\n1\t12x\n40000\t5\n",
                  65,
                  "playeredit: t.tsv:3: gold: '12x' is not a number\n"
                  "playeredit: t.tsv:4: player 40000: the file holds players 0 to 2\n"},
        ErrorCase{"TableWithALongCell",
                  {"--apply", "t.tsv"},
                  "player\tdate_last_played\n0\t" + std::string(1 << 20, 'x') + "\n",
                  65,
                  "playeredit: t.tsv:2: date_last_played: '" + std::string(40, 'x') +
                      "\xE2\x80\xA6' is 1048576 characters; the field holds 10\n"},
        ErrorCase{"TableEditsASlot",
                  {"--apply", "t.tsv"},
                  "player\tslot\tgold\n1\t2\t5\n",
                  65,
                  "playeredit: t.tsv:2: slot: the file holds 1 for player 1, not 2; the slot "
                  "cannot be set\n"},
        // The holder by both names, though the table names only one.
        ErrorCase{"TableOfFirstNamesForAnotherMiner",
                  {"--apply", "t.tsv"},
                  "player\tfirst_name\tgold\n1\tAnn\t5\n",
                  65,
                  "playeredit: t.tsv:2: player 1 holds Bram Flint, not Ann\n"},
        ErrorCase{"TableOfLastNamesForAnotherMiner",
                  {"--apply", "t.tsv"},
                  "player\tlast_name\tgold\n2\tBerg\t5\n",
                  65,
                  "playeredit: t.tsv:2: player 2 holds Cora Quarry, not Berg\n"},
        ErrorCase{"TableMissing",
                  {"--apply", "nothere.tsv"},
                  "",
                  66,
                  "playeredit: nothere.tsv: No such file or directory\n"},
        ErrorCase{"TableIsAFolder",
                  {"--apply", "folder"},
                  "",
                  66,
                  "playeredit: folder: Is a directory\n"},
        ErrorCase{"PlayerFileMissing",
                  {"--apply", "t.tsv", "nothere.dat"},
                  "player\tgold\n0\t1\n",
                  2,
                  "playeredit: nothere.dat: No such file or directory\n"},
        ErrorCase{"PlayerFileIsAFifo", {"-s", "gold=1", "-a", "fifo"}, "", 5, Fifo},
        ErrorCase{"PlayerFileIsAFifoForADryRun", {"-n", "-s", "gold=1", "-a", "fifo"}, "", 5, Fifo},
        ErrorCase{"TableWithCommas",
                  {"--apply", "t.tsv"},
                  "player,gold\n0,1\n",
                  65,
                  "playeredit: t.tsv:1: the header holds commas but no tab: a table is "
                  "tab-separated \\(save it as tab-separated text\\)\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The miners in a backup, the game having removed player 1 since and moved
// the others up.
std::vector<Miner> BackedUpMiners() {
  std::vector<Miner> miners;
  for (const char* name : {"Ada Stone", "J\xC3\xB6rg M\xC3\xBCller", "Ren\xC3\xA9 Dubois",
                           "Mary Smith", "Bj\xC3\xB6rn Str\xC3\xB6m"}) {
    Miner miner = SampleMiner(static_cast<int>(miners.size()));
    const std::string full = name;
    const std::size_t blank = full.find(' ');
    miner.FirstName = full.substr(0, blank);
    miner.LastName = full.substr(blank + 1);
    miners.push_back(miner);
  }
  return miners;
}

// The names as the file keeps them: code page 437 bytes.
Miner InTheFile(Miner miner) {
  for (std::string* name : {&miner.FirstName, &miner.LastName}) {
    std::string bytes;
    for (std::size_t i = 0; i < name->size(); ++i) {
      if (static_cast<unsigned char>((*name)[i]) != 0xC3) {
        bytes += (*name)[i];
        continue;
      }
      const unsigned char next = static_cast<unsigned char>((*name)[++i]);
      bytes += static_cast<char>(next == 0xB6 ? 0x94 : next == 0xBC ? 0x81 : 0x82);  // ö ü é
    }
    *name = bytes;
  }
  return miner;
}

// A backup made, then the game removed player 1 and moved the miners behind
// it up, and Mary Smith's gold changed: applied, the backup would put each
// miner's values into the one behind it. Every line for a miner that moved
// is an error naming where it is now, and the file is untouched.
TEST_F(ScriptedEditRun, ABackupAppliedAfterMinersMovedUpChangesNoOne) {
  std::vector<Miner> miners;
  for (const Miner& miner : BackedUpMiners()) miners.push_back(InTheFile(miner));
  WriteFile(FileImage(miners));
  const testsupport::DetachedRun backup = Shell("\"$0\" -l > backup.tsv");
  ASSERT_TRUE(backup.Status.IsCode(0)) << backup.StandardErrorText;

  miners.erase(miners.begin() + 1);
  miners[2].Gold = 123456;
  const Bytes now = FileImage(miners);
  WriteOldFile(now);
  const testsupport::DetachedRun run = Run({"--apply", "backup.tsv"});
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status;
  EXPECT_EQ(run.StandardErrorText,
            "playeredit: backup.tsv:3: player 1 holds Ren\xC3\xA9 Dubois, not J\xC3\xB6rg "
            "M\xC3\xBCller\n"
            "playeredit: backup.tsv:4: player 2 holds Mary Smith, not Ren\xC3\xA9 Dubois (now "
            "player 1)\n"
            "playeredit: backup.tsv:5: player 3 holds Bj\xC3\xB6rn Str\xC3\xB6m, not Mary Smith "
            "(now player 2)\n"
            "playeredit: backup.tsv:6: player 4: the file holds players 0 to 3\n");
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_TRUE(Untouched(now));
}

struct BoundCase {
  const char* Name;
  std::string Script;  // $0 is the editor
  std::string Table;   // the name the error gives the table
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.Name; }
};

class TableBoundTest : public ScriptedEditRun, public ::testing::WithParamInterface<BoundCase> {};

// A table larger than the listing of the game's largest file is refused
// before it is read whole (an endless one would otherwise take all memory):
// 65, one short line, the file untouched.
TEST_P(TableBoundTest, RefusesATableLargerThanAnyListing) {
  const Bytes before = SampleFile(3);
  WriteOldFile(before);
  const testsupport::DetachedRun run =
      RunWith(CliLaunch({"-c", GetParam().Script, PLAYEREDIT_PATH}, "/bin/sh"),
              testsupport::Milliseconds(60000));
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status << "\n" << run.StandardErrorText.substr(0, 200);
  EXPECT_EQ(run.StandardErrorText,
            "playeredit: " + GetParam().Table +
                ": larger than any listing (more than 10027317 bytes); nothing was written\n");
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_TRUE(Untouched(before));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableBoundTest,
    ::testing::Values(
        BoundCase{"DevZero", "\"$0\" --apply /dev/zero", "/dev/zero"},
        BoundCase{"DevZeroOnStandardInput", "\"$0\" --apply - < /dev/zero", "(standard input)"},
        BoundCase{"EndlessPipe", "yes player | \"$0\" --apply -", "(standard input)"},
        BoundCase{"FiftyMegabyteCell",
                  "{ printf 'player\\tgold\\n0\\t'; head -c 50000000 /dev/zero | tr '\\0' 7; } "
                  "> big.tsv && \"$0\" --apply big.tsv",
                  "big.tsv"},
        BoundCase{"FiftyMegabyteCellOnStandardInput",
                  "{ printf 'player\\tgold\\n0\\t'; head -c 50000000 /dev/zero | tr '\\0' 7; } "
                  "| \"$0\" --apply -",
                  "(standard input)"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FarPlayerCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Table;  // written to t.tsv when not empty
  int Status;
  std::string Output;  // standard output begins with this
  std::string Error;
  friend void PrintTo(const FarPlayerCase& c, std::ostream* os) { *os << c.Name; }
};

class FarPlayerTest : public ScriptedEditRun,
                      public ::testing::WithParamInterface<FarPlayerCase> {};

constexpr int FarFileRecords = 40000;

// Past the editor's 32767: -l, --set and --apply reach the same players of
// a 40,000-record file, and say the same of one it does not hold.
TEST_P(FarPlayerTest, EveryFormReachesThePlayersTheFileHolds) {
  const FarPlayerCase& c = GetParam();
  const Bytes before = SampleFile(FarFileRecords);
  WriteOldFile(before);
  if (!c.Table.empty()) WriteText(Directory() / "t.tsv", c.Table);
  const testsupport::DetachedRun run = Run(c.Arguments);
  EXPECT_TRUE(run.Status.IsCode(c.Status)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_TRUE(run.StandardOutputText.starts_with(c.Output)) << run.StandardOutputText;
  EXPECT_EQ(run.StandardErrorText, c.Error);
  const bool sets = c.Status == 0 && c.Output.empty();
  if (sets) {
    EXPECT_EQ(FileBytes(), WithField(before, FarFileRecords - 1, fields::Gold, LittleEndian(5, 4)));
  } else {
    EXPECT_TRUE(Untouched(before));
  }
}

const std::string NotHeld = "player 40000: the file holds players 0 to 39999\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, FarPlayerTest,
    ::testing::Values(
        FarPlayerCase{"ListTheLast",
                      {"-l", "-p", "39999"},
                      "",
                      0,
                      std::string(ListingHeaderLine) + "39999\tEli\tMarl\t40999\t",
                      ""},
        FarPlayerCase{"SetTheLast", {"-s", "gold=5", "-p", "39999"}, "", 0, "", ""},
        FarPlayerCase{
            "ApplyToTheLast", {"--apply", "t.tsv"}, "player\tgold\n39999\t5\n", 0, "", ""},
        FarPlayerCase{"ListPastTheLast",
                      {"-l", "-p", "40000"},
                      "",
                      65,
                      "",
                      "playeredit: PLAYER.DAT: " + NotHeld},
        FarPlayerCase{"SetPastTheLast",
                      {"-s", "gold=5", "-p", "40000"},
                      "",
                      65,
                      "",
                      "playeredit: PLAYER.DAT: " + NotHeld},
        FarPlayerCase{"ApplyPastTheLast",
                      {"--apply", "t.tsv"},
                      "player\tgold\n40000\t5\n",
                      65,
                      "",
                      "playeredit: t.tsv:2: " + NotHeld}),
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
  WriteText(Directory() / "t.tsv", "player\tcarts\tfirst_name\n2\t1\tCora\n0\t3\tAda\n");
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

// A second writer holds the lock: the batch waits, writes once it is let
// go, and the other writer's change to another field is kept.
TEST_F(ScriptedEditRun, WaitsForAnotherWritersLockAndKeepsItsChange) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  HeldLock other(File());
  ASSERT_TRUE(other.Held());

  testsupport::LaunchOptions options = CliLaunch({"-s", "gold=4242", "-p", "1"});
  testsupport::PtySession batch(options);
  ASSERT_TRUE(
      batch.WaitUntil([&] { return testsupport::AsleepWithTheFileOpen(batch.Pid(), File()); }, 10s,
                      "the batch to wait for the lock"));
  EXPECT_TRUE(other.Write(RecordSize + fields::Carts.Offset, LittleEndian(77, 2)));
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
  ASSERT_TRUE(other.Held());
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
  std::string Cause;
  friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.Name; }
};

class DiskFailureTest : public ScriptedEditRun, public ::testing::WithParamInterface<DiskCase> {};

// A disk that fails the write or the sync: the run-time code, as the editor
// gives it, the file and the cause on standard error, and no change told as
// made.
TEST_P(DiskFailureTest, StopsWithTheRunTimeCode) {
  WriteFile(SampleFile(3));
  const testsupport::DetachedRun run = Run({"-v", "-a", "-s", "gold=1"}, PLAYEREDIT_FAULTS_PATH,
                                           {{"PLAYEREDIT_FAULT", GetParam().Fault}});
  EXPECT_TRUE(run.Status.IsCode(GetParam().Code)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(run.StandardErrorText, "playeredit: PLAYER.DAT: " + GetParam().Cause + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFailureTest,
    ::testing::Values(DiskCase{"WriteIoError", "write:1:EIO", 155, "Input/output error"},
                      DiskCase{"DiskFull", "write:1:ENOSPC", 101, "No space left on device"},
                      DiskCase{"SyncIoError", "sync:1:EIO", 155, "Input/output error"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
