// What the real binary writes to a terminal whose character set is not
// UTF-8 (for the history, a UTF-8 one too): each output path of the
// command line (the listing, the changes of a dry run and of a verbose
// one, an error quoting a table's value, a usage error quoting an
// argument, the editor's error line, the journal's history with a line forged with raw escapes) and
// the editor's lock-wait row, in the C locale and in an ISO-8859-1 one, on
// a terminal with UTF-8 off that acts on the 8-bit control codes
// 0x80-0x9F: none is sent, glyphs come as the set's characters or their
// stand-ins, and a name or a value made to set the title or clear the
// screen acts on nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/pty/cli_run.h"
#include "editor/reliability/sent_bytes.h"
#include "playerfile/other_locker.h"
#include "support/test_locale.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using testsupport::PtySession;
using testsupport::TermProp;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  playerfile::testing::WriteBytes(path, Bytes(text.begin(), text.end()));
}

// The cells a UTF-8 text takes, one a character.
std::size_t Cells(const std::string& text) {
  std::size_t cells = 0;
  for (const char c : text) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return cells;
}

// "%" in an expected text stands for é, as the locale's terminal shows it.
std::string WithEacute(std::string text, const std::string& eacute) {
  for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, eacute);
  return text;
}

struct TerminalLocale {
  const char* Name;
  const char* Locale;  // LC_ALL
  bool MadeLocale;     // the ISO-8859-1 locale the tests make
  console::Codeset Set;
  testsupport::TerminalCharacters Characters;
  const char* Eacute;  // é as the terminal shows it (UTF-8, from the emulator)
  friend void PrintTo(const TerminalLocale& c, std::ostream* os) { *os << c.Name; }
};

const TerminalLocale CLocale{
    "CLocale", "C", false, console::Codeset::Ascii, testsupport::TerminalCharacters::Latin1, "?"};
const TerminalLocale Latin1{
    "Latin1",  "fr_FR", true, console::Codeset::Latin1, testsupport::TerminalCharacters::Latin1,
    "\xC3\xA9"};
const TerminalLocale Utf8{
    "Utf8",    "C.UTF-8", false, console::Codeset::Utf8, testsupport::TerminalCharacters::Utf8,
    "\xC3\xA9"};

// The program's options for a locale; false (and the reason) where the
// locale cannot be had here.
bool InLocale(const TerminalLocale& locale, testsupport::LaunchOptions& options,
              std::string& whyNot) {
  options.Locale = locale.Locale;
  options.Characters = locale.Characters;
  if (!locale.MadeLocale) return true;
  const testsupport::Latin1Locale* made = testsupport::Latin1Locale::Get(whyNot);
  if (made == nullptr) return false;
  options.Environment = made->Environment(locale.Locale);
  return true;
}

// Nothing but characters of the set, line ends and tabs: no escape, no
// byte 0x80-0x9F (in UTF-8, no C1 control U+0080-U+009F), and in ASCII no
// byte from 0x80 at all.
::testing::AssertionResult OnlyTextOfTheSet(const std::string& sent, console::Codeset set) {
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto byte = static_cast<unsigned char>(sent[i]);
    const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    const bool eightBitControl = set == console::Codeset::Utf8
                                     ? byte == 0xC2 && i + 1 < sent.size() &&
                                           (static_cast<unsigned char>(sent[i + 1]) & 0xE0) == 0x80
                                     : byte >= 0x80 && byte <= 0x9F;
    const bool beyondAscii = set == console::Codeset::Ascii && byte >= 0x80;
    if (control || byte == 0x7F || eightBitControl || beyondAscii) {
      return ::testing::AssertionFailure()
             << "byte " << int(byte) << " at " << i << " of " << sent.size() << " sent";
    }
  }
  return ::testing::AssertionSuccess();
}

// A mark the terminal shows before the program starts: a screen cleared or
// a title set by what the program wrote would take it away.
constexpr const char* Mark = "still here";

::testing::AssertionResult NothingActedOn(PtySession& session) {
  if (session.PropChanges(TermProp::Title) != 0 || session.PropChanges(TermProp::IconName) != 0) {
    return ::testing::AssertionFailure() << "the title became \"" << session.Title() << "\"";
  }
  if (!session.RowText(24).starts_with(Mark)) {
    return ::testing::AssertionFailure() << "the screen was cleared\n" << session.Dump();
  }
  if (session.UnrecognisedSequences() != 0 || !session.Replies().empty()) {
    return ::testing::AssertionFailure() << "the terminal took a sequence\n" << session.Dump();
  }
  return ::testing::AssertionSuccess();
}

