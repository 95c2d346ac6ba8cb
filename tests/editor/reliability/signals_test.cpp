// Signals and the terminal, end to end. Every case runs one completed pass
// (gold 500 for player 0, written back), then leaves a pass unfinished: an
// answer half typed, and the file changed behind the editor's back (coins in
// bank, as the game might write it). Ending there must not write the record
// of that pass, so the file holds the completed pass and the outside change;
// a write-back of the record in memory would undo the change.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::IsReport;
using editor::testing::PlayerScreenTexts;
using editor::testing::SampleFile;
using editor::testing::SampleMiner;

constexpr std::int32_t OutsideBank = 777777;
constexpr std::string_view HalfTyped = "Enter New Amount of Coins on Hand: 77";

class UnfinishedPassTest : public ReliabilityTest {
 protected:
  void SetUp() override { WriteFile(SampleFile(3)); }

  // The completed pass, then the unfinished one, then the outside change,
  // once the screen shows it, so that each case starts from an editor that
  // waits for a key. A stop that meets the frame on its way out is a case of
  // its own (JobStopTest).
  void LeaveAPassUnfinished() {
    ASSERT_TRUE(WaitForPlayer(0));
    ASSERT_TRUE(Passes("1\r500\r", 0));
    ASSERT_TRUE(Session().Send("2\r"));
    ASSERT_TRUE(Session().WaitForText(HalfTyped.substr(0, HalfTyped.size() - 2), 19));
    ASSERT_TRUE(Session().Send("77"));
    ASSERT_TRUE(Session().WaitForText(HalfTyped, 19));
    Scribble(fields::CoinsInBank.Offset, editor::testing::LittleEndian(OutsideBank, 4));
    ASSERT_TRUE(Session().WaitForText("  3.)  Coins in Bank: " + std::to_string(OutsideBank), 8));
  }

  // What the completed pass and the outside change leave.
  static Bytes CompletedPassOnly() {
    return WithInteger(WithInteger(SampleFile(3), 0, fields::Gold, 500), 0, fields::CoinsInBank,
                       OutsideBank);
  }
};

// Finishing the pass writes its answer back and keeps the outside change:
// the write-back takes only the edited field from the record in memory.
TEST_F(UnfinishedPassTest, FinishingThePassKeepsTheOutsideChange) {
  Start();
  LeaveAPassUnfinished();
  ASSERT_TRUE(Passes("\r", 0));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(FileBytes(), WithInteger(CompletedPassOnly(), 0, fields::CoinsOnHand, 77));
}

class EndingSignalTest : public UnfinishedPassTest, public ::testing::WithParamInterface<int> {};

// Sent from outside while the editor waits for a key: the terminal is given
// back, then the editor dies by that very signal, with no report.
TEST_P(EndingSignalTest, GivesTheTerminalBackAndDiesByIt) {
  Start({{"--no-core"}, ""});
  LeaveAPassUnfinished();
  Session().SendSignal(GetParam());
  ASSERT_TRUE(EndsBySignal(GetParam()));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(Session().StandardOutputText(), "");
  EXPECT_EQ(FileBytes(), CompletedPassOnly());
}

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "RTMIN" + std::to_string(signal - SIGRTMIN);
  return sigabbrev_np(signal);
}

// Every kind of signal whose default action ends a program: those of the
// terminal and the job, the timers, the crashes, the rarer ones and the
// real-time ones.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                           SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL,
                                           SIGSYS, SIGTRAP, SIGPWR, SIGVTALRM, SIGPROF, SIGIO,
                                           SIGSTKFLT, SIGPIPE, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX),
                         [](const auto& info) { return SignalName(info.param); });

// Started under nohup (and with other signals ignored, as a parent may
// leave them), the editor keeps them ignored: they change nothing, and a
// hangup of the terminal then ends it as a lost terminal (155), not by the
// hangup signal.
TEST_F(UnfinishedPassTest, SignalsIgnoredOnArrivalStayIgnored) {
  const std::vector<int> ignored = {SIGHUP, SIGTERM, SIGUSR1, SIGPWR, SIGRTMIN};
  testsupport::LaunchOptions options;
  options.IgnoredSignals = ignored;
  Start({}, options);
  LeaveAPassUnfinished();
  for (int signal : ignored) Session().SendSignal(signal);
  Session().Pump(200ms);
  ASSERT_TRUE(Session().Running()) << Session().Dump();
  ASSERT_TRUE(Passes("\r", 0));
  Session().HangUp();
  ASSERT_TRUE(EndsWithCode(155, EndsAtOnce));
  EXPECT_TRUE(IsReport(Session().StandardOutputText(), 155));
  EXPECT_EQ(FileBytes(), WithInteger(CompletedPassOnly(), 0, fields::CoinsOnHand, 77));
}

