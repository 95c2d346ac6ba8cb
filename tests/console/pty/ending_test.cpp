/*
 * Runs the console driver with small scripts and checks how each run ends: at the script's end, at
 * a run-time stop, at the break key, at a signal, or with no terminal to run on. A test that sends
 * keys or a signal first waits for a record, the raw mode or a text on the screen, so that the
 * driver is known to have got that far. Status, standard output and the final screen are judged
 * after the exit. The endings share one check that the terminal was given back and one pattern for
 * the report.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "driver_session.h"

namespace consoletest {
namespace {

using namespace std::chrono_literals;
using testsupport::ExitStatus;
using testsupport::ModesEqual;

// The terminal given back: the modes it had before the start, the cursor
// shown, autowrap back on after the last time it was turned off.
void ExpectTerminalGivenBack(PtySession& session) {
  EXPECT_TRUE(ModesEqual(session.ModesBeforeStart(), session.TerminalModes()));
  EXPECT_TRUE(session.CursorVisible());
  const std::string& sent = session.Received();
  // The search for the turning on starts at the last turning off, so an earlier pair does not
  // count: off, on, off fails, although an on was sent.
  const std::size_t off = sent.rfind("\x1b[?7l");
  // ASSERT_NE returns from this helper, and the calling test goes on. A run that has drawn nothing
  // sends no autowrap sequence and would fail here, so call this for runs that have drawn.
  ASSERT_NE(off, std::string::npos) << "autowrap was never turned off";
  EXPECT_NE(sent.find("\x1b[?7h", off), std::string::npos) << "autowrap not turned back on";
  EXPECT_EQ(session.PropChanges(testsupport::TermProp::AltScreen), 0);
  EXPECT_EQ(session.StandardErrorText(), "");
}

// The whole output has to match, so a text before or after the report, or a second report, fails.
// The code is compared as text: 2 does not match a report of 002. The address may be any two
// groups of four upper-case hexadecimal digits.
bool IsReport(const std::string& output, const std::string& code) {
  return std::regex_match(
      output, std::regex("Runtime error " + code + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

TEST(Ending, NormalEndHasStatusZeroAndNoReport) {
  DriverRun run("attr 30\ntext bye\nattr 7\nmodel\nend\ntext never\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.Status(), (ExitStatus{true, 0, 0}));
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_TRUE(ScreenShows(session, run.Models().at(0)));
  ExpectTerminalGivenBack(session);
}

TEST(Ending, TheScriptsEndIsANormalEnd) {
  DriverRun run("text done\n");
  ASSERT_TRUE(run.Session().WaitExit());
  EXPECT_EQ(run.Session().Status(), (ExitStatus{true, 0, 0}));
  EXPECT_TRUE(run.Session().ScreenContains("done"));
}

struct StopCase {
  const char* Name;
  std::string Script;
  std::string Keys;
  std::string ReportCode;
  int Status;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.Name; }

class RunTimeStop : public ::testing::TestWithParam<StopCase> {};

// The report goes to standard output, the screen stays as it was, the
// terminal is given back.
TEST_P(RunTimeStop, ReportsOnStandardOutputAndEndsWithTheCode) {
  DriverRun run("text shown before the stop\nmodel\n" + GetParam().Script + "\nmark survived\n");
  PtySession& session = run.Session();
  if (!GetParam().Keys.empty()) {
    ASSERT_TRUE(run.WaitRawMode());
    ASSERT_TRUE(session.Send(GetParam().Keys));
  }
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(GetParam().Status)) << *session.Status();
  EXPECT_TRUE(IsReport(session.StandardOutputText(), GetParam().ReportCode))
      << "standard output: " << session.StandardOutputText();
  EXPECT_FALSE(session.ScreenContains("Runtime error"));
  EXPECT_TRUE(session.ScreenContains("shown before the stop"));
  EXPECT_TRUE(run.Records("mark").empty()) << "the run went on after the stop";
  ExpectTerminalGivenBack(session);
}

// The low eight bits of the code count: stop 300 gives 300 - 256 = 44, reported as 044. A failure
// alone does not stop the run; it stays pending until checkio, which is why fail 103 and the
// mistyped number 12abc are each followed by one.
INSTANTIATE_TEST_SUITE_P(
    Console, RunTimeStop,
    ::testing::Values(
        StopCase{"StopRun106", "stop 106", "", "106", 106},
        StopCase{"CodesHaveThreeDigits", "stop 2", "", "002", 2},
        StopCase{"OnlyTheLowEightBitsCount", "stop 300", "", "044", 44},
        StopCase{"CheckIoStopsOnAPendingFailure", "fail 103\ncheckio", "", "103", 103},
        StopCase{"CheckRangeStops", "checkrange 40000 -32768 32767", "", "201", 201},
        StopCase{"AnInvalidNumberTyped", "readnumber\ncheckio", "12abc\r", "106", 106}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.Name; });

// A plain TEST runs on the library's base fixture, not on the class of the same name above, and is
// listed as RunTimeStop, apart from Console/RunTimeStop.
TEST(RunTimeStop, PassingChecksDoNotStop) {
  DriverRun run("checkio\ncheckrange 32767 -32768 32767\ncheckrange -32768 -32768 32767\nend\n");
  ASSERT_TRUE(run.Session().WaitExit());
  EXPECT_TRUE(run.Session().Status()->IsCode(0));
  EXPECT_EQ(run.Session().StandardOutputText(), "");
  EXPECT_EQ(run.Records("checkio").size(), 1u);
}

// While a failure is pending the readers consume nothing and writes do
// nothing; the stop then reports the first failure.
TEST(RunTimeStop, APendingFailureStopsReadersAndWrites) {
  DriverRun run("fail 100\nfail 101\nreadchar\nreadnumber\nreadtext 5\ntext hidden\ncheckio\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(session.WaitExit());
  // What the readers give while failure 100 is pending: character 26, number 0 and an empty text,
  // which leaves two spaces in its record. No keys are sent, so a reader that waited for one would
  // keep the run from ending. The checkio that stops the run leaves no record, and the later fail
  // 101 does not replace the first code.
  const std::vector<std::string> expected = {"char 26 pending 100", "number 0 pending 100",
                                             "text  pending 100"};
  EXPECT_EQ(run.Records(), expected);
  EXPECT_TRUE(session.Status()->IsCode(100));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), "100"));
  EXPECT_FALSE(session.ScreenContains("hidden"));
}

struct BreakCase {
  const char* Name;
  std::string Script;
  std::string Before;  // typed, and waited for on the screen, before Ctrl-C
  std::string Shown;   // the row the break leaves
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.Name; }

class BreakKey : public ::testing::TestWithParam<BreakCase> {};

// Ctrl-C ends the run with status 255 after "^C" and a line end, without a
// report, the terminal given back.
TEST_P(BreakKey, EndsWithStatus255AfterCaretC) {
  DriverRun run(GetParam().Script + "\nmark survived\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("mark", 1));
  ASSERT_TRUE(session.WaitForText("Prompt:", 1));
  if (!GetParam().Before.empty()) {
    ASSERT_TRUE(session.Send(GetParam().Before));
    // The echo shows that the characters have been read. Still queued, they would be thrown away
    // by the terminal driver at Ctrl-C, and the row would read Prompt: ^C without them.
    ASSERT_TRUE(session.WaitForText("Prompt: " + GetParam().Before, 1));
  }
  ASSERT_TRUE(session.Send("\x03"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(255)) << *session.Status();
  EXPECT_EQ(session.StandardOutputText(), "");
  // One column more than Shown is compared and must be blank, so a character left right after ^C
  // fails: for Prompt: ^C, ten characters, eleven are taken.
  EXPECT_EQ(session.RowText(1).substr(0, GetParam().Shown.size() + 1), GetParam().Shown + " ");
  EXPECT_EQ(session.CursorRow(), 2);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(run.Records("mark").size(), 1u) << "the run went on after the break";
  EXPECT_TRUE(run.Records("text").empty());
  ExpectTerminalGivenBack(session);
}

INSTANTIATE_TEST_SUITE_P(
    Console, BreakKey,
    ::testing::Values(BreakCase{"AtAnEmptyPrompt", "text Prompt: \nmark waiting\nreadtext 20", "",
                                "Prompt: ^C"},
                      BreakCase{"AfterTypedCharacters", "text Prompt: \nmark waiting\nreadtext 20",
                                "ab", "Prompt: ab^C"}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.Name; });

// A break during a pause waits for the pause's end and the next write.
TEST(BreakKey, DuringAPauseActsAtTheNextWrite) {
  DriverRun run("text Prompt:\nmark paused\npause 700\ntext x\nflush\ntext never\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("mark", 1));
  // The clock starts when the mark has been seen, and the pause may have begun before that. The
  // test therefore asks for 500 ms of the 700 and leaves 200 ms for the delay.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.Send("\x03"));
  session.Pump(300ms);
  EXPECT_TRUE(session.Running()) << "the pause was cut short";
  ASSERT_TRUE(session.WaitExit());
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 500ms);
  EXPECT_TRUE(session.Status()->IsCode(255)) << *session.Status();
  EXPECT_EQ(session.RowText(1).substr(0, 12), "Prompt:x^C  ");
  EXPECT_FALSE(session.ScreenContains("never"));
  ExpectTerminalGivenBack(session);
}

// Keys waiting when the break comes are dropped, never echoed. The break is
// sent as a signal here: Ctrl-C typed would have the terminal driver itself
// empty the queue.
TEST(BreakKey, DropsTheQueuedKeys) {
  DriverRun run("text Prompt:\nmark paused\npause 500\nreadtext 20\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("mark", 1));
  ASSERT_TRUE(session.Send("typed ahead"));
  // The text is 11 characters long. Seeing all of them queued proves that they were waiting when
  // the signal came. This has to happen within the 500 ms pause, because readtext would then start
  // taking them.
  ASSERT_TRUE(session.WaitUntil([&] { return session.KeysQueued() == 11; },
                                testsupport::DefaultTimeout, "the keys queued"));
  session.SendSignal(SIGINT);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(255));
  EXPECT_EQ(session.RowText(1).substr(0, 11), "Prompt:^C  ");
  EXPECT_FALSE(session.ScreenContains("typed"));
  // Left queued, they would go to whatever reads the terminal next.
  EXPECT_EQ(session.KeysQueued(), 0);
}

// Signals that end the program still give the terminal back first.
TEST(Ending, EndingSignalsGiveTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    DriverRun run("text Prompt:\nreadtext 20\n");
    PtySession& session = run.Session();
    ASSERT_TRUE(session.WaitForText("Prompt:", 1));
    session.SendSignal(signal);
    ASSERT_TRUE(session.WaitExit());
    // The process has to die of the signal itself, not leave with a code after restoring the
    // terminal, so that its parent can see what ended it.
    EXPECT_TRUE(session.Status()->IsSignal(signal)) << *session.Status();
    EXPECT_EQ(session.StandardOutputText(), "");
    EXPECT_TRUE(session.ScreenContains("Prompt:"));
    ExpectTerminalGivenBack(session);
  }
}

TEST(Ending, WithoutATerminalTheRunStopsWithCode105) {
  testsupport::ScratchDir dir;
  const testsupport::DetachedRun run =
      testsupport::RunWithoutTerminal(DriverLaunch(dir, "text hello\nmark ran\nend\n"));
  EXPECT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsCode(105)) << run.Status;
  EXPECT_TRUE(IsReport(run.StandardOutputText, "105")) << run.StandardOutputText;
  EXPECT_EQ(run.StandardErrorText, "");
}

struct InputCase {
  const char* Name;
  testsupport::StandardInput Input;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.Name; }

class RedirectedInput : public ::testing::TestWithParam<InputCase> {};

// Keys come from the terminal alone; a redirected standard input is never
// read.
TEST_P(RedirectedInput, IsNotRead) {
  DriverRun::Options options;
  options.Input = GetParam().Input;
  // The redirected bytes differ from the typed ones, so the record tells which were read: 1 would
  // give char 49, the typed x gives char 120.
  options.InputText = "1\r\n2\r\n";
  DriverRun run("readchar\nskipline\nend\n", options);
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRawMode());
  if (GetParam().Input == testsupport::StandardInput::Pipe) {
    ASSERT_TRUE(session.WriteStandardInput("1\r\n2\r\n"));
  }
  ASSERT_TRUE(session.Send("x\r"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(run.Records("char"), std::vector<std::string>{"char 120 pending 0"});
  // Reading the input and throwing it away would pass the check above, so the count of consumed
  // bytes is checked as well.
  EXPECT_EQ(session.StandardInputConsumed(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Console, RedirectedInput,
    ::testing::Values(InputCase{"FromAFile", testsupport::StandardInput::File},
                      InputCase{"FromAPipe", testsupport::StandardInput::Pipe}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace consoletest