// The box corners around a title-setting sequence: in UTF-8 they hold the
// bytes of OSC (0x9D) and ST (0x9C); and ╛ (E2 95 9B), which holds CSI.
const std::string TitleName =
    "\xBC"
    "0;PWNED\xBD";  // code page 437 bytes, for the file
const std::string CsiGlyph = "\xE2\x95\x9B";
const std::string Eacute = "\xC3\xA9";

struct OutputPath {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Table;  // t.tsv, when not empty
  int Status;
  std::vector<std::string> Shown;   // texts the terminal shows, "%" for é
  std::vector<std::string> Before;  // a run before, with no terminal, when not empty
  std::string JournalTail;          // appended to the journal after it
  friend void PrintTo(const OutputPath& c, std::ostream* os) { *os << c.Name; }
};

// A miner whose names hold control bytes (ESC [ 2 J, CR, LF, TAB, BEL,
// ESC ] for a title), which the screen shows as glyphs.
Miner ControlMiner() {
  Miner miner = SampleMiner(2);
  miner.FirstName = "\x1b]0;PWNED\x07\t";
  miner.LastName = "\x1b[2J\r\n\x9b";
  return miner;
}

// A line of the journal that playeredit never writes, put there by another
// hand (a group-writable game folder): raw escape sequences in its names,
// a carriage return to cover what the line says.
const std::string ForgedJournalLine =
    "9\t2026-12-19T03:12:45Z\tmallory\tset\t2\t\x1b]0;PWNED\x07\t\x1b[2J\rX\tgold\t1\t2\n";

class TerminalTextTest
    : public CliRun,
      public ::testing::WithParamInterface<std::tuple<OutputPath, TerminalLocale>> {};

