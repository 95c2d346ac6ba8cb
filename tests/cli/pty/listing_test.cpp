// The listing on the real binary, with no terminal at all: a file built here
// byte by byte with hostile names, a read-only file, an empty one, a
// trailing partial record, the failures and their reports behind what was
// listed, and a reader that goes away or a disk that is full.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/listing_lines.h"
#include "cli/pty/cli_run.h"
#include "support/unprivileged.h"

namespace cli::testing {

// The player images, runs and sessions of the editor's own tests.
using namespace editor::testing;
namespace {

// The glyphs the screen draws for the hostile bytes, in UTF-8.
const std::string EscGlyph = "\xE2\x86\x90";  // 0x1B, U+2190
const std::string CrGlyph = "\xE2\x99\xAA";   // 0x0D, U+266A
const std::string LfGlyph = "\xE2\x97\x99";   // 0x0A, U+25D9
const std::string TabGlyph = "\xE2\x97\x8B";  // 0x09, U+25CB
const std::string BelGlyph = "\xE2\x80\xA2";  // 0x07, U+2022
const std::string CsiGlyph = "\xC2\xA2";      // 0x9B, U+00A2

class ListingTest : public CliRun {
 protected:
  testsupport::DetachedRun List(std::vector<std::string> arguments, std::string program = "",
                                std::vector<std::pair<std::string, std::string>> environment = {}) {
    return Run(std::move(arguments), std::move(program), std::move(environment));
  }
};

// Three records made here byte by byte: control characters, an 8-bit CSI
// and a title-setting sequence in the names, length bytes past the field's
// capacity, a damaged Slot, the extreme numbers. Every byte comes out as
// its screen glyph, so the listing holds no control character of the file.
TEST_F(ListingTest, ShowsHostileRecordsAsTheScreenDoes) {
  Bytes file;
  {
    Bytes record(RecordSize, '#');
    PutShortString(record, fields::FirstName.Offset, "\x1b]0;pwned\a");
    PutShortString(record, fields::LastName.Offset, "Cr\rLf\nTab\t");
    PutShortString(record, fields::LastPlayed.Offset,
                   std::string("\x9b"
                               "31m\x00\xff",
                               6));
    PutInteger(record, fields::Gold.Offset, -2147483648LL, 4);
    PutInteger(record, fields::CoinsOnHand.Offset, 2147483647, 4);
    PutInteger(record, fields::CoinsInBank.Offset, -1, 4);
    PutInteger(record, fields::Laborers.Offset, -32768, 2);
    PutInteger(record, fields::Carts.Offset, 32767, 2);
    PutInteger(record, fields::Mines.Offset, -1, 2);
    PutInteger(record, fields::TurnsUsed.Offset, 12, 2);
    PutInteger(record, fields::Slot.Offset, 0, 2);
    file.insert(file.end(), record.begin(), record.end());
  }
  {
    // Length bytes past the capacity: the field's own bytes only.
    Bytes record(RecordSize, 'x');
    record[fields::FirstName.Offset] = 255;
    record[fields::LastName.Offset] = 31;
    record[fields::LastPlayed.Offset] = 11;
    PutInteger(record, fields::Gold.Offset, 0, 4);
    PutInteger(record, fields::CoinsOnHand.Offset, 0, 4);
    PutInteger(record, fields::CoinsInBank.Offset, 0, 4);
    PutInteger(record, fields::Laborers.Offset, 0, 2);
    PutInteger(record, fields::Carts.Offset, 0, 2);
    PutInteger(record, fields::Mines.Offset, 0, 2);
    PutInteger(record, fields::TurnsUsed.Offset, -32768, 2);
    PutInteger(record, fields::Slot.Offset, 9, 2);  // damaged: shown as stored
    file.insert(file.end(), record.begin(), record.end());
  }
  {
    // Empty strings with bytes behind them; a negative Slot.
    Bytes record(RecordSize, '\n');
    PutShortString(record, fields::FirstName.Offset, "");
    PutShortString(record, fields::LastName.Offset, "");
    PutShortString(record, fields::LastPlayed.Offset, "");
    for (const Field field : {fields::Gold, fields::CoinsOnHand, fields::CoinsInBank,
                              fields::Laborers, fields::Carts, fields::Mines, fields::TurnsUsed}) {
      PutInteger(record, field.Offset, 1, field.Size);
    }
    PutInteger(record, fields::Slot.Offset, -2, 2);
    file.insert(file.end(), record.begin(), record.end());
  }
  WriteFile(file);

  const testsupport::DetachedRun run = List({"--list"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status;
  EXPECT_EQ(run.StandardOutputText,
            std::string(ListingHeaderLine) +                                         //
                "0\t" + EscGlyph + "]0;pwned" + BelGlyph + "\t" +                    //
                "Cr" + CrGlyph + "Lf" + LfGlyph + "Tab" + TabGlyph + "\t" +          //
                "-2147483648\t2147483647\t-1\t-32768\t32767\t-1\t-2\t0\t" +          //
                CsiGlyph + "31m  \n" +                                               //
                "1\t" + std::string(30, 'x') + "\t" + std::string(30, 'x') + "\t" +  //
                "0\t0\t0\t0\t0\t0\t-32758\t9\t" + std::string(10, 'x') + "\n" +      //
                "2\t\t\t1\t1\t1\t1\t1\t1\t9\t-2\t\n");
  EXPECT_EQ(run.StandardErrorText, "");
  EXPECT_EQ(FileBytes(), file);
}

// Read-only for the user who lists it (an unprivileged one when the tests
// run as root, from a copy it can reach wherever the build tree lies).
TEST_F(ListingTest, ListsAReadOnlyFile) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  const testsupport::DetachedRun run =
      RunWith(testsupport::AsUnprivilegedUser(CliLaunch({"-l"}), Directory()));
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, SampleListing(2));
  EXPECT_EQ(FileBytes(), before);
}

// One player under the header; a player the file does not hold is bad
// data (65), told on standard error, with nothing listed.
TEST_F(ListingTest, ListsOnePlayerAlone) {
  WriteFile(SampleFile(3));
  const testsupport::DetachedRun one = List({"-l", "--player=2"});
  EXPECT_TRUE(one.Status.IsCode(0)) << one.Status;
  EXPECT_EQ(one.StandardOutputText, std::string(ListingHeaderLine) + SampleLine(2));
  EXPECT_EQ(one.StandardErrorText, "");

  const testsupport::DetachedRun none = List({"-p", "3", "-l"});
  EXPECT_TRUE(none.Status.IsCode(65)) << none.Status;
  EXPECT_EQ(none.StandardOutputText, "");
  EXPECT_EQ(none.StandardErrorText,
            "playeredit: PLAYER.DAT: player 3: the file holds players 0 to 2\n");
}

TEST_F(ListingTest, EmptyFileGivesTheHeaderAlone) {
  WriteFile({});
  const testsupport::DetachedRun run = List({"-l", PlayerFileName});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, ListingHeaderLine);
}

TEST_F(ListingTest, TrailingPartialRecordIsNotListedButTold) {
  Bytes before = SampleFile(2);
  before.insert(before.end(), 40, 'P');
  playerfile::testing::WriteBytes(Directory() / "part.dat", before);
  const testsupport::DetachedRun run = List({"part.dat", "-l"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, SampleListing(2));
  EXPECT_EQ(run.StandardErrorText,
            "playeredit: part.dat: a trailing partial record of 40 bytes, not listed\n");
  EXPECT_EQ(playerfile::testing::ReadBytes(Directory() / "part.dat"), before);
}

struct StreamCase {
  const char* Name;
  const char* Script;  // $0 the editor, in the folder of PLAYER.DAT
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.Name; }
};

class ListingStreamTest : public ListingTest, public ::testing::WithParamInterface<StreamCase> {};

// A file that can only be read front to back (a pipe, a FIFO, as
// `playeredit -l <(ssh host cat PLAYER.DAT)` gives) is listed as any other.
TEST_P(ListingStreamTest, ListsWhatCanOnlyBeReadFrontToBack) {
  WriteFile(SampleFile(1500));  // more than one read's worth
  const testsupport::DetachedRun run = Shell(GetParam().Script);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, SampleListing(1500));
  EXPECT_EQ(run.StandardErrorText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ListingStreamTest,
    ::testing::Values(StreamCase{"Pipe", "cat PLAYER.DAT | \"$0\" -l /dev/stdin"},
                      StreamCase{"Fifo",
                                 "mkfifo fifo && { cat PLAYER.DAT > fifo & } && \"$0\" -l fifo"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct StopCase {
  const char* Name;
  std::string Operand;
  bool MakeFolder;
  int Code;
  std::string Error;  // standard error, whole
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }
};

class ListingStopTest : public ListingTest, public ::testing::WithParamInterface<StopCase> {};

// A file that cannot be listed: the file and the cause on standard error,
// as GNU tools say them, with the run-time code; nothing on standard output.
TEST_P(ListingStopTest, SaysTheFileAndTheCause) {
  if (GetParam().MakeFolder) std::filesystem::create_directory(Directory() / GetParam().Operand);
  const testsupport::DetachedRun run = List({"-l", GetParam().Operand});
  EXPECT_TRUE(run.Status.IsCode(GetParam().Code)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(run.StandardErrorText, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ListingStopTest,
    ::testing::Values(StopCase{"Missing", "nothere.dat", false, 2,
                               "playeredit: nothere.dat: No such file or directory\n"},
                      StopCase{"Folder", "folder", true, 5,
                               "playeredit: folder: Is a directory\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A read failing part of the way through a large file: every line listed
// before it comes out whole, and standard error says why it stopped.
TEST_F(ListingTest, ReadFailureStopsBehindWhatWasListed) {
  WriteFile(SampleFile(3000));
  const testsupport::DetachedRun run =
      List({"-l"}, PLAYEREDIT_FAULTS_PATH, {{"PLAYEREDIT_FAULT", "read:2:EIO"}});
  EXPECT_TRUE(run.Status.IsCode(155)) << run.Status;
  EXPECT_EQ(run.StandardErrorText, "playeredit: PLAYER.DAT: Input/output error\n");
  const std::string& listed = run.StandardOutputText;
  const int lines = static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
  EXPECT_GT(lines, 1) << "nothing was listed before the failure";
  EXPECT_LT(lines, 3001);
  EXPECT_EQ(listed, SampleListing(lines - 1));
}

struct ShellCase {
  const char* Name;
  std::string Script;  // $0 the editor; the exit status it saw goes to "status"
  std::string Output;  // what the shell's standard output gets
  int Status;
  // What standard error must match; empty: nothing.
  std::string Error;
  friend void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.Name; }
};

class ListingOutputTest : public ListingTest, public ::testing::WithParamInterface<ShellCase> {};

// A reader that goes after the first line ends the listing as it ends a
// filter: by SIGPIPE, or, with the signal ignored as the shell's trap
// leaves it, with the error of the write (EPIPE, 32) told on standard
// error. A full disk stops it with 101, told there too, since the report
// on standard output is lost. No hang, whatever the case.
TEST_P(ListingOutputTest, EndsAsAUnixFilterDoes) {
  WriteFile(SampleFile(5000));  // far more than a pipe holds
  const testsupport::DetachedRun run = Shell(GetParam().Script);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, GetParam().Output);
  if (GetParam().Error.empty()) {
    EXPECT_EQ(run.StandardErrorText, "");
  } else {
    EXPECT_TRUE(std::regex_match(run.StandardErrorText, std::regex(GetParam().Error)))
        << run.StandardErrorText;
  }
  std::ifstream statusFile(Directory() / "status");
  int status = -1;
  statusFile >> status;
  EXPECT_EQ(status, GetParam().Status);
}

// The run-time report, as standard error is told it.
std::string Report(const char* code) {
  return std::string("Runtime error ") + code + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ListingOutputTest,
    ::testing::Values(
        ShellCase{"ReaderGoes", "{ \"$0\" -l; echo $? > status; } | head -n 1", ListingHeaderLine,
                  128 + SIGPIPE, ""},
        ShellCase{"ReaderGoesWithTheSignalIgnored",
                  "trap '' PIPE; { \"$0\" -l; echo $? > status; } | head -n 1", ListingHeaderLine,
                  EPIPE, "playeredit: standard output: Broken pipe: " + Report("032")},
        ShellCase{"DiskFull", "\"$0\" -l > /dev/full; echo $? > status", "", 101,
                  "playeredit: standard output: No space left on device: " + Report("101")},
        ShellCase{"VersionToAFullDisk", "\"$0\" -V > /dev/full; echo $? > status", "", 101,
                  "playeredit: standard output: No space left on device: " + Report("101")},
        ShellCase{"HelpToAFullDisk", "\"$0\" --help > /dev/full; echo $? > status", "", 101,
                  "playeredit: standard output: No space left on device: " + Report("101")}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
