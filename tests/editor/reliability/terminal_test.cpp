// The editor and the terminal it finds, end to end: a stop at start-up
// leaves the screen as it was, a standard output nobody reads changes no
// exit status, too few file handles is code 4, and the keys work whatever
// the terminal's interrupt character or keypad mode was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::IsReport;
using editor::testing::SampleFile;

// What an operator's terminal showed before the editor was started.
constexpr std::string_view ShellHistory =
    "$ cd /srv/game\r\n$ ls\r\nPLAYER.BAK  PLAYER.DAT  notes.txt\r\n$ playeredit";
constexpr std::string_view ShellScreenStart =
    "$ cd /srv/game\n$ ls\nPLAYER.BAK  PLAYER.DAT  notes.txt\n$ playeredit\n";
constexpr int HistoryCursorColumn = 13;
constexpr int HistoryCursorRow = 4;

struct StartUpStop {
  const char* Name;
  Launch How;
  int Mode;  // of the player file; 0: there is none
  bool ControllingTerminal;
  int Code;
  friend void PrintTo(const StartUpStop& c, std::ostream* os) { *os << c.Name; }
};

class StartUpStopTest : public ReliabilityTest,
                        public ::testing::WithParamInterface<StartUpStop> {};

// Stopped before the start screen, the editor sends the terminal nothing
// but mode changes: the shell's lines stay, the cursor stays where the
// shell left it, no colour is set, and the modes are as they were. The
// report goes to standard output as ever.
TEST_P(StartUpStopTest, LeavesTheScreenAsItWas) {
  const StartUpStop& stop = GetParam();
  const Bytes before = SampleFile(2);
  if (stop.Mode != 0) {
    WriteFile(before);
    ASSERT_EQ(::chmod(File().c_str(), static_cast<mode_t>(stop.Mode)), 0);
  }
  testsupport::LaunchOptions options;
  options.ControllingTerminal = stop.ControllingTerminal;
  if (!stop.ControllingTerminal) options.Input = testsupport::StandardInput::Terminal;
  PtySession& session = Start(stop.How, options);
  // Drawn before any of the editor's output is read.
  session.FeedEmulator(ShellHistory);
  ASSERT_TRUE(session.WaitExit(FirstScreenTimeout));
  // A sanitizer build checks memory through a pipe of its own: short of
  // handles it fails there first, and then the case cannot be shown.
  if (!session.Status()->IsCode(stop.Code) &&
      session.StandardErrorText().find("runtime error:") != std::string::npos) {
    GTEST_SKIP() << "the sanitizer's own checks ran out of file handles first";
  }
  ASSERT_TRUE(session.Status()->IsCode(stop.Code)) << session.Dump();
  EXPECT_TRUE(IsReport(session.StandardOutputText(), stop.Code));
  EXPECT_TRUE(testsupport::OnlyModeChanges(session.Received()));
  EXPECT_TRUE(session.ScreenText().starts_with(ShellScreenStart)) << session.Dump();
  EXPECT_EQ(session.ScreenText().find_first_not_of('\n', ShellScreenStart.size()),
            std::string::npos)
      << session.Dump();
  EXPECT_EQ(session.CursorColumn(), HistoryCursorColumn);
  EXPECT_EQ(session.CursorRow(), HistoryCursorRow);
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_TRUE(testsupport::ModesEqual(session.ModesBeforeStart(), session.TerminalModes()));
  if (stop.Mode != 0) {
    EXPECT_EQ(FileBytes(), before);
  } else {
    EXPECT_FALSE(std::filesystem::exists(File()));
  }
}