TEST_P(TerminalTextTest, ReachesTheTerminalInItsSetAndActsOnNothing) {
  const auto& [path, locale] = GetParam();
  Miner hostile = SampleMiner(0);
  hostile.FirstName = TitleName;
  hostile.LastName = "R\x82ne";  // René
  WriteFile(FileImage({hostile, SampleMiner(1), ControlMiner()}));
  if (!path.Table.empty()) WriteText(Directory() / "t.tsv", path.Table);
  if (!path.Before.empty()) {
    const testsupport::DetachedRun before = Run(path.Before);
    ASSERT_TRUE(before.Status.IsCode(0)) << before.StandardErrorText;
    std::ofstream(Directory() / "PLAYER.DAT.journal", std::ios::app) << path.JournalTail;
  }
  const Bytes before = FileBytes();

  testsupport::LaunchOptions options = CliLaunch(path.Arguments);
  std::string whyNot;
  if (!InLocale(locale, options, whyNot)) GTEST_SKIP() << "no ISO-8859-1 locale: " << whyNot;
  options.Output = testsupport::StandardOutput::Terminal;
  PtySession session(options);
  // Fed to the emulator before anything the program sends is read.
  session.FeedEmulator(std::string("\x1b[24;1H") + Mark + "\x1b[H");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(path.Status)) << *session.Status() << "\n" << session.Dump();

  EXPECT_TRUE(OnlyTextOfTheSet(session.Received(), locale.Set));
  EXPECT_TRUE(NothingActedOn(session));
  for (const std::string& text : path.Shown) {
    EXPECT_TRUE(session.ScreenContains(WithEacute(text, locale.Eacute)))
        << WithEacute(text, locale.Eacute) << "\n"
        << session.Dump();
  }
  if (path.Status != 0) {
    EXPECT_EQ(FileBytes(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OutputPaths, TerminalTextTest,
    ::testing::Combine(
        ::testing::Values(
            OutputPath{"Listing", {"-l"}, "", 0, {"+0;PWNED+", "R%ne", "Bram"}, {}, ""},
            OutputPath{
                "ListingOfOnePlayer", {"-l", "-p", "0"}, "", 0, {"+0;PWNED+", "R%ne"}, {}, ""},
            OutputPath{"DryRunChanges",
                       {"-n", "-p", "0", "--set", "last_name=" + CsiGlyph + "2J" + Eacute},
                       "",
                       0,
                       {"last_name", "R%ne", "+2J%"},
                       {},
                       ""},
            OutputPath{"VerboseChanges",
                       {"-v", "-p", "1", "--set", "first_name=" + CsiGlyph + "2J" + Eacute},
                       "",
                       0,
                       {"first_name", "Bram", "+2J%"},
                       {},
                       ""},
            OutputPath{"ApplyErrorQuotingAValue",
                       {"--apply", "t.tsv"},
                       "player\tgold\n0\t" + CsiGlyph + "2J" + Eacute + "\n",
                       65,
                       {"t.tsv:2: gold:", "+2J%"},
                       {},
                       ""},
            // The editor's stop in words behind its report, naming a file
            // that is not there.
            OutputPath{"EditorErrorLine",
                       {"Ren" + Eacute + CsiGlyph + "2J.dat"},
                       "",
                       2,
                       {"Ren%+2J.dat: No such file or directory"},
                       {},
                       ""},
            OutputPath{"UsageErrorQuotingAnArgument",
                       {"--set", "gold=" + CsiGlyph + "2J" + Eacute, "-p", "0"},
                       "",
                       64,
                       {"gold", "+2J%"},
                       {},
                       ""}),
        ::testing::Values(CLocale, Latin1)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

// The journal of changes to miners whose names hold escape sequences, and a
// line forged with raw ones: its history on a terminal of each set, as
// text and as JSON Lines, shows the journal's own lines, tells the forged
// one by its number without showing it, and sends no control.
const std::vector<std::string> SetEveryGold = {"--all", "--set", "gold=5"};

INSTANTIATE_TEST_SUITE_P(
    History, TerminalTextTest,
    ::testing::Combine(::testing::Values(OutputPath{"History",
                                                    {"--history"},
                                                    "",
                                                    0,
                                                    {"R%ne", "journal:6: a control character"},
                                                    SetEveryGold,
                                                    ForgedJournalLine},
                                         OutputPath{"HistoryOfOnePlayer",
                                                    {"--history", "-p", "2"},
                                                    "",
                                                    0,
                                                    {"journal:6: a control character"},
                                                    SetEveryGold,
                                                    ForgedJournalLine},
                                         OutputPath{"HistoryAsJson",
                                                    {"--history", "--json"},
                                                    "",
                                                    0,
                                                    {"R%ne", "journal:6: a control character"},
                                                    SetEveryGold,
                                                    ForgedJournalLine}),
                       ::testing::Values(CLocale, Latin1, Utf8)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

// The editor's row while it waits for another program's lock names the
// file in the screen's terms: a UTF-8 name as its glyphs (never its bytes
// one by one as code page characters), or their stand-ins, and fits the
// row, the name cut first, the way out kept.
struct LockRowCase {
  const char* Name;
  TerminalLocale Locale;
  int Columns;
  std::string Row;  // "%" for é
  friend void PrintTo(const LockRowCase& c, std::ostream* os) { *os << c.Name; }
};

class LockWaitRowTextTest : public CliRun, public ::testing::WithParamInterface<LockRowCase> {};

TEST_P(LockWaitRowTextTest, NamesTheFileInTheScreensTermsAndFitsTheRow) {
  const LockRowCase& c = GetParam();
  const std::string fileName = "Ren" + Eacute + CsiGlyph + "2J.dat";
  playerfile::testing::WriteBytes(Directory() / fileName, SampleFile(2));
  testsupport::LaunchOptions options = EditorLaunch({fileName});
  std::string whyNot;
  if (!InLocale(c.Locale, options, whyNot)) GTEST_SKIP() << "no ISO-8859-1 locale: " << whyNot;
  options.Columns = c.Columns;
  PtySession& session = Launch(options);
  ASSERT_TRUE(WaitForPlayer(0));

  playerfile::testing::OtherLocker lock((Directory() / fileName).c_str(), 0, 0);
  ASSERT_TRUE(lock.Held());
  ASSERT_TRUE(session.Send("1\r500\r"));
  const std::string row = WithEacute(c.Row, c.Locale.Eacute);
  EXPECT_TRUE(session.WaitUntil(
      [&] { return session.RowText(25) == row + std::string(c.Columns - Cells(row), ' '); }, 10s,
      "the waiting row: " + row));
  ASSERT_TRUE(session.Send("\x03"));
  EXPECT_TRUE(EndsWith(255));
  const reliability::SentBytes sent = reliability::CheckSentBytes(session.Received(), c.Locale.Set);
  EXPECT_TRUE(sent.Valid) << sent.Fault << " at byte " << sent.At;
  EXPECT_EQ(session.PropChanges(TermProp::Title), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LockWaitRowTextTest,
    ::testing::Values(
        LockRowCase{"Utf8", Utf8, 80,
                    "Waiting for another program to finish with Ren%\xE2\x95\x9B"
                    "2J.dat; Ctrl-C leaves unsaved"},
        LockRowCase{
            "CLocale", CLocale, 80,
            "Waiting for another program to finish with Ren%+2J.dat; Ctrl-C leaves unsaved"},
        LockRowCase{
            "Latin1", Latin1, 80,
            "Waiting for another program to finish with Ren%+2J.dat; Ctrl-C leaves unsaved"},
        LockRowCase{"NarrowUtf8", Utf8, 73,
                    "Waiting for Ren%\xE2\x95\x9B"
                    "2J.dat; Ctrl-C leaves unsaved"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
