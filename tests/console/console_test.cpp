#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fake_host.h"
#include "support/case_name.h"

namespace console {
namespace {

using testing_support::ExitCalled;
using testing_support::FakeHost;
using Log = std::vector<std::string>;

std::string Row(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.Columns(); ++column) {
    text.push_back(static_cast<char>(screen.At(column, row).Char));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The exit status the console ended with; -1 (and a failure) if it did not.
int ExitStatus(const std::function<void()>& run) {
  try {
    run();
  } catch (const ExitCalled& exit) {
    return exit.Status;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

std::string ReportAt(std::uint16_t code, unsigned line) {
  // The test file is not one of the program's sources: file number 0.
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03u at 0000:%04X.\r\n", code & 0xFFu, line);
  return report;
}

class ConsoleTest : public testing::Test {
 protected:
  FakeHost host_;
  Console console_{host_};
  const Screen& Model() const { return console_.ScreenModel(); }

  // A stop at CheckIo: the status, and the report the stop there gives.
  struct CheckIoStop {
    int Status;
    std::string Report;
  };
  CheckIoStop StopAtCheckIo() {
    const unsigned line = __LINE__ + 1;
    const int status = ExitStatus([&] { console_.CheckIo(); });
    return {status, ReportAt(static_cast<std::uint16_t>(status), line)};
  }
};

TEST_F(ConsoleTest, StartsWithTheHostSizeAndLightGrey) {
  FakeHost host(40, 50);
  Console console(host);
  EXPECT_EQ(console.ScreenModel().Columns(), 40);
  EXPECT_EQ(console.ScreenModel().Rows(), 50);
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_TRUE(host.Log.empty()) << "nothing is drawn before the program waits";
}

// --- Writes and readers while a failure is pending -------------------------

TEST_F(ConsoleTest, WritesDoNothingWhileAFailureIsPending) {
  console_.WriteText("ab");
  console_.Failure().Record(codes::DiskRead);
  host_.BreakFlag = true;  // not even the break is noticed by a write that does nothing
  console_.WriteText("xyz");
  console_.WriteNumber(-12);
  console_.WriteChar('!');
  console_.EndLine();
  console_.FlushOutput();
  EXPECT_EQ(Row(Model(), 1), "ab");
  EXPECT_EQ(Model().CursorColumn(), 3);
  EXPECT_EQ(Model().CursorRow(), 1);
  EXPECT_TRUE(host_.Log.empty());
}

TEST_F(ConsoleTest, PositioningAndColourStillActWhileAFailureIsPending) {
  console_.WriteText("ab");
  console_.Failure().Record(codes::DiskRead);
  console_.SetTextColor(14);
  console_.MoveCursor(5, 6);
  EXPECT_EQ(console_.TextAttribute(), 0x0E);
  EXPECT_EQ(Model().CursorColumn(), 5);
  console_.ClearScreen();
  EXPECT_EQ(Row(Model(), 1), "");
  EXPECT_EQ(Model().At(1, 1).Attribute, 0x0E);
}

TEST_F(ConsoleTest, ReadersConsumeNothingWhileAFailureIsPending) {
  host_.Type("1abc\r42\r");
  EXPECT_EQ(console_.ReadChar(), '1');
  console_.Failure().Record(codes::FileNotFound);
  EXPECT_EQ(console_.ReadChar(), 26);
  console_.SkipLine();
  EXPECT_EQ(console_.ReadNumber(), 0);
  EXPECT_EQ(console_.ReadText(10), "");
  EXPECT_EQ(console_.Failure().Code, codes::FileNotFound) << "the first failure is kept";
  EXPECT_EQ(host_.Keys.size(), 3u) << "no further key taken";

  console_.Failure().Clear();
  EXPECT_EQ(console_.ReadText(10), "abc") << "the buffer was left where it was";
}

TEST_F(ConsoleTest, InvalidNumberSetsTheFailureAndGivesZero) {
  host_.Type("12abc\r7\r");
  EXPECT_EQ(console_.ReadNumber(), 0);
  EXPECT_EQ(console_.Failure().Code, codes::InvalidNumber);
  EXPECT_EQ(host_.Keys.size(), 2u);
}

TEST_F(ConsoleTest, LineInputEchoesThroughTheHost) {
  console_.WriteText("Choice: ");
  console_.FlushOutput();
  host_.Type("1abc\r");
  EXPECT_EQ(console_.ReadChar(), '1');
  console_.SkipLine();
  ASSERT_TRUE(host_.Presented);
  EXPECT_EQ(Row(*host_.Presented, 1), "Choice: 1abc") << "presented before the Enter";
  EXPECT_EQ(Row(Model(), 1), "Choice: 1abc");
  EXPECT_EQ(Model().CursorRow(), 2);
}

// Line input passes over keys with no character, echoing nothing and not
// taking the message that stands until a key; a screen with keys of its own
// gets them, the watch run meanwhile and the message taken by the first.
TEST_F(ConsoleTest, ExtendedKeysReachReadKeyAndNotLineInput) {
  int taken = 0;
  console_.WhenKeyTaken([&](Screen&) { ++taken; });
  host_.Keys.push_back({KeyEvent::Kind::Extended, 72});
  host_.Type("a");
  host_.Keys.push_back({KeyEvent::Kind::Extended, 80});
  host_.Type("\r");
  EXPECT_EQ(console_.ReadChar(), 'a');
  EXPECT_EQ(taken, 1);
  console_.SkipLine();
  EXPECT_EQ(Row(Model(), 1), "a");

  int woken = 0;
  console_.SetWatcher(WaitWatch{-1, 100, 0}, [&](Screen&) { ++woken; });
  console_.WhenKeyTaken([&](Screen&) { ++taken; });
  host_.Queue(KeyEvent::Kind::Watch);
  host_.Keys.push_back({KeyEvent::Kind::Extended, 73});
  host_.Type("x");
  const KeyEvent first = console_.ReadKey();
  EXPECT_EQ(first.What, KeyEvent::Kind::Extended);
  EXPECT_EQ(first.Code, 73);
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(taken, 2);
  const KeyEvent second = console_.ReadKey();
  EXPECT_EQ(second.What, KeyEvent::Kind::Key);
  EXPECT_EQ(second.Code, 'x');
  EXPECT_EQ(Row(Model(), 2), "") << "nothing echoed";
}

// --- Run-time stop -----------------------------------------------------------

TEST_F(ConsoleTest, CheckIoWithoutFailureGoesOn) {
  console_.CheckIo();
  EXPECT_TRUE(host_.Log.empty());
}

TEST_F(ConsoleTest, CheckIoStopsWithThePendingCode) {
  console_.WriteText("partial");
  host_.Type("x\r");
  console_.Failure().Record(codes::FileNotFound);
  const CheckIoStop stop = StopAtCheckIo();
  EXPECT_EQ(stop.Status, 2);
  EXPECT_EQ(host_.StandardOutput, stop.Report);
  EXPECT_EQ(host_.Log, (Log{"present", "restore", "stdout", "exit 2"}));
  ASSERT_TRUE(host_.Presented);
  EXPECT_EQ(Row(*host_.Presented, 1), "partial") << "pending output drawn before the stop";
  EXPECT_EQ(host_.Keys.size(), 2u);
}

// The note goes to standard error behind the report, which is unchanged;
// it hears the host's error behind the pending code, and none behind a stop
// of another code.
TEST_F(ConsoleTest, StopTellsItsNoteBehindTheReport) {
  std::vector<std::string> heard;
  console_.SetStopNote([&](std::uint16_t code, int hostError, std::string_view why) {
    heard.push_back(std::to_string(code) + "/" + std::to_string(hostError) + "/" +
                    std::string(why));
    return std::string("playeredit: words\n");
  });
  console_.Failure().Record(codes::AccessDenied, 13, "a file of user mallory");
  const CheckIoStop stop = StopAtCheckIo();
  EXPECT_EQ(stop.Status, 5);
  EXPECT_EQ(host_.StandardOutput, stop.Report);
  EXPECT_EQ(host_.StandardError, "playeredit: words\n");
  EXPECT_EQ(host_.Log, (Log{"present", "restore", "stdout", "stderr", "exit 5"}));
  EXPECT_EQ(ExitStatus([&] { console_.StopRun(codes::TerminalLost); }), codes::TerminalLost);
  EXPECT_EQ(heard, (std::vector<std::string>{"5/13/a file of user mallory", "155/0/"}));
}

TEST_F(ConsoleTest, CheckIoStopsAfterAnInvalidNumber) {
  host_.Type("$-1\r");
  console_.ReadNumber();
  const CheckIoStop stop = StopAtCheckIo();
  EXPECT_EQ(stop.Status, 106);
  EXPECT_EQ(host_.StandardOutput, stop.Report);
}

struct RangeCase {
  std::int32_t Value;
  bool Stops;
  friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.Value; }
};

class CheckRangeOn : public ConsoleTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(CheckRangeOn, StopsOutside16Bits) {
  const RangeCase& c = GetParam();
  if (!c.Stops) {
    console_.CheckRange(c.Value, -32768, 32767);
    EXPECT_TRUE(host_.Log.empty());
    return;
  }
  unsigned line = 0;
  const auto stop = [&] {
    line = __LINE__ + 1;
    console_.CheckRange(c.Value, -32768, 32767);
  };
  EXPECT_EQ(ExitStatus(stop), 201);
  EXPECT_EQ(host_.StandardOutput, ReportAt(201, line));
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckRangeOn,
                         testing::Values(RangeCase{0, false}, RangeCase{-32768, false},
                                         RangeCase{32767, false}, RangeCase{-32769, true},
                                         RangeCase{32768, true},
                                         RangeCase{std::numeric_limits<std::int32_t>::min(), true},
                                         RangeCase{std::numeric_limits<std::int32_t>::max(), true}),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                           return "Value" + testsupport::SpelledName(info.param.Value);
                         });

struct StopCase {
  const char* Name;
  std::uint16_t Code;
  int Status;
  std::string ReportStart;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }
};

class StopRunWith : public ConsoleTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopRunWith, ReportsAndExits) {
  const StopCase& c = GetParam();
  unsigned line = 0;
  const auto stop = [&] {
    line = __LINE__ + 1;
    console_.StopRun(c.Code);
  };
  EXPECT_EQ(ExitStatus(stop), c.Status);
  EXPECT_EQ(host_.StandardOutput.substr(0, c.ReportStart.size()), c.ReportStart);
  EXPECT_EQ(host_.StandardOutput, ReportAt(c.Code, line));
  EXPECT_EQ(host_.Log, (Log{"present", "restore", "stdout", "exit " + std::to_string(c.Status)}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopRunWith,
    testing::Values(StopCase{"Code106", 106, 106, "Runtime error 106 at "},
                    StopCase{"Code2", 2, 2, "Runtime error 002 at "},
                    StopCase{"Code155", 155, 155, "Runtime error 155 at "},
                    // Only the low 8 bits are the status and the code told.
                    StopCase{"CodeAbove255", 0x165, 0x65, "Runtime error 101 at "}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.Name); });

TEST_F(ConsoleTest, LostTerminalDuringLineInputStops) {
  host_.Type("12");
  host_.Queue(KeyEvent::Kind::TerminalLost);
  EXPECT_EQ(ExitStatus([&] { console_.ReadNumber(); }), codes::TerminalLost);
  EXPECT_EQ(host_.StandardOutput.substr(0, 21), "Runtime error 155 at ");
  EXPECT_EQ(host_.StandardOutput.substr(host_.StandardOutput.size() - 3), ".\r\n");
  EXPECT_EQ(host_.Log.back(), "exit 155");
}

TEST_F(ConsoleTest, NormalEndRestoresAndReportsNothing) {
  console_.WriteText("bye");
  EXPECT_EQ(ExitStatus([&] { console_.NormalEnd(); }), 0);
  EXPECT_EQ(host_.Log, (Log{"present", "restore", "exit 0"}));
  EXPECT_EQ(host_.StandardOutput, "");
  ASSERT_TRUE(host_.Presented);
  EXPECT_EQ(Row(*host_.Presented, 1), "bye");
}

// --- The break key -----------------------------------------------------------

struct BreakCase {
  const char* Name;
  std::function<void(Console&, FakeHost&)> Run;
  std::string Row1;  // the screen after the break
  std::string Row2;
  friend void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.Name; }
};

class BreakAt : public ConsoleTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakAt, EchoesCaretCAndEndsWith255) {
  const BreakCase& c = GetParam();
  host_.Type("queued");
  EXPECT_EQ(ExitStatus([&] { c.Run(console_, host_); }), 255);
  EXPECT_TRUE(host_.Keys.empty()) << "queued keys are dropped";
  EXPECT_EQ(host_.StandardOutput, "") << "no report after a break";
  ASSERT_GE(host_.Log.size(), 4u);
  EXPECT_EQ(Log(host_.Log.end() - 4, host_.Log.end()),
            (Log{"drop", "present", "restore", "exit 255"}));
  ASSERT_TRUE(host_.Presented);
  EXPECT_EQ(Row(*host_.Presented, 1), c.Row1);
  EXPECT_EQ(Row(*host_.Presented, 2), c.Row2);
  EXPECT_EQ(host_.Presented->CursorColumn(), 1) << "the ^C is followed by CR LF";
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakAt,
                         testing::Values(BreakCase{"FlushOutput",
                                                   [](Console& console, FakeHost& host) {
                                                     console.WriteText("Choice: ");
                                                     host.BreakFlag = true;
                                                     console.FlushOutput();
                                                   },
                                                   "Choice: ^C", ""},
                                         BreakCase{"EndLine",
                                                   [](Console& console, FakeHost& host) {
                                                     console.WriteText("abc");
                                                     host.BreakFlag = true;
                                                     console.EndLine();
                                                   },
                                                   "abc", "^C"},
                                         BreakCase{"KeyRead",
                                                   [](Console& console, FakeHost& host) {
                                                     host.Keys.clear();
                                                     host.Type("12");
                                                     host.Queue(KeyEvent::Kind::Break);
                                                     host.Type("34\r");
                                                     console.ReadNumber();
                                                   },
                                                   "12^C", ""},
                                         BreakCase{"Rest",
                                                   [](Console& console, FakeHost& host) {
                                                     console.WriteText("Waiting");
                                                     host.BreakFlag = true;
                                                     console.Rest(20);
                                                   },
                                                   "Waiting^C", ""},
                                         BreakCase{"PendingBeforeKeyRead",
                                                   [](Console& console, FakeHost& host) {
                                                     host.BreakFlag = true;
                                                     console.ReadChar();
                                                   },
                                                   "^C", ""}),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST_F(ConsoleTest, BreakIsNotNoticedByPositioningColourOrPause) {
  host_.BreakFlag = true;
  console_.ClearScreen();
  console_.MoveCursor(3, 3);
  console_.SetTextColor(2);
  console_.Pause(10);
  EXPECT_EQ(host_.Log, (Log{"present", "sleep 10"}));
  EXPECT_EQ(ExitStatus([&] { console_.FlushOutput(); }), 255);
  EXPECT_EQ(Row(*host_.Presented, 3), "  ^C");
}

// --- Pause -------------------------------------------------------------------

struct PauseCase {
  const char* Name;
  int Milliseconds;
  Log Expected;
  friend void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.Name; }
};