// A terminal that takes no output (stopped by XOFF, a stalled connection)
// does not hold the editor at SIGTERM: it gives the modes back, tries the
// rest for a moment, and ends by the signal.
TEST_F(UnfinishedPassTest, StalledTerminalStillEndsBySigtermInBoundedTime) {
  Start();
  LeaveAPassUnfinished();
  Session().StopOutput();
  Session().SendSignal(SIGTERM);
  const bool ended = Session().TryWaitExit(EndsAtOnce);
  Session().ResumeOutput();
  ASSERT_TRUE(ended) << "still running " << EndsAtOnce.count() << " ms after SIGTERM";
  EXPECT_TRUE(Session().Status()->IsSignal(SIGTERM)) << *Session().Status();
  EXPECT_TRUE(testsupport::ModesEqual(Session().ModesBeforeStart(), Session().TerminalModes()));
  EXPECT_EQ(Session().StandardOutputText(), "");
  EXPECT_EQ(FileBytes(), CompletedPassOnly());
}

// The terminal hangs up with the editor as its session leader: the hangup
// signal ends it at once.
TEST_F(UnfinishedPassTest, HangupOfTheTerminalEndsTheSessionLeaderAtOnce) {
  Start();
  LeaveAPassUnfinished();
  Session().HangUp();
  ASSERT_TRUE(EndsBySignal(SIGHUP));
  EXPECT_EQ(Session().StandardOutputText(), "");
  EXPECT_EQ(FileBytes(), CompletedPassOnly());
}

// Run from a shell that keeps the hangup to itself, the editor sees only its
// terminal end: it stops at once with 155, not spinning on a terminal that
// reads as ended.
TEST_F(UnfinishedPassTest, EndOfTheTerminalStopsWith155AtOnce) {
  StartAsJob();
  LeaveAPassUnfinished();
  Session().HangUp();
  ASSERT_TRUE(EndsWithCode(155, EndsAtOnce));
  EXPECT_TRUE(IsReport(Session().StandardOutputText(), 155));
  EXPECT_EQ(FileBytes(), CompletedPassOnly());
}

// The editor stopped as a job, and what the tests of a stop do around it.
class JobStopTest : public UnfinishedPassTest {
 protected:
  // The player screen with the unfinished pass below it, as the editor
  // paints it whole again, the coins in bank as the other program last
  // wrote them (shown as they came, while the answer was typed).
  std::string WholeScreen(std::int32_t bank = OutsideBank) {
    Miner shown = SampleMiner(0);
    shown.Gold = 500;
    shown.CoinsInBank = bank;
    std::vector<editor::testing::ScreenText> texts = PlayerScreenTexts(0, shown);
    // The command line and the half-typed answer below the player screen.
    texts.push_back({1, 17, "Enter # you want to edit: 2", 0});
    texts.push_back({1, 19, std::string(HalfTyped), 0});
    return ScreenOf(texts, Session().Rows());
  }

  // Continued in the foreground, the editor takes raw mode again and paints
  // the whole screen, over whatever the shell drew meanwhile.
  ::testing::AssertionResult ContinueInTheForeground(std::int32_t bank = OutsideBank) {
    Session().FeedEmulator("\x1b[H\x1b[2J$ jobs\r\n[1]+  Stopped    playeredit\r\n$ fg\r\n");
    if (::kill(JobPid(), SIGCONT) != 0) return ::testing::AssertionFailure() << "no SIGCONT";
    const std::string expected = WholeScreen(bank);
    if (!Session().WaitUntil([&] { return InRawMode() && Session().ScreenText() == expected; },
                             EndsAtOnce, "raw mode and the whole screen again")) {
      return ::testing::AssertionFailure() << "not the whole screen again";
    }
    return ::testing::AssertionSuccess();
  }

  // ... and the unfinished answer is still there to finish.
  void ContinueAndFinish(std::int32_t bank = OutsideBank) {
    ASSERT_TRUE(ContinueInTheForeground(bank));
    ASSERT_TRUE(Passes("\r", 0));
    ASSERT_TRUE(Session().Send("0\r"));
    ASSERT_TRUE(EndsWithCode(0));
    EXPECT_TRUE(TerminalGivenBack());
    EXPECT_EQ(FileBytes(),
              WithInteger(WithInteger(CompletedPassOnly(), 0, fields::CoinsInBank, bank), 0,
                          fields::CoinsOnHand, 77));
  }

  bool WaitStopped() {
    return Session().WaitUntil([&] { return ProcessState(JobPid()) == 'T'; }, EndsAtOnce,
                               "the editor to stop");
  }

