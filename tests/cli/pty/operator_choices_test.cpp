// The operator's gentler choices on the real binary: a prompt that asks
// again (--ask-again) and takes a command back, the file only looked at
// (-r) and what the plain line says when it can only be looked at, no start
// screen (-q), a player past the file's end and a file that is no player
// file refused before the terminal is touched, and a table as a spreadsheet
// saves it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "editor/pty/editor_session.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

constexpr int ValuePromptRow = 19;
constexpr int LastRow = 25;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  playerfile::testing::WriteBytes(path, Bytes(text.begin(), text.end()));
}

class OperatorChoices : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }

  // The file's modification time set well in the past, so that any write
  // shows.
  void Age(const std::filesystem::path& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static bool Aged(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_mtim.tv_sec == 1000000000 &&
           info.st_mtim.tv_nsec == 0;
  }
  // On player 0's screen, the command typed, until its prompt waits.
  bool Asked(const std::string& command, std::string_view prompt) {
    return WaitForPlayer(0) && Session().Send(command + "\r") &&
           Session().WaitForText(prompt, ValuePromptRow);
  }
  // Until the last row shows `text` from its first column.
  bool LastRowSays(std::string_view text) {
    return Session().WaitUntil([&] { return Session().RowText(LastRow).starts_with(text); }, 10s,
                               "the last row saying " + std::string(text));
  }
  // Until the value prompt stands alone on its row again, the cursor
  // behind it and the rows below it blank.
  bool AskedAgain(std::string_view prompt) {
    testsupport::PtySession& session = Session();
    return session.WaitUntil(
        [&] {
          // The prompt ends in a blank.
          if (session.RowText(ValuePromptRow).find_last_not_of(' ') + 2 != prompt.size()) {
            return false;
          }
          for (int row = ValuePromptRow + 1; row < LastRow; ++row) {
            if (session.RowText(row).find_first_not_of(' ') != std::string::npos) return false;
          }
          return session.RowText(ValuePromptRow).starts_with(prompt) &&
                 session.CursorRow() == ValuePromptRow &&
                 session.CursorColumn() == static_cast<int>(prompt.size()) + 1;
        },
        10s, "the prompt asked again");
  }
};

// --ask-again: what the prompt cannot take is told and asked for again,
// and the answer taken then is the one stored; the program never stops.
struct RefusedCase {
  const char* Name;
  std::string Command;
  std::string Prompt;
  std::vector<std::string> Refused;  // answers refused one after another
  std::string Told;                  // what the last row says of the last one
  std::string Taken;
  Field Stored;
  Bytes Value;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }
};

class AskAgainTest : public OperatorChoices, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AskAgainTest, TellsTheRefusalAndTakesTheNextAnswer) {
  const RefusedCase& c = GetParam();
  const Bytes before = SampleFile(2);
  WriteFile(before);
  testsupport::PtySession& session = StartWith({"--ask-again", "-q"});
  ASSERT_TRUE(Asked(c.Command, c.Prompt));
  for (const std::string& answer : c.Refused) {
    ASSERT_TRUE(session.Send(answer + "\r"));
    ASSERT_TRUE(AskedAgain(c.Prompt));
  }
  ASSERT_TRUE(LastRowSays(c.Told + "; type another, or Enter to cancel"));
  EXPECT_EQ(FileBytes(), before);
  ASSERT_TRUE(Command(c.Taken, 0));
  // The screen after it is the player screen alone.
  EXPECT_EQ(session.RowText(LastRow).find_first_not_of(' '), std::string::npos) << session.Dump();
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(before, 0, c.Stored, c.Value));
}