class PauseFor : public ConsoleTest, public testing::WithParamInterface<PauseCase> {};

TEST_P(PauseFor, PresentsFirstAndTakesNoKeys) {
  console_.WriteText("Loading");
  host_.Type("1\r");
  console_.Pause(GetParam().Milliseconds);
  EXPECT_EQ(host_.Log, GetParam().Expected);
  ASSERT_TRUE(host_.Presented);
  EXPECT_EQ(Row(*host_.Presented, 1), "Loading");
  EXPECT_EQ(host_.Keys.size(), 2u);
  EXPECT_EQ(console_.ReadChar(), '1') << "keys typed during the pause start the next line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseFor,
    testing::Values(PauseCase{"NoTime", 0, {"present"}},
                    PauseCase{"ThreeSeconds", 3000, {"present", "sleep 3000"}}),
    [](const testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.Name); });

// --- Rest and the watcher -----------------------------------------------------

TEST_F(ConsoleTest, RestPresentsAndTakesNoKeys) {
  console_.WriteText("Waiting");
  host_.Type("1\r");
  console_.Rest(20);
  EXPECT_EQ(host_.Log, (Log{"present", "rest 20"}));
  EXPECT_EQ(Row(*host_.Presented, 1), "Waiting");
  EXPECT_EQ(console_.ReadChar(), '1') << "keys typed during the rest start the next line";
}