  // The launcher takes the terminal for itself (the editor is then in the
  // background) or gives it back.
  bool MoveTerminal(bool toTheEditor) {
    Session().SendSignal(toTheEditor ? SIGUSR2 : SIGUSR1);
    return Session().WaitUntil(
        [&] { return (Session().ForegroundGroup() == JobPid()) == toTheEditor; }, EndsAtOnce,
        toTheEditor ? "the editor in the foreground" : "the editor in the background");
  }

  // The other program writes `bank` while the terminal takes no output (its
  // output stopped, a stalled link), so the frame that shows it waits in its
  // write when the stop comes. The modes are given back at once; the rest of
  // the restore is tried for a moment only, as the terminal takes nothing.
  // Then the terminal takes output again.
  ::testing::AssertionResult StoppedWithAFrameHeldUp(std::int32_t bank) {
    Session().StopOutput();
    Scribble(fields::CoinsInBank.Offset, editor::testing::LittleEndian(bank, 4));
    const bool held = Session().WaitUntil([&] { return WritesToTheTerminal(JobPid()); }, EndsAtOnce,
                                          "the frame's write to wait for the terminal");
    const bool stopped = held && ::kill(JobPid(), SIGTSTP) == 0 && WaitStopped();
    Session().ResumeOutput();
    if (!stopped) return ::testing::AssertionFailure() << "not stopped with a frame held up";
    Session().WaitSettled(30ms);
    return ::testing::AssertionSuccess();
  }

  // Stopped, the terminal taken by the shell and the editor continued there
  // (a shell's bg): the editor runs until the terminal stops it again, and
  // sends nothing meanwhile; the terminal keeps the modes the stop gave back.
  ::testing::AssertionResult ContinuedInTheBackgroundSendsNothing() {
    if (!MoveTerminal(false)) return ::testing::AssertionFailure() << "the terminal not taken";
    Session().ResetReceived();
    // The continue takes effect as it is sent.
    if (::kill(JobPid(), SIGCONT) != 0) return ::testing::AssertionFailure() << "no SIGCONT";
    if (!WaitStopped()) return ::testing::AssertionFailure() << "not stopped again";
    Session().WaitSettled(30ms);
    if (ProcessState(JobPid()) != 'T') return ::testing::AssertionFailure() << "running again";
    if (::testing::AssertionResult modes =
            testsupport::ModesEqual(Session().ModesBeforeStart(), Session().TerminalModes());
        !modes) {
      return modes;
    }
    if (!Session().Received().empty()) {
      return ::testing::AssertionFailure()
             << "sent in the background: " << ::testing::PrintToString(Session().Received());
    }
    return ::testing::AssertionSuccess();
  }
};

class StopSignalTest : public JobStopTest, public ::testing::WithParamInterface<int> {};

// Stopped from outside by any of the job-control signals (as a job of a
// shell, so the stop really happens, under a parent that does not repair
// the terminal), the editor first gives the terminal back.
TEST_P(StopSignalTest, GivesTheTerminalBackAndContinueRedrawsAll) {
  StartAsJob();
  LeaveAPassUnfinished();
  ASSERT_EQ(::kill(JobPid(), GetParam()), 0);
  ASSERT_TRUE(WaitStopped());
  // What it sent before it stopped comes through the terminal a moment later.
  ASSERT_TRUE(Session().WaitSettled(30ms));
  EXPECT_TRUE(TerminalGivenBack());
  ContinueAndFinish();
}

// Sent while the editor runs in the background (the shell took the
// terminal back), they stop it as they stop any program: no change of the
// modes is tried there, and nothing is sent; the terminal keeps the modes
// it has. Back in the foreground and continued, the screen comes back.
TEST_P(StopSignalTest, InTheBackgroundStopsWithTheModesUntouched) {
  StartAsJob();
  LeaveAPassUnfinished();
  const termios raw = Session().TerminalModes();
  ASSERT_TRUE(MoveTerminal(false));
  Session().ResetReceived();
  ASSERT_EQ(::kill(JobPid(), GetParam()), 0);
  ASSERT_TRUE(WaitStopped());
  Session().Pump(100ms);
  EXPECT_TRUE(testsupport::ModesEqual(raw, Session().TerminalModes()));
  EXPECT_EQ(Session().Received(), "");
  ASSERT_TRUE(MoveTerminal(true));
  ContinueAndFinish();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto& info) { return SignalName(info.param); });