INSTANTIATE_TEST_SUITE_P(Answers, AskAgainTest,
                         ::testing::Values(RefusedCase{"GroupedDigits",
                                                       "1",
                                                       "Enter New Amount of Gold: ",
                                                       {"12,000"},
                                                       "'12,000' is not a number",
                                                       "12000",
                                                       fields::Gold,
                                                       LittleEndian(12000, 4)},
                                           RefusedCase{"ALetter",
                                                       "2",
                                                       "Enter New Amount of Coins on Hand: ",
                                                       {"q"},
                                                       "'q' is not a number",
                                                       "7",
                                                       fields::CoinsOnHand,
                                                       LittleEndian(7, 4)},
                                           RefusedCase{"PastACount",
                                                       "4",
                                                       "Enter New Amount of Laborers: ",
                                                       {"40000"},
                                                       "40000 is outside -32768 to 32767",
                                                       "-32768",
                                                       fields::Laborers,
                                                       LittleEndian(-32768, 2)},
                                           RefusedCase{"PastEveryAmount",
                                                       "3",
                                                       "Enter New Amount of Coins in Bank: ",
                                                       {"2147483648"},
                                                       "'2147483648' is not a number",
                                                       "$FFFFFFFF",
                                                       fields::CoinsInBank,
                                                       LittleEndian(-1, 4)},
                                           // Refused again and again: the prompt stays on its row,
                                           // the last refusal told.
                                           RefusedCase{"ThreeInARow",
                                                       "7",
                                                       "Enter New Amount of Turns Left: ",
                                                       {"x", "99999", "  1.5  and more"},
                                                       "'1.5' is not a number",
                                                       "10",
                                                       fields::TurnsUsed,
                                                       LittleEndian(0, 2)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --ask-again: an empty answer, or Esc on an empty line, takes the command
// back; nothing is stored, nothing journaled, and the screen after says so.
struct CancelCase {
  const char* Name;
  std::string Command;
  std::string Prompt;
  std::vector<std::string> Keys;  // sent one after another, the last cancels
  friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.Name; }
};

class CancelTest : public OperatorChoices, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, TakesTheCommandBack) {
  const CancelCase& c = GetParam();
  const Bytes before = SampleFile(2);
  WriteFile(before);
  testsupport::PtySession& session = StartWith({"--ask-again", "-q"});
  ASSERT_TRUE(Asked(c.Command, c.Prompt));
  for (const std::string& keys : c.Keys) {
    ASSERT_TRUE(session.Send(keys));
    session.Pump(100ms);  // a lone Esc is told from a sequence by a pause
  }
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(LastRowSays("Cancelled: nothing changed"));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), before);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CancelTest,
    ::testing::Values(
        CancelCase{"EmptyAnswer", "1", "Enter New Amount of Gold: ", {"\r"}},
        CancelCase{"BlanksOnly", "5", "Enter New Amount of Carts: ", {"   \r"}},
        CancelCase{"EscOnAnEmptyLine", "6", "Enter New Amount of Mines: ", {"\x1b"}},
        // The first Esc erases what was typed, as ever; the
        // second, on the empty line, cancels.
        CancelCase{
            "EscErasesThenCancels", "4", "Enter New Amount of Laborers: ", {"123", "\x1b", "\x1b"}},
        CancelCase{"AfterARefusal", "1", "Enter New Amount of Gold: ", {"q\r", "\r"}},
        // The date takes any text; only an empty one cancels.
        CancelCase{"EmptyDate", "8", "Enter New Date Last Played(MM/DD/19YY): ", {"\r"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// -r: the file looked at, never written: every move works, a field command
// says nothing is saved, and the file, its time and the journal stay as
// they were; for a user who may not write it, as for one who may.
struct ReadOnlyCase {
  const char* Name;
  mode_t Mode;
  bool Unprivileged;  // run as another user than the file's owner
  friend void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.Name; }
};

class ReadOnlyTest : public OperatorChoices, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTest, ShowsEveryPlayerAndWritesNothing) {
  const ReadOnlyCase& c = GetParam();
  if (c.Unprivileged && c.Mode != 0444 && ::geteuid() != 0) {
    GTEST_SKIP() << "a file another user owns needs root to make";
  }
  const Bytes before = SampleFile(3);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), c.Mode), 0);
  Age(File());
  testsupport::PtySession& session =
      c.Unprivileged ? StartUnprivilegedWith({"-r"}) : StartWith({"--read-only"});
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("[", 2));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(2, SampleMiner(2))));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(WaitForPlayer(2));
  ASSERT_TRUE(LastRowSays("Read-only: nothing is saved"));
  ASSERT_TRUE(Command("]", 0));
  EXPECT_EQ(session.RowText(LastRow).find_first_not_of(' '), std::string::npos) << session.Dump();
  ASSERT_TRUE(session.Send("/\r"));
  ASSERT_TRUE(session.WaitForText("Find Miner: ", ValuePromptRow));
  ASSERT_TRUE(Command(SampleMiner(1).FirstName, 1));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), before);
  EXPECT_TRUE(Aged(File()));
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Mode0444", 0444, false},
                                           ReadOnlyCase{"Mode0444ForAUser", 0444, true},
                                           ReadOnlyCase{"AnotherUsersFile", 0644, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without -r, a file the user may read but not write stops with 5 as ever,
// and the plain line says -r shows it; one the user may not even read
// says no such thing.
struct DeniedCase {
  const char* Name;
  mode_t Mode;
  std::string Line;
  friend void PrintTo(const DeniedCase& c, std::ostream* os) { *os << c.Name; }
};

class DeniedTest : public OperatorChoices, public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(DeniedTest, SaysWhetherReadOnlyShowsIt) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), GetParam().Mode), 0);
  testsupport::PtySession& session = StartUnprivileged();
  ASSERT_TRUE(EndsWith(5));
  EXPECT_EQ(session.StandardErrorText(), GetParam().Line);
  // Readable again by the test, whoever runs it.
  ASSERT_EQ(::chmod(File().c_str(), 0600), 0);
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeniedTest,
    ::testing::Values(
        DeniedCase{"Readable", 0444,
                   "playeredit: PLAYER.DAT: Permission denied (it can be read: playeredit -r "
                   "shows it)\n"},
        DeniedCase{"NotEvenReadable", 0200, "playeredit: PLAYER.DAT: Permission denied\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// -q: the first screen is the player's; no start screen is ever sent.
TEST_F(OperatorChoices, QuickStartsAtThePlayerScreen) {
  WriteFile(SampleFile(2));
  testsupport::PtySession& session = StartWith({"-q", "-p", "1"});
  ASSERT_TRUE(WaitForPlayer(1));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(1, SampleMiner(1))));
  EXPECT_EQ(session.Received().find("Orrindale"), std::string::npos);
  EXPECT_EQ(session.Received().find("Player Editor v1.0"), std::string::npos);
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
}