TEST_F(ConsoleTest, TerminalLostDuringARestStopsWith155) {
  host_.RestEnds = RestEnd::TerminalLost;
  EXPECT_EQ(ExitStatus([&] { console_.Rest(20); }), 155);
  EXPECT_EQ(host_.StandardOutput.substr(0, 18), "Runtime error 155 ");
}

// Between two keys of a line the watcher runs as often as the watch fires,
// changing the screen in place; the line goes on as typed. Without a
// watcher the host's watch events are passed over.
// What runs when a key is taken runs once, at the first key (not at a
// watch's wake), before the key is echoed.
TEST_F(ConsoleTest, WhatWaitsForTheNextKeyRunsOnceBeforeItActs) {
  console_.SetWatcher({7, 0}, [](Screen&) {});
  int taken = 0;
  console_.MoveCursor(1, 3);
  console_.WhenKeyTaken([&](Screen& screen) {
    ++taken;
    EXPECT_EQ(Row(screen, 3), "") << "the key acted first";
    screen.Put(1, 5, Cell{'T', 0x0E});
  });
  host_.Queue(KeyEvent::Kind::Watch);
  host_.Type("12\r");
  EXPECT_EQ(console_.ReadNumber(), 12);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(Row(Model(), 5), "T");
  host_.Type("3\r");
  EXPECT_EQ(console_.ReadNumber(), 3);
  EXPECT_EQ(taken, 1);
}