// Stopped and then continued in the background (a shell's bg), the editor
// would take raw mode again: the terminal stops it for that (SIGTTOU)
// before the modes change, and it stays stopped with the modes it gave
// back and sends nothing, not even the rest of a frame it was making when
// the stop came. Brought to the foreground (fg), it takes the terminal and
// paints the whole screen. Each round the stop is sent as the other program
// writes, a little later each time, so that it comes while the live view
// makes the frame that shows the change, and meets it on its way out.
TEST_F(JobStopTest, ContinuedInTheBackgroundItWaitsForTheForeground) {
  constexpr int Rounds = 40;
  StartAsJob();
  LeaveAPassUnfinished();
  std::int32_t bank = OutsideBank;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bank = OutsideBank + 1 + round;
    Scribble(fields::CoinsInBank.Offset, editor::testing::LittleEndian(bank, 4));
    const auto written = std::chrono::steady_clock::now();
    const auto later = std::chrono::microseconds(round % 10 * 20);
    while (std::chrono::steady_clock::now() - written < later) {
    }
    ASSERT_EQ(::kill(JobPid(), SIGTSTP), 0);
    ASSERT_TRUE(WaitStopped());
    ASSERT_TRUE(Session().WaitSettled(30ms));
    ASSERT_TRUE(ContinuedInTheBackgroundSendsNothing());
    ASSERT_TRUE(MoveTerminal(true));
    ASSERT_TRUE(ContinueInTheForeground(bank));
  }
  ASSERT_EQ(::kill(JobPid(), SIGTSTP), 0);
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(Session().WaitSettled(30ms));
  ASSERT_TRUE(TerminalGivenBack());
  ASSERT_TRUE(ContinuedInTheBackgroundSendsNothing());
  ASSERT_TRUE(MoveTerminal(true));
  ContinueAndFinish(bank);
}

// A frame the terminal does not take (its output stopped, a stalled link)
// waits in its write when the stop comes; continued in the background, the
// editor does not take that write up again there: the frame reaches the
// terminal only once the editor has it again.
TEST_F(JobStopTest, AFrameHeldUpWhenTheStopCameStaysUnsentInTheBackground) {
  constexpr std::int32_t Held = OutsideBank + 1;
  StartAsJob();
  LeaveAPassUnfinished();
  ASSERT_TRUE(StoppedWithAFrameHeldUp(Held));
  ASSERT_TRUE(ContinuedInTheBackgroundSendsNothing());
  ASSERT_TRUE(MoveTerminal(true));
  ContinueAndFinish(Held);
}

// A shell's kill of the stopped job (SIGTERM, then SIGCONT) ends it by that
// signal in the background too, the held-up frame still unsent: the editor
// does not stop again to wait for the terminal with an ending signal waiting.
TEST_F(JobStopTest, KilledWhileStoppedInTheBackgroundItEndsByTheSignal) {
  StartAsJob();
  LeaveAPassUnfinished();
  ASSERT_TRUE(StoppedWithAFrameHeldUp(OutsideBank + 1));
  ASSERT_TRUE(MoveTerminal(false));
  Session().ResetReceived();
  ASSERT_EQ(::kill(JobPid(), SIGTERM), 0);
  ASSERT_EQ(::kill(JobPid(), SIGCONT), 0);
  ASSERT_TRUE(EndsBySignal(SIGTERM));
  EXPECT_EQ(Session().Received(), "");
  EXPECT_EQ(FileBytes(), WithInteger(CompletedPassOnly(), 0, fields::CoinsInBank, OutsideBank + 1));
}

// Ctrl-Z and Ctrl-\ typed are keys, ignored in the line like any control
// key: the editor neither stops nor quits (run as a job, where the suspend
// character would really stop it).
TEST_F(ReliabilityTest, SuspendAndQuitKeysNeverStopTheEditor) {
  WriteFile(SampleFile(2));
  StartAsJob();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Session().Send("\x1a"));
  ASSERT_TRUE(
      Passes("2\r4\x1a\x1c"
             "2\r",
             0));
  Session().Pump(200ms);
  EXPECT_NE(ProcessState(JobPid()), 'T');
  EXPECT_TRUE(InRawMode());
  ASSERT_TRUE(
      Session().Send("\x1a"
                     "0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), WithInteger(SampleFile(2), 0, fields::CoinsOnHand, 42));
}

// A resize paints the whole screen again (at the size the run started with),
// over whatever else was drawn on the terminal.
TEST_F(ReliabilityTest, ResizeRedrawsTheWholeScreen) {
  WriteFile(SampleFile(2));
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  Session().FeedEmulator("\x1b[5;1Hscribbled over\x1b[22;10Hand here");
  Session().Resize(100, 30);
  const std::string expected = ScreenOf(PlayerScreenTexts(0, SampleMiner(0)), 30);
  ASSERT_TRUE(Session().WaitUntil([&] { return Session().ScreenText() == expected; }, EndsAtOnce,
                                  "the whole player screen again"));
  ASSERT_TRUE(Passes("]\r", 1));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), SampleFile(2));
}

}  // namespace
}  // namespace reliability