// -p past the file's end: refused with the file's player count before the
// terminal is touched, so the same comes with no terminal at all, with or
// without -q; the last player is shown.
struct PastTheEndCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Line;
  friend void PrintTo(const PastTheEndCase& c, std::ostream* os) { *os << c.Name; }
};

class PastTheEndTest : public OperatorChoices,
                       public ::testing::WithParamInterface<PastTheEndCase> {};

TEST_P(PastTheEndTest, IsRefusedBeforeTheTerminal) {
  WriteFile(SampleFile(6));
  playerfile::testing::WriteBytes(Directory() / "other.dat", SampleFile(1));
  const testsupport::DetachedRun run = Run(GetParam().Arguments);
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(run.StandardErrorText, GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(
    Players, PastTheEndTest,
    ::testing::Values(
        PastTheEndCase{"Fifty",
                       {"-p", "50"},
                       "playeredit: PLAYER.DAT: player 50: the file holds players 0 to 5\n"},
        PastTheEndCase{"FiftyQuick",
                       {"-q", "-p", "50"},
                       "playeredit: PLAYER.DAT: player 50: the file holds players 0 to 5\n"},
        PastTheEndCase{"JustPast",
                       {"--player=6", "-r"},
                       "playeredit: PLAYER.DAT: player 6: the file holds players 0 to 5\n"},
        PastTheEndCase{"InAFileNamed",
                       {"-p", "1", "other.dat"},
                       "playeredit: other.dat: player 1: the file holds players 0 to 0\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OperatorChoices, TheLastPlayerIsNoPlayerPastTheEnd) {
  WriteFile(SampleFile(6));
  StartWith({"-q", "-p", "5"});
  ASSERT_TRUE(WaitForPlayer(5));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
}

// A FILE that --check calls no player file (a copy of /etc/passwd): the
// editor and every form that writes refuse it with --check's own line,
// before the terminal is touched, and nothing is written.
struct WritingForm {
  const char* Name;
  std::vector<std::string> Arguments;  // FILE comes behind them
  friend void PrintTo(const WritingForm& c, std::ostream* os) { *os << c.Name; }
};

class NoPlayerFileTest : public OperatorChoices, public ::testing::WithParamInterface<WritingForm> {
 protected:
  void SetUp() override {
    const Bytes passwd = playerfile::testing::ReadBytes("/etc/passwd");
    if (passwd.size() < 4 * RecordSize) GTEST_SKIP() << "/etc/passwd holds too few records";
    playerfile::testing::WriteBytes(Passwd(), passwd);
    WriteText(Directory() / "t.tsv", "player\tgold\n0\t1\n");
  }
  std::filesystem::path Passwd() const { return Directory() / "passwd"; }
  // The line --check gives the file.
  std::string CheckLine() {
    const testsupport::DetachedRun check = Run({"--check", "passwd"});
    EXPECT_TRUE(check.Status.IsCode(65)) << check.Status;
    EXPECT_TRUE(check.StandardErrorText.starts_with("playeredit: passwd: not a player file ("))
        << check.StandardErrorText;
    return check.StandardErrorText;
  }
};

TEST_P(NoPlayerFileTest, IsRefusedWithTheChecksLine) {
  const Bytes before = playerfile::testing::ReadBytes(Passwd());
  const std::string told = CheckLine();
  std::vector<std::string> arguments = GetParam().Arguments;
  arguments.push_back("passwd");
  const testsupport::DetachedRun run = Run(arguments);
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(run.StandardErrorText, told);
  EXPECT_EQ(playerfile::testing::ReadBytes(Passwd()), before);
  EXPECT_FALSE(std::filesystem::exists(Directory() / "passwd.journal"));
}

INSTANTIATE_TEST_SUITE_P(Forms, NoPlayerFileTest,
                         ::testing::Values(WritingForm{"Editor", {}},
                                           WritingForm{"ReadOnlyEditor", {"-r", "-q"}},
                                           WritingForm{"AskingEditor", {"--ask-again", "-p", "0"}},
                                           WritingForm{"Set", {"-s", "gold=1", "-p", "0"}},
                                           WritingForm{"SetDryRun", {"-n", "-s", "gold=1", "-a"}},
                                           WritingForm{"Apply", {"--apply", "t.tsv"}},
                                           WritingForm{"Undo", {"--undo"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// With --force the file is taken as any: set, and shown by the editor.
TEST_F(NoPlayerFileTest, IsTakenWithForce) {
  const Bytes before = playerfile::testing::ReadBytes(Passwd());
  const testsupport::DetachedRun run = Run({"--force", "-s", "gold=1", "-p", "0", "passwd"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(playerfile::testing::ReadBytes(Passwd()),
            WithField(before, 0, fields::Gold, LittleEndian(1, 4)));

  testsupport::PtySession& session = StartWith({"--force", "-q", "passwd"});
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
}

// A writing form refuses a FILE exactly when --check calls it no player
// file, though it reads a sound one only a little past its half: sound
// records, then records failing every check, on either side of most.
struct MixedCase {
  const char* Name;
  int Sound;
  int Broken;
  bool BrokenFirst;
  bool Refused;
  friend void PrintTo(const MixedCase& c, std::ostream* os) { *os << c.Name; }
};

class MixedFileTest : public OperatorChoices, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(MixedFileTest, IsRefusedJustWhenTheCheckSaysNoPlayerFile) {
  const MixedCase& c = GetParam();
  Bytes mixed = SampleFile(c.Sound);
  const Bytes broken(static_cast<std::size_t>(c.Broken) * RecordSize, 0xFF);
  mixed.insert(c.BrokenFirst ? mixed.begin() : mixed.end(), broken.begin(), broken.end());
  playerfile::testing::WriteBytes(Directory() / "mixed", mixed);
  const testsupport::DetachedRun check = Run({"--check", "mixed"});
  const bool none = check.StandardErrorText.find("not a player file") != std::string::npos;
  EXPECT_EQ(none, c.Refused) << check.StandardErrorText;
  const testsupport::DetachedRun set = Run({"-s", "gold=1", "-p", "0", "mixed"});
  EXPECT_TRUE(set.Status.IsCode(c.Refused ? 65 : 0)) << set.Status << "\n" << set.StandardErrorText;
  if (c.Refused) {
    EXPECT_NE(check.StandardErrorText.find(set.StandardErrorText), std::string::npos)
        << "not the check's own line: " << set.StandardErrorText;
  }
}

INSTANTIATE_TEST_SUITE_P(Splits, MixedFileTest,
                         ::testing::Values(MixedCase{"SoundHalfAndOne", 21, 19, false, false},
                                           MixedCase{"BrokenHalfAndOne", 19, 21, false, true},
                                           MixedCase{"BrokenQuarterFirst", 30, 10, true, false},
                                           MixedCase{"AllBroken", 1, 39, true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The game's own file, named by no operand, is opened as ever, whatever
// it holds.
TEST_F(NoPlayerFileTest, TheGamesOwnFileUnnamedIsTakenAsEver) {
  const Bytes before = playerfile::testing::ReadBytes(Passwd());
  WriteFile(before);
  const testsupport::DetachedRun run = Run({"-s", "gold=1", "-p", "0"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::Gold, LittleEndian(1, 4)));
}

// A table as a spreadsheet saves it: a byte-order mark, CR LF, a quoted
// header and quoted cells with doubled quotes inside, applied as the
// listing's own form would be.
TEST_F(OperatorChoices, AppliesATableAsASpreadsheetSavesIt) {
  std::vector<Miner> miners = {SampleMiner(0), SampleMiner(1), SampleMiner(2)};
  miners[1].FirstName = "Bo \"Ace\"";
  const Bytes before = FileImage(miners);
  WriteFile(before);
  WriteText(Directory() / "sheet.txt",
            "\xEF\xBB\xBF\"player\"\t\"first_name\"\t\"gold\"\t\"date_last_played\"\r\n"
            "\"1\"\t\"Bo \"\"Ace\"\"\"\t\"4242\"\t\"\"\r\n"
            "2\t" +
                miners[2].FirstName + "\t\"-7\"\t\"01/02/1999\"\r\n");
  const testsupport::DetachedRun run = Run({"--apply", "sheet.txt"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardErrorText, "");
  Bytes expected = WithField(before, 1, fields::Gold, LittleEndian(4242, 4));
  expected = WithField(expected, 2, fields::Gold, LittleEndian(-7, 4));
  expected = WithField(expected, 2, fields::LastPlayed, ShortStringBytes("01/02/1999"));
  EXPECT_EQ(FileBytes(), expected);
}

// The same table with a miner's name that is not the one at its place:
// refused as the listing's own form is, nothing written.
TEST_F(OperatorChoices, RefusesASpreadsheetsLineForAnotherMiner) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  WriteText(
      Directory() / "sheet.txt",
      "\xEF\xBB\xBF\"player\"\t\"first_name\"\t\"gold\"\r\n\"1\"\t\"Bo \"\"Ace\"\"\"\t\"1\"\r\n");
  const testsupport::DetachedRun run = Run({"--apply", "sheet.txt"});
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_NE(run.StandardErrorText.find("sheet.txt:2:"), std::string::npos) << run.StandardErrorText;
  EXPECT_EQ(FileBytes(), before);
}

// Values that begin and end with a quote, as the listing shows them, applied
// back are no change: the listing's own form is not taken for a
// spreadsheet's quotes.
TEST_F(OperatorChoices, AListingOfQuotedValuesAppliedBackChangesNothing) {
  std::vector<Miner> miners = {SampleMiner(0), SampleMiner(1)};
  miners[1].FirstName = "\"Ace\"";
  miners[1].LastPlayed = "\"\"1/1/99\"";
  const Bytes before = FileImage(miners);
  WriteFile(before);
  const testsupport::DetachedRun listed = Run({"-l"});
  ASSERT_TRUE(listed.Status.IsCode(0)) << listed.StandardErrorText;
  WriteText(Directory() / "backup.tsv", listed.StandardOutputText);
  const testsupport::DetachedRun applied = Run({"--apply", "backup.tsv", "-v"});
  EXPECT_TRUE(applied.Status.IsCode(0)) << applied.Status << "\n" << applied.StandardErrorText;
  EXPECT_EQ(applied.StandardOutputText.find("\"Ace\""), std::string::npos)
      << applied.StandardOutputText;
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace cli::testing