TEST_F(ConsoleTest, WatcherRunsWhenTheWatchFiresAndTheLineGoesOn) {
  int woken = 0;
  console_.SetWatcher({7, 500}, [&](Screen& screen) {
    ++woken;
    screen.Put(1, 1, Cell{'W', 0x0E});
  });
  EXPECT_EQ(host_.Watched.Fd, 7);
  EXPECT_EQ(host_.Watched.PeriodMilliseconds, 500);
  console_.MoveCursor(1, 3);
  host_.Type("1");
  host_.Queue(KeyEvent::Kind::Watch);
  host_.Queue(KeyEvent::Kind::Watch);
  host_.Type("2\r");
  EXPECT_EQ(console_.ReadNumber(), 12);
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(Row(Model(), 1), "W");
  EXPECT_EQ(Row(Model(), 3), "12");
  EXPECT_EQ(Model().CursorRow(), 4) << "the Enter echo, where the line left it";

  console_.SetWatcher({7, 500}, nullptr);
  EXPECT_EQ(host_.Watched.Fd, -1);
  EXPECT_EQ(host_.Watched.PeriodMilliseconds, 0);
  host_.Queue(KeyEvent::Kind::Watch);
  host_.Type("5\r");
  EXPECT_EQ(console_.ReadNumber(), 5);
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace console