// The handles beyond standard input, output and error: with one, the
// terminal opens but not the wake-up pipe it needs; with two (ulimit -n 5)
// still not; with three, not the player file.
INSTANTIATE_TEST_SUITE_P(
    Stops, StartUpStopTest,
    ::testing::Values(
        StartUpStop{"MissingFile", {}, 0, true, 2},
        StartUpStop{"ReadOnlyFileForAnUnprivilegedUser", {{}, "", true}, 0444, true, 5},
        StartUpStop{"NoControllingTerminal", {}, 0644, false, 105},
        StartUpStop{"NoHandleForTheWakeUpPipe", {{"--open-files-left", "1"}, ""}, 0644, true, 4},
        StartUpStop{"UlimitOfFiveFiles", {{"--open-files-left", "2"}, ""}, 0644, true, 4},
        StartUpStop{"NoHandleForThePlayerFile", {{"--open-files-left", "3"}, ""}, 0644, true, 4}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ClosedOutputCase {
  const char* Name;
  bool WithFile;
  std::string Keys;  // typed at the first player
  int Code;
  friend void PrintTo(const ClosedOutputCase& c, std::ostream* os) { *os << c.Name; }
};

class ClosedOutputTest : public ReliabilityTest,
                         public ::testing::WithParamInterface<ClosedOutputCase> {};

// `playeredit | head -0`, or a log pipe that went away: the report is lost,
// but the exit status is the stop's or the normal end's, never SIGPIPE's,
// and the terminal is given back.
TEST_P(ClosedOutputTest, ExitStatusStaysWhatTheRunEndedWith) {
  const ClosedOutputCase& c = GetParam();
  if (c.WithFile) WriteFile(SampleFile(1));
  testsupport::LaunchOptions options;
  options.Output = testsupport::StandardOutput::ClosedPipe;
  PtySession& session = Start({}, options);
  if (!c.Keys.empty()) {
    ASSERT_TRUE(WaitForPlayer(0));
    ASSERT_TRUE(session.Send(c.Keys));
  }
  ASSERT_TRUE(EndsWithCode(c.Code));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_FALSE(session.ScreenContains("Runtime error"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ClosedOutputTest,
    ::testing::Values(ClosedOutputCase{"StopBeforeTheStartScreen", false, "", 2},
                      ClosedOutputCase{"StopForATypedValue", true, "1\rabc\r", 106},
                      ClosedOutputCase{"NormalEnd", true, "0\r", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ClosedOutputWithoutTerminal, StopsWith105) {
  playerfile::testing::ScratchDir dir;
  testsupport::LaunchOptions options;
  options.Program = PLAYEREDIT_PATH;
  options.WorkingDirectory = dir.Path().string();
  options.Output = testsupport::StandardOutput::ClosedPipe;
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsCode(105)) << run.Status;
}

class InterruptCharacterTest : public ReliabilityTest,
                               public ::testing::WithParamInterface<cc_t> {};

// `stty intr ^?` makes Backspace the terminal's interrupt, `stty intr undef`
// leaves none: in the editor Backspace still erases, and Ctrl-C is still
// the break key. The terminal gets its own interrupt character back.
TEST_P(InterruptCharacterTest, BackspaceErasesAndCtrlCBreaks) {
  WriteFile(SampleFile(1));
  testsupport::LaunchOptions options;
  termios modes = testsupport::NewTerminalModes();
  modes.c_cc[VINTR] = GetParam();
  options.Modes = modes;
  PtySession& session = Start({}, options);
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(
      session.Send("129\x7f"
                   "3\r"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(session.ScreenContains("  1.)  Gold: 123 ")) << session.Dump();
  ASSERT_TRUE(session.Send("\x03"));
  ASSERT_TRUE(EndsWithCode(255, EndsAtOnce));
  EXPECT_TRUE(session.ScreenContains("^C"));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(session.TerminalModes().c_cc[VINTR], GetParam());
  EXPECT_EQ(FileBytes(), WithInteger(SampleFile(1), 0, fields::Gold, 123));
}

INSTANTIATE_TEST_SUITE_P(Stty, InterruptCharacterTest,
                         ::testing::Values(cc_t{0x7f}, cc_t{_POSIX_VDISABLE}),
                         [](const auto& info) {
                           return std::string(info.param == 0x7f ? "IntrIsBackspace"
                                                                 : "IntrUndefined");
                         });

// A terminal left with its keypad in application mode sends ESC O and a
// letter for each keypad key: the digits, Enter and the keypad's
// characters are the keys they show.
TEST_F(ReliabilityTest, KeypadWorksInApplicationMode) {
  WriteFile(SampleFile(2));
  PtySession& session = Start();
  session.FeedEmulator("\x1b=");
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.SendKeypad("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(session.SendKeypad("-4567890\r"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.SendKeypad("8\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Date Last Played(MM/DD/19YY): ", 19));
  ASSERT_TRUE(session.SendKeypad("1/2.3*+,=\r"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(session.ScreenContains("  1.)  Gold: -4567890 ")) << session.Dump();
  EXPECT_TRUE(session.ScreenContains("  8.)  Date Last Played: 1/2.3*+,= ")) << session.Dump();
  ASSERT_TRUE(session.SendKeypad("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(TerminalGivenBack());
  Bytes expected = WithInteger(SampleFile(2), 0, fields::Gold, -4567890);
  editor::testing::PutShortString(expected, fields::LastPlayed.Offset, "1/2.3*+,=");
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace reliability
