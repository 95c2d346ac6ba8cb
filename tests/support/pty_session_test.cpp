/*
 * Checks the pseudo-terminal harness by running small shell scripts in it and comparing what the
 * emulator, the pipes and the process status show. A typical test builds its options through
 * Shell, constructs a PtySession, waits for a text, a condition or the program's end, and then
 * compares. Scripts write to /dev/tty to reach the screen and to standard output or error to reach
 * the captured text. Where a test needs a state to hold still, its script blocks on a read or a
 * sleep, and the test waits for a marker on the screen before it acts. The last tests cover
 * RunWithoutTerminal, which gives the program no terminal at all.
 */
#include "support/pty_session.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/scratch_dir.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// The shell is named by its full path because Program is not looked up in PATH. The script passes
// through two readers: C++ turns \\033 into \033, and the shell's printf turns that into the ESC
// byte. The exit status of the script is the program's.
LaunchOptions Shell(const std::string& script) {
  LaunchOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {"-c", script};
  return options;
}

// As many bytes of `text` as `expected` has, for comparing the start of a row.
std::string StartOf(const std::string& text, const std::string& expected) {
  // The length is counted in bytes, not cells: "═" and "☺" take three bytes each and "é" two, so a
  // prefix of 13 cells can be 18 bytes long. A `text` shorter than `expected` is returned whole,
  // and the comparison then fails instead of throwing.
  return text.substr(0, expected.size());
}

TEST(PtySessionScreen, CellsCarryGlyphColoursAndAttributes) {
  PtySession session(
      Shell("printf '\\033[31;44mA\\033[0m\\033[92;5mB\\033[0m\\033[1;7mC\\033[0mD"
            "\\033[97;100mE\\033[0m═☺é\\033[4;3mU\\033[0m' >/dev/tty"));
  ASSERT_TRUE(session.WaitExit());

  struct Expected {
    int Column;
    CellView Cell;
  };
  // The flags follow the order of CellView: blink, bold, reverse, underline, italic. SGR 31 and 44
  // give palette entries 1 and 4; the bright codes start at 8, so 92 gives 8 + 2 = 10, 97 gives 15
  // and 100 gives 8. Cell C is reversed, yet its two colours stay the default ones: Cell reports
  // the attribute and leaves the swap to CellColours. Column 10 was not written to.
  const std::vector<Expected> cases = {
      {1, {"A", 1, 4, false, false, false, false, false}},
      {2, {"B", 10, DefaultColor, true, false, false, false, false}},
      {3, {"C", DefaultColor, DefaultColor, false, true, true, false, false}},
      {4, {"D", DefaultColor, DefaultColor, false, false, false, false, false}},
      {5, {"E", 15, 8, false, false, false, false, false}},
      {6, {"═", DefaultColor, DefaultColor, false, false, false, false, false}},
      {7, {"☺", DefaultColor, DefaultColor, false, false, false, false, false}},
      {8, {"é", DefaultColor, DefaultColor, false, false, false, false, false}},
      {9, {"U", DefaultColor, DefaultColor, false, false, false, true, true}},
      {10, {" ", DefaultColor, DefaultColor, false, false, false, false, false}},
  };
  for (const Expected& expected : cases) {
    EXPECT_EQ(session.Cell(expected.Column, 1), expected.Cell) << "column " << expected.Column;
  }
  // RowText keeps the blanks of the row, so four of them follow the U. ScreenText drops them, so
  // the first line break comes right after the U and the second one ends the empty row 2.
  EXPECT_EQ(StartOf(session.RowText(1), "ABCDE═☺éU    "), "ABCDE═☺éU    ");
  EXPECT_EQ(StartOf(session.ScreenText(), "ABCDE═☺éU\n\n"), "ABCDE═☺éU\n\n");
}

// The theme sets the terminal's own colours; the palette's stay as they
// are, so a program that names black shows black on a light terminal too.
TEST(PtySessionScreen, TheThemeShowsTheTerminalsOwnColours) {
  struct Case {
    const char* Name;
    TerminalTheme Theme;
    Rgb OwnForeground;
    Rgb OwnBackground;
  };
  const Case cases[] = {
      {"dark", TerminalTheme::Dark, Rgb{240, 240, 240}, Black},
      {"light", TerminalTheme::Light, Black, White},
  };
  for (const Case& c : cases) {
    // Each cell tests one rule: A has the terminal's own colours, B names black on black, C is
    // reversed, D is bright white on red. The 0 that opens the later sequences clears what the
    // cell before had set. Nothing resets the colours after D, yet column 5 must keep the theme's
    // background because no character was written there.
    LaunchOptions options = Shell("printf 'A\\033[30;40mB\\033[0;7mC\\033[0;97;41mD' >/dev/tty");
    options.Theme = c.Theme;
    PtySession session(options);
    ASSERT_TRUE(session.WaitExit());
    const ShownColours own = session.CellColours(1, 1);
    EXPECT_EQ(own.Foreground, c.OwnForeground) << c.Name;
    EXPECT_EQ(own.Background, c.OwnBackground) << c.Name;
    EXPECT_EQ(session.CellColours(2, 1).Background, Black) << c.Name;
    // Reversed default colours trade places, so the background of C is the theme's own foreground:
    // 240, 240, 240 on the dark theme and black on the light one.
    EXPECT_EQ(session.CellColours(3, 1).Background, c.OwnForeground) << c.Name << ": reverse";
    EXPECT_EQ(session.CellColours(4, 1).Foreground, White) << c.Name;
    // The parentheses keep the commas inside Rgb{224, 0, 0} from being taken as separators of
    // macro arguments; braces alone do not do that.
    EXPECT_EQ(session.CellColours(4, 1).Background, (Rgb{224, 0, 0})) << c.Name;
    EXPECT_EQ(session.CellColours(5, 1).Background, c.OwnBackground) << c.Name << ": unwritten";
  }
}

TEST(PtySessionScreen, CursorPositionAndVisibility) {
  // Each read holds the program still, so the test can look at one state before the next is drawn.
  // The position sequence names the row first: 5;10 is row 5, column 10.
  PtySession session(
      Shell("printf '\\033[5;10H\\033[?25l' >/dev/tty; read x </dev/tty;"
            " printf '\\033[?25h\\033[2;3H' >/dev/tty; read x </dev/tty"));
  // The hide sequence is sent after the move, so once the cursor is hidden its position is already
  // in place.
  ASSERT_TRUE(session.WaitUntil([&] { return !session.CursorVisible(); }, DefaultTimeout,
                                "the cursor to be hidden"));
  EXPECT_EQ(session.CursorColumn(), 10);
  EXPECT_EQ(session.CursorRow(), 5);
  EXPECT_EQ(session.PropChanges(TermProp::CursorVisible), 1);

  ASSERT_TRUE(session.Send("\r"));
  // Here the cursor is shown before it is moved, and the echo of Enter has moved it too. Waiting
  // for visibility alone could end between the two sequences, so the row is part of the condition.
  ASSERT_TRUE(session.WaitUntil([&] { return session.CursorVisible() && session.CursorRow() == 2; },
                                DefaultTimeout, "the cursor to be shown at row 2"));
  EXPECT_EQ(session.CursorColumn(), 3);
  EXPECT_EQ(session.PropChanges(TermProp::CursorVisible), 2);
}

TEST(PtySessionScreen, ScrollingAndOutputLeftJustBeforeTheEnd) {
  // 200 lines of 50 digits; the terminal turns each LF into CR LF.
  PtySession session(
      Shell("i=0; while [ $i -lt 200 ]; do printf '%050d\\n' $i; i=$((i+1)); done >/dev/tty"));
  ASSERT_TRUE(session.WaitExit());
  // A line is 50 digits plus CR and LF, 52 bytes, which makes 10400 in all.
  EXPECT_EQ(session.BytesReceived(), 200u * 52u);
  // The first 24 line feeds only take the cursor from row 1 to row 25; the other 176 scroll a line
  // off each. That leaves the last line, number 199, on row 24 and the cursor at the start of the
  // empty row 25.
  EXPECT_EQ(session.ScrolledOffLines(), 200 - 24);
  EXPECT_EQ(session.RowText(24).substr(0, 51), std::string(47, '0') + "199 ");
  EXPECT_EQ(session.CursorRow(), 25);
  EXPECT_EQ(session.CursorColumn(), 1);
}

TEST(PtySessionOutput, StandardOutputAndErrorAreCapturedApartFromTheScreen) {
  PtySession session(Shell("printf screen >/dev/tty; printf report; printf oops >&2"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), "report");
  EXPECT_EQ(session.StandardErrorText(), "oops");
  EXPECT_EQ(session.RowText(1).substr(0, 7), "screen ");
  EXPECT_FALSE(session.ScreenContains("report"));
  EXPECT_FALSE(session.ScreenContains("oops"));
}

TEST(PtySessionOutput, ByteCounterCountsRawBytesAndResets) {
  // Echo is turned off first, because the Enter sent later would otherwise come back from the
  // terminal and be counted with the program's bytes.
  PtySession session(
      Shell("stty -echo </dev/tty; printf 'abc\\033[1mdef' >/dev/tty; read x </dev/tty;"
            " printf xyz >/dev/tty; read x </dev/tty"));
  ASSERT_TRUE(session.WaitForText("abcdef", 1));
  // Three letters, four bytes for ESC [ 1 m and three letters again make 10: the sequence counts
  // although it fills no cell.
  EXPECT_EQ(session.BytesReceived(), 10u);
  EXPECT_EQ(session.Received(), "abc\x1b[1mdef");

  // The program is blocked in its read at this point, so no output can fall between the check
  // above and the reset. The reset leaves the screen as it is: xyz is drawn after abcdef, while
  // Received holds xyz alone.
  session.ResetReceived();
  EXPECT_EQ(session.BytesReceived(), 0u);
  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(session.WaitForText("xyz", 1));
  EXPECT_EQ(session.Received(), "xyz");
  EXPECT_EQ(session.BytesReceived(), 3u);
}

TEST(PtySessionEmulator, FedBytesDrawButAreNotTheProgramsOutput) {
  // The sleep keeps the program alive while the test draws; the session's destructor ends it, so
  // the test does not last ten seconds.
  PtySession session(Shell("printf abc >/dev/tty; exec sleep 10"));
  ASSERT_TRUE(session.WaitForText("abc", 1));
  session.FeedEmulator("\x1b[2;1Hxyz");
  EXPECT_EQ(StartOf(session.RowText(2), "xyz "), "xyz ");
  EXPECT_EQ(session.Received(), "abc");
}

TEST(PtySessionEmulator, BellsAreCounted) {
  // The three BEL bytes take no cell, so a and b end up side by side.
  PtySession session(Shell("printf 'a\\007\\007b\\007' >/dev/tty"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.Bells(), 3);
  EXPECT_EQ(session.RowText(1).substr(0, 3), "ab ");
}

TEST(PtySessionEmulator, TitleAndIconNameChangesAreCounted) {
  struct Case {
    const char* Sequence;
    int Titles;
    int Icons;
    const char* Title;
    const char* Icon;
  };
  // OSC 2 sets the title, 1 the icon name and 0 both. The string may end with BEL or with ESC and
  // a backslash; the second row takes the latter form, its four backslashes shrinking to two in
  // C++ and to one in printf. The last row shows that a repeated title counts twice and the later
  // text stays.
  const std::vector<Case> cases = {
      {"\\033]2;hello\\007", 1, 0, "hello", ""},
      {"\\033]1;icon\\033\\\\", 0, 1, "", "icon"},
      {"\\033]0;both\\007", 1, 1, "both", "both"},
      {"\\033]2;one\\007\\033]2;two\\007", 2, 0, "two", ""},
  };
  for (const Case& c : cases) {
    PtySession session(Shell(std::string("printf '") + c.Sequence + "' >/dev/tty"));
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.PropChanges(TermProp::Title), c.Titles) << c.Sequence;
    EXPECT_EQ(session.PropChanges(TermProp::IconName), c.Icons) << c.Sequence;
    EXPECT_EQ(session.Title(), c.Title) << c.Sequence;
    EXPECT_EQ(session.IconName(), c.Icon) << c.Sequence;
    // The text of a title must be taken by the emulator and not drawn, so the row stays blank.
    EXPECT_EQ(session.RowText(1).substr(0, 5), "     ") << c.Sequence;
  }
}

TEST(PtySessionEmulator, OtherPropertiesAndUnknownSequencesAreCounted) {
  // The sequences switch to the alternate screen, turn mouse reports on and end with CSI 5 y,
  // which the emulator does not know. The first two must be counted as properties and only the
  // third as unrecognised.
  PtySession session(Shell("printf '\\033[?1049h\\033[?1000h\\033[5y' >/dev/tty"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.PropChanges(TermProp::AltScreen), 1);
  EXPECT_EQ(session.PropChanges(TermProp::Mouse), 1);
  EXPECT_EQ(session.UnrecognisedSequences(), 1);
}

// A terminal of one byte a character: 0xA0-0xFF are Latin-1 letters and
// signs, one cell each, and 0x80-0x9F control codes it acts on: 0x9B starts
// a sequence (CSI), 0x9D a title (OSC) that 0x9C ends (ST), 0x9B c asks
// for an answer.
TEST(PtySessionEmulator, ALatin1TerminalShowsItsLettersAndActsOnItsControlCodes) {
  // The bytes are written as octal escapes of exactly three digits, so \2332 is the byte 0x9B
  // followed by the character 2. \351, \275, \243 and \377 are 0xE9, 0xBD, 0xA3 and 0xFF.
  LaunchOptions options =
      Shell("printf 'Ren\\351 \\275\\243\\377|\\2332;3Hx\\2350;t\\234\\233c' >/dev/tty");
  options.Characters = TerminalCharacters::Latin1;
  PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(StartOf(session.RowText(1), "Ren\u00E9 \u00BD\u00A3\u00FF| "),
            "Ren\u00E9 \u00BD\u00A3\u00FF| ");
  EXPECT_EQ(session.Cell(3, 2).Glyph, "x");
  EXPECT_EQ(session.Title(), "t");
  EXPECT_FALSE(session.Replies().empty());
  // Nine bytes up to the bar, five for the move, one for x, five for the title and two for the
  // query make 22. Received keeps the single bytes of the program, while RowText and Cell give
  // their glyphs in UTF-8.
  EXPECT_EQ(session.Received().size(), 22u);  // the bytes as sent

  // What the test draws goes through the same terminal.
  session.FeedEmulator(
      "\xE9\x9B"
      "5;1H\xFC");
  // The fed bytes move to row 5, column 1 and draw 0xFC there. Their literal is split after \x9B
  // because a hex escape takes every hex digit that follows, and the 5 would become part of it.
  EXPECT_EQ(session.Cell(1, 5).Glyph, "\u00FC");
}

TEST(PtySessionEmulator, PlainTextCountsNothing) {
  PtySession session(Shell("printf 'plain text\\r\\nsecond line' >/dev/tty"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.Bells(), 0);
  EXPECT_EQ(session.UnrecognisedSequences(), 0);
  EXPECT_EQ(session.Replies(), "");
  // The loop needs the values of TermProp to run from 0 to TermPropCount - 1 without gaps. It also
  // shows that the state the emulator starts in is not counted as a change.
  for (int prop = 0; prop < TermPropCount; ++prop) {
    EXPECT_EQ(session.PropChanges(static_cast<TermProp>(prop)), 0) << "property " << prop;
  }
}

// The child puts its terminal into raw mode so that whatever reaches its
// input queue can be counted there.
constexpr const char* QueryingChild =
    "stty raw -echo </dev/tty; printf '\\033[2;3H\\033[6n' >/dev/tty; exec sleep 10";

TEST(PtySessionEmulator, AnswersToQueriesAreCountedAndNotSentBack) {
  PtySession session(Shell(QueryingChild));
  ASSERT_TRUE(session.WaitUntil([&] { return !session.Replies().empty(); }, DefaultTimeout,
                                "a cursor position report"));
  EXPECT_EQ(session.Replies(), "\x1b[2;3R");
  // An answer sent back by mistake would need a moment to reach the queue, so time is allowed
  // before the queue is found empty.
  session.Pump(100ms);
  EXPECT_EQ(session.KeysQueued(), 0);

  // Typed keys do arrive in that queue (a moment after they are sent).
  ASSERT_TRUE(session.Send("ab"));
  EXPECT_TRUE(session.WaitUntil([&] { return session.KeysQueued() == 2; }, DefaultTimeout,
                                "two keys queued"));
}

TEST(PtySessionEmulator, AnswersAreSentBackWhenAsked) {
  PtySession session(Shell(QueryingChild));
  // This is in time although the program is already running: output is read only while the session
  // pumps, so the query cannot be answered before the wait below.
  session.ForwardReplies(true);
  ASSERT_TRUE(session.WaitUntil([&] { return !session.Replies().empty(); }, DefaultTimeout,
                                "a cursor position report"));
  // The report is ESC [ 2 ; 3 R, six bytes.
  EXPECT_TRUE(session.WaitUntil([&] { return session.KeysQueued() == 6; }, DefaultTimeout,
                                "the report in the program's input queue"));
}

TEST(PtySessionKeys, KeysReachTheProgramThroughItsTerminal) {
  PtySession session(Shell("read line </dev/tty; printf 'got:%s' \"$line\""));
  // There is no need to wait for the read to start: the terminal keeps the keys until the program
  // asks for them. In cooked mode the CR arrives as a newline, which completes the line.
  ASSERT_TRUE(session.Send("abc\r"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), "got:abc");
  // The terminal's own echo, in its default cooked mode.
  EXPECT_EQ(session.RowText(1).substr(0, 4), "abc ");
}

TEST(PtySessionKeys, MoreKeysThanTheInputQueueHoldsAllArrive) {
  PtySession session(
      Shell("stty raw -echo </dev/tty; printf ready >/dev/tty;"
            " head -c 20000 </dev/tty | wc -c; printf done >/dev/tty"));
  // The marker tells that raw mode is on. In cooked mode 20000 keys without a newline would not
  // make a line, and head would get nothing to read.
  ASSERT_TRUE(session.WaitForText("ready"));
  ASSERT_TRUE(session.Send(std::string(20000, 'k')));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), "20000\n");
}

// A key just written is still in the terminal driver's buffer for a moment;
// the count must hold it already, or a wait for the program to have read
// every key ends before the program has seen one. Each round is a fresh
// terminal whose program reads nothing.
TEST(PtySessionKeys, AKeyJustSentIsCountedAtOnce) {
  for (int round = 0; round < 50; ++round) {
    PtySession session(Shell("stty raw -echo </dev/tty; printf ready >/dev/tty; exec sleep 60"));
    ASSERT_TRUE(session.WaitForText("ready"));
    ASSERT_TRUE(session.Send("k"));
    // The count is compared right after Send, with no wait in between, as a wait would hide the
    // delay this test is about. ASSERT ends the test at the first round that fails.
    ASSERT_EQ(session.KeysQueued(), 1) << "round " << round;
  }
}

TEST(PtySessionKeys, CtrlCIsTheInterruptOfTheControllingTerminal) {
  PtySession session(Shell("exec sleep 10"));
  // No marker is needed first: the terminal driver turns the byte into SIGINT by itself, whether
  // or not the program reads the terminal. The driver also echoes the key as ^C.
  ASSERT_TRUE(session.Send("\x03"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.Status(), (ExitStatus{false, 0, SIGINT}));
  EXPECT_TRUE(session.ScreenContains("^C"));
}

// In application mode (ESC =, as a program run before may leave it) the
// keypad sends ESC O and a letter; otherwise its characters.
TEST(PtySessionKeys, KeypadKeysFollowTheEmulatorsKeypadMode) {
  // Runs one program that reads exactly `count` bytes and prints them in hex. A count above what
  // the keys produce would leave head waiting until WaitExit times out. The checks inside are
  // EXPECT and not ASSERT because ASSERT can only be used in a function that returns void.
  const auto typed = [](bool application, std::string_view keys, int count) {
    PtySession session(Shell("stty raw -echo </dev/tty; printf ready >/dev/tty; head -c " +
                             std::to_string(count) + " </dev/tty | od -An -tx1"));
    if (application) session.FeedEmulator("\x1b=");
    EXPECT_TRUE(session.WaitForText("ready"));
    EXPECT_TRUE(session.SendKeypad(keys));
    EXPECT_TRUE(session.WaitExit());
    return session.StandardOutputText();
  };
  // In application mode 1 is sent as ESC O q and Enter as ESC O M, so two keys make six bytes. In
  // the other mode each key is its own single byte.
  EXPECT_EQ(typed(true, "1\r", 6), " 1b 4f 71 1b 4f 4d\n");
  EXPECT_EQ(typed(false, "1-=+.", 5), " 31 2d 3d 2b 2e\n");
  PtySession session(Shell("exec sleep 10"));
  // The macro wants exactly one failure, the one SendKeypad records itself, with this text in it.
  // The inner EXPECT_FALSE must therefore hold: if SendKeypad returned true, a second failure
  // would break the check.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(session.SendKeypad("a")), "the keypad has no key");
}

TEST(PtySessionProcess, ExitStatusIsACodeOrASignal) {
  struct Case {
    const char* Script;
    ExitStatus Status;
  };
  // The status fields are Exited, Code and Signal in that order. 255 is the largest code an exit
  // status can carry; a shell that ends itself by a signal must be told apart from one that exits.
  const std::vector<Case> cases = {
      {"exit 0", {true, 0, 0}},
      {"exit 3", {true, 3, 0}},
      {"exit 255", {true, 255, 0}},
      {"kill -TERM $$", {false, 0, SIGTERM}},
  };
  for (const Case& c : cases) {
    PtySession session(Shell(c.Script));
    ASSERT_TRUE(session.WaitExit()) << c.Script;
    EXPECT_FALSE(session.Running());
    EXPECT_EQ(session.Status(), c.Status) << c.Script;
  }
}

TEST(PtySessionProcess, SignalsReachTheProgram) {
  PtySession session(Shell("exec sleep 10"));
  EXPECT_TRUE(session.Running());
  EXPECT_FALSE(session.Status().has_value());
  // The default action of SIGUSR1 is to end the process, so the outcome is the same whether the
  // shell has already become sleep or not.
  session.SendSignal(SIGUSR1);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsSignal(SIGUSR1));
}

TEST(PtySessionProcess, ResizeChangesTerminalAndEmulatorAndSignalsTheProgram) {
  // A shell runs a trap only after the command in the foreground has ended, so the loop sleeps in
  // short steps and the new size is printed soon after the signal.
  PtySession session(
      Shell("trap 'stty size </dev/tty' WINCH; stty size </dev/tty; printf ready >/dev/tty;"
            " while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.WaitForText("ready"));
  EXPECT_EQ(session.StandardOutputText(), "25 80\n");
  EXPECT_EQ(session.Columns(), 80);
  EXPECT_EQ(session.Rows(), 25);

  session.Resize(100, 30);
  EXPECT_EQ(session.Columns(), 100);
  EXPECT_EQ(session.Rows(), 30);
  // stty prints rows before columns, while Resize takes columns first: Resize(100, 30) appears as
  // "30 100". The trap runs some time after Resize returns, hence the wait.
  ASSERT_TRUE(session.WaitUntil([&] { return session.StandardOutputText() == "25 80\n30 100\n"; },
                                DefaultTimeout, "the program to see the new size"));
  EXPECT_EQ(session.Cell(100, 30).Glyph, " ");
}

// The shell leads the session of its terminal: a hangup ends it by SIGHUP.
TEST(PtySessionProcess, HangUpEndsTheSessionLeaderBySighup) {
  PtySession session(Shell("printf ready >/dev/tty; while :; do sleep 0.05; done"));
  ASSERT_TRUE(session.WaitForText("ready"));
  session.HangUp();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsSignal(SIGHUP)) << *session.Status();
}

// As under nohup: a non-interactive shell cannot take back a signal ignored
// on its entry, so the hangup it sends itself does nothing.
TEST(PtySessionProcess, SignalsCanBeIgnoredFromTheStart) {
  LaunchOptions options = Shell("kill -HUP $$; kill -USR1 $$; echo alive");
  options.IgnoredSignals = {SIGHUP, SIGUSR1};
  PtySession ignoring(options);
  ASSERT_TRUE(ignoring.WaitExit());
  EXPECT_TRUE(ignoring.Status()->IsCode(0)) << *ignoring.Status();
  EXPECT_EQ(ignoring.StandardOutputText(), "alive\n");
  // The counterpart without IgnoredSignals: the same kill ends the shell before its echo, so the
  // first run survived because of the option.
  PtySession plain(Shell("kill -HUP $$; echo alive"));
  ASSERT_TRUE(plain.WaitExit());
  EXPECT_TRUE(plain.Status()->IsSignal(SIGHUP)) << *plain.Status();
}

TEST(PtySessionProcess, StoppedOutputHoldsTheProgramsWritesUntilResumed) {
  PtySession session(Shell("printf one >/dev/tty; read x </dev/tty; printf two >/dev/tty"));
  ASSERT_TRUE(session.WaitForText("one"));
  // The order matters: the program is still blocked in its read, so output is stopped before the
  // key that lets it write "two".
  session.StopOutput();
  ASSERT_TRUE(session.Send("\r"));
  // Gives the program time to read the key and reach its write. That write is its last command, so
  // a program still running afterwards is one held in it.
  session.Pump(300ms);
  EXPECT_FALSE(session.ScreenContains("two"));
  EXPECT_TRUE(session.Running());
  session.ResumeOutput();
  ASSERT_TRUE(session.WaitForText("two"));
  ASSERT_TRUE(session.WaitExit());
}

// The terminal as standard input of a program that has no controlling
// terminal: it reads the keys, but /dev/tty is not there.
TEST(PtySessionProcess, WithoutAControllingTerminalTheTerminalCanBeStandardInput) {
  // The attempt to open /dev/tty sits in a subshell because a failed redirection on exec ends a
  // non-interactive shell; only the subshell ends, and the if sees its failure.
  LaunchOptions options = Shell(
      "read line; printf 'got:%s ' \"$line\";"
      " if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo notty; fi");
  options.ControllingTerminal = false;
  options.Input = StandardInput::Terminal;
  PtySession session(options);
  ASSERT_TRUE(session.Send("abc\r"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), "got:abc notty\n");
}

TEST(PtySessionProcess, CountsTheProgramsSystemCalls) {
  // Echo is off so that Enter adds nothing between the marker and the letters, which lets the test
  // wait for "readyab" in one piece.
  PtySession session(
      Shell("stty -echo </dev/tty; printf ready >/dev/tty;"
            " while read x </dev/tty; do printf a >/dev/tty; printf b >/dev/tty; done"));
  ASSERT_TRUE(session.WaitForText("ready"));
  // The marker can be on the screen before the shell has reached its read. This pause lets it
  // settle, so that the first counters are those of a waiting program.
  session.Pump(100ms);
  const std::optional<ProcessIo> idle = session.ProcessCounters();
  ASSERT_TRUE(idle.has_value());
  session.Pump(200ms);
  const std::optional<ProcessIo> stillIdle = session.ProcessCounters();
  ASSERT_TRUE(stillIdle.has_value());
  EXPECT_EQ(stillIdle->WriteCalls, idle->WriteCalls) << "a program waiting for a key writes";

  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(session.WaitForText("readyab"));
  const std::optional<ProcessIo> after = session.ProcessCounters();
  ASSERT_TRUE(after.has_value());
  // The two printf commands need at least two writes of one byte each. The bounds are lower limits
  // because the shell may make further calls of its own.
  EXPECT_GE(after->WriteCalls - idle->WriteCalls, 2);
  EXPECT_GE(after->WrittenBytes - idle->WrittenBytes, 2);
  EXPECT_GE(after->ReadCalls - idle->ReadCalls, 1);

  // The loop would go on reading keys, so the program is ended by a signal; counters can be had
  // only while it runs.
  session.SendSignal(SIGTERM);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_FALSE(session.ProcessCounters().has_value());
}

TEST(PtySessionProcess, StartsInTheWorkingDirectoryWithTheAddedEnvironment) {
  ScratchDir dir;
  LaunchOptions options = Shell("printf '%s|%s|%s' \"$(pwd -P)\" \"$EXTRA\" \"$HOME\"");
  options.WorkingDirectory = dir.Path.string();
  // EXTRA holds a space to show that a value arrives in one piece. HOME is a variable the test
  // itself normally has, so it shows that an added value replaces the inherited one.
  options.Environment = {{"EXTRA", "x y"}, {"HOME", "/nowhere"}};
  PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), dir.Path.string() + "|x y|/nowhere");
}

// The program's locale is C.UTF-8 whatever the test's own, unless the test
// names another (or asks for its own with an empty Locale).
TEST(PtySessionProcess, TheLocaleIsChosenNotInherited) {
  struct Case {
    const char* Name;
    std::string Locale;
    std::vector<std::pair<std::string, std::string>> Environment;
    std::string Expected;
  };
  ::setenv("LC_ALL", "xx_YY.TEST", 1);
  // The marker value set above makes an inherited LC_ALL easy to recognise. The rows give the
  // order of precedence: an LC_ALL in Environment wins over Locale, and only an empty Locale lets
  // the marker through.
  const Case cases[] = {
      {"by default", "C.UTF-8", {}, "C.UTF-8"},
      {"another", "C", {}, "C"},
      {"from the environment", "C", {{"LC_ALL", "fr_FR"}}, "fr_FR"},
      {"the test's own", "", {}, "xx_YY.TEST"},
  };
  for (const Case& c : cases) {
    LaunchOptions options = Shell("printf '%s' \"$LC_ALL\"");
    options.Locale = c.Locale;
    options.Environment = c.Environment;
    PtySession session(options);
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.StandardOutputText(), c.Expected) << c.Name;
  }
  ::unsetenv("LC_ALL");
}

// The test's own NO_COLOR never reaches the program; one the test gives
// does, empty or not.
TEST(PtySessionProcess, NoColorIsOnlyTheTestsChoice) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Environment;
    std::string Expected;
  };
  ::setenv("NO_COLOR", "1", 1);
  const Case cases[] = {
      {"not given", {}, "unset"},
      {"given", {{"NO_COLOR", "yes"}}, "yes"},
      {"given empty", {{"NO_COLOR", ""}}, ""},
  };
  for (const Case& c : cases) {
    // Without a colon, ${NO_COLOR-unset} gives the word only for a variable that is not set at
    // all. A variable set to nothing prints nothing, which keeps "not given" and "given empty"
    // apart.
    LaunchOptions options = Shell("printf '%s' \"${NO_COLOR-unset}\"");
    options.Environment = c.Environment;
    PtySession session(options);
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.StandardOutputText(), c.Expected) << c.Name;
  }
  ::unsetenv("NO_COLOR");
}

// The program leads its own session and process group, which has the
// terminal; a job it starts in a group of its own can be given it.
TEST(PtySessionProcess, TheForegroundGroupIsTheTerminals) {
  PtySession session(Shell("exec sleep 10"));
  EXPECT_EQ(session.ForegroundGroup(), session.Pid());
  // With set -m a background job gets a process group of its own, whose number is the pid in $!.
  // The script prints that pid and then has fg hand the terminal to the job.
  PtySession job(Shell("set -m; sleep 10 & pid=$!; printf '%s' $pid >/dev/tty; fg >/dev/null"));
  ASSERT_TRUE(job.WaitUntil([&] { return !job.RowText(1).starts_with(" "); }, DefaultTimeout,
                            "the job's pid"));
  // stoi stops at the first character that is not a digit, so the blanks that fill the row do no
  // harm.
  const pid_t sleeper = std::stoi(job.RowText(1));
  ASSERT_TRUE(job.WaitUntil([&] { return job.ForegroundGroup() == sleeper; }, DefaultTimeout,
                            "the job in the foreground"));
}

TEST(PtySessionProcess, AProgramThatCannotStartThrows) {
  LaunchOptions missing;
  missing.Program = "/nonexistent/program";
  // The variable needs its name: PtySession(missing) as a statement would declare a variable
  // called missing instead of starting the program.
  EXPECT_THROW(PtySession session(missing), std::system_error);

  // The shell itself exists here, so the exception can only come from the directory.
  LaunchOptions badDirectory = Shell("exit 0");
  badDirectory.WorkingDirectory = "/nonexistent/directory";
  EXPECT_THROW(PtySession session(badDirectory), std::system_error);
}

TEST(PtySessionInput, StandardInputIsNullByDefault) {
  PtySession session(Shell("cat; printf 'end:%s' $?"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.StandardOutputText(), "end:0");
  EXPECT_FALSE(session.StandardInputConsumed().has_value());
}

TEST(PtySessionInput, StandardInputFromAFileShowsHowMuchWasRead) {
  ScratchDir dir;
  const std::filesystem::path file = dir.Path / "input.txt";
  // The stream is a temporary, closed at the end of this statement, so the six bytes are in the
  // file before any program opens it.
  std::ofstream(file) << "abcdef";
  struct Case {
    const char* Script;
    long long Consumed;
  };
  // dd and cat are children of the shell and share the offset of the descriptor they inherit, so
  // their reads count as well: three single bytes give 3, the whole file gives 6.
  const std::vector<Case> cases = {
      {"exit 0", 0},
      {"dd bs=1 count=3 of=/dev/null 2>/dev/null", 3},
      {"cat >/dev/null", 6},
  };
  for (const Case& c : cases) {
    LaunchOptions options = Shell(c.Script);
    options.Input = StandardInput::File;
    options.InputFile = file.string();
    PtySession session(options);
    ASSERT_TRUE(session.WaitExit()) << c.Script;
    EXPECT_EQ(session.StandardInputConsumed(), c.Consumed) << c.Script;
  }
}

TEST(PtySessionInput, StandardInputFromAPipe) {
  LaunchOptions options = Shell("read -r line; printf '%s' \"$line\"; exec sleep 10");
  options.Input = StandardInput::Pipe;
  PtySession session(options);
  // Ten bytes are written and the shell takes the line with its newline, six bytes. The four of
  // "rest" stay in the pipe, so the count is 10 - 4 = 6, and it must stay the same once the
  // writing end is closed.
  ASSERT_TRUE(session.WriteStandardInput("hello\nrest"));
  ASSERT_TRUE(session.WaitUntil([&] { return session.StandardOutputText() == "hello"; },
                                DefaultTimeout, "the line read from standard input"));
  // The shell reads its input a byte at a time, so the rest stays unread.
  EXPECT_EQ(session.StandardInputConsumed(), 6);
  session.CloseStandardInput();
  EXPECT_EQ(session.StandardInputConsumed(), 6);
}

TEST(PtySessionModes, ModesAreReadBeforeAndAfterTheRun) {
  PtySession untouched(Shell("exit 0"));
  ASSERT_TRUE(untouched.WaitExit());
  EXPECT_TRUE(ModesEqual(untouched.ModesBeforeStart(), untouched.TerminalModes()));
  EXPECT_NE(untouched.ModesBeforeStart().c_lflag & ECHO, 0u);
  EXPECT_NE(untouched.ModesBeforeStart().c_lflag & ISIG, 0u);

  PtySession changed(Shell("stty raw -echo </dev/tty"));
  ASSERT_TRUE(changed.WaitExit());
  // The result is kept in a variable so that its message can be checked too: raw mode and echo
  // change local flags, so the message must name c_lflag.
  const ::testing::AssertionResult same =
      ModesEqual(changed.ModesBeforeStart(), changed.TerminalModes());
  EXPECT_FALSE(same);
  EXPECT_NE(std::string(same.message()).find("c_lflag"), std::string::npos) << same.message();
  EXPECT_EQ(changed.TerminalModes().c_lflag & (ECHO | ICANON), 0u);
}

TEST(PtySessionModes, OnlyModeChangesAreTold) {
  EXPECT_TRUE(OnlyModeChanges(""));
  EXPECT_TRUE(OnlyModeChanges("\x1b[?7h\x1b[?25h\x1b[?1;1049l"));
  // Among these are a sequence cut off before its final letter, one without a mode number, one
  // without the question mark, and a valid mode change followed by a colour. One foreign part is
  // enough to refuse the whole string.
  for (const char* bytes : {"\x1b[m", "\x1b[H", "\x1b[2J", "x", "\r\n", "\x1b[?7", "\x1b[?h",
                            "\x1b[?7h\x1b[31m", "\x1b[7h"}) {
    EXPECT_FALSE(OnlyModeChanges(bytes)) << bytes;
  }
}

TEST(PtySessionModes, StartModesCanBeChosen) {
  termios modes = NewTerminalModes();
  {
    PtySession plain(Shell("exit 0"));
    EXPECT_TRUE(ModesEqual(modes, plain.ModesBeforeStart()));
  }
  // The cast makes the complement in the unsigned type of the flags, so that only the ECHO bit is
  // cleared.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  modes.c_cc[VINTR] = 7;
  LaunchOptions options = Shell("stty -a </dev/tty");
  options.Modes = modes;
  PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(ModesEqual(modes, session.ModesBeforeStart()));
  // The blank after -echo matters: stty also lists names such as -echonl, which would match
  // without it. Control character 7 is shown as ^G.
  EXPECT_NE(session.StandardOutputText().find("-echo "), std::string::npos);
  EXPECT_NE(session.StandardOutputText().find("intr = ^G"), std::string::npos);
}

TEST(PtySessionTimeouts, AWaitThatTimesOutFailsWithTheScreenAndReturns) {
  PtySession session(Shell("printf 'visible text' >/dev/tty; exec sleep 10"));
  ASSERT_TRUE(session.WaitForText("visible text"));

  ::testing::TestPartResultArray failures;
  bool found = true;
  const auto start = std::chrono::steady_clock::now();
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // The expected failure goes into the array instead of failing this test. The reporter lives
    // only in this block, so the checks below report in the normal way again.
    found = session.WaitForText("never shown", 3, 200ms);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(found);
  // The bound lies well above the 200 ms asked for and well below the default of ten seconds, so a
  // timeout argument that was ignored would show.
  EXPECT_LT(elapsed, 2s);
  // An ASSERT, because the lines below read entry 0 and need it to exist.
  ASSERT_EQ(failures.size(), 1);
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_NE(message.find("timed out after 200 ms"), std::string::npos) << message;
  EXPECT_NE(message.find("\"never shown\" on row 3"), std::string::npos) << message;
  EXPECT_NE(message.find("|visible text   "), std::string::npos) << message;
  EXPECT_NE(message.find("program running"), std::string::npos) << message;
}

TEST(PtySessionTimeouts, EveryWaitTimesOut) {
  // A dot about every 20 ms keeps the terminal from being quiet for 200 ms, and the endless loop
  // keeps the program from ending, so each wait below runs into its timeout.
  PtySession session(Shell("while :; do printf . >/dev/tty; sleep 0.02; done"));
  EXPECT_NONFATAL_FAILURE(session.WaitExit(100ms), "waiting for the program to end");
  EXPECT_NONFATAL_FAILURE(session.WaitSettled(200ms, 300ms), "quiet for 200 ms");
  EXPECT_NONFATAL_FAILURE(session.WaitUntil([] { return false; }, 50ms, "something impossible"),
                          "something impossible");
  // The Try forms only report.
  EXPECT_FALSE(session.TryWaitExit(50ms));
  EXPECT_FALSE(session.TryWaitUntil([] { return false; }, 50ms));
  EXPECT_TRUE(session.Running());
}

TEST(PtySessionTimeouts, SettledWaitsForQuiet) {
  // The pause of 300 ms is shorter than the 600 ms of quiet asked for, so the wait must start
  // counting again when "two" arrives. The final sleep shows that it ends while the program still
  // runs.
  PtySession session(Shell("printf one >/dev/tty; sleep 0.3; printf two >/dev/tty; exec sleep 10"));
  ASSERT_TRUE(session.WaitSettled(600ms));
  EXPECT_TRUE(session.ScreenContains("onetwo"));
}

TEST(RunWithoutTerminal, TheProgramHasNoTerminal) {
  struct Case {
    const char* Script;
    bool Exited;
    int Code;
    const char* Output;
  };
  const std::vector<Case> cases = {
      {"printf out; printf err >&2; exit 4", true, 4, "out"},
      // Opening /dev/tty fails: there is no controlling terminal.
      {"if printf x >/dev/tty; then echo tty; else echo notty; fi 2>/dev/null", true, 0, "notty\n"},
  };
  // In the second script the shell's own error message goes to /dev/null, and the failed
  // redirection makes the condition false, so "notty" is printed.
  for (const Case& c : cases) {
    const DetachedRun run = RunWithoutTerminal(Shell(c.Script));
    EXPECT_FALSE(run.TimedOut) << c.Script;
    EXPECT_EQ(run.Status.Exited, c.Exited) << c.Script;
    EXPECT_EQ(run.Status.Code, c.Code) << c.Script;
    EXPECT_EQ(run.StandardOutputText, c.Output) << c.Script;
  }
  EXPECT_EQ(RunWithoutTerminal(Shell("printf err >&2")).StandardErrorText, "err");
}

// A closed pipe for standard output: the first write raises SIGPIPE, and
// one that is ignored fails with EPIPE instead.
TEST(PtySessionOutput, StandardOutputCanBeAPipeNobodyReads) {
  // echo is built into the shell, so the signal hits the shell itself and the command that would
  // write "after" is not reached.
  LaunchOptions options = Shell("sleep 0.1; echo lost; echo after >/dev/tty");
  options.Output = StandardOutput::ClosedPipe;
  PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsSignal(SIGPIPE)) << *session.Status();
  EXPECT_FALSE(session.ScreenContains("after"));
  // With SIGPIPE ignored the first echo fails with status 1 and the script goes on. The last echo
  // succeeds, so the program exits with 0. ends_with leaves room for a message the shell may print
  // about the failed write.
  options = Shell("sleep 0.1; echo lost; echo \"status $?\" >&2");
  options.Output = StandardOutput::ClosedPipe;
  options.IgnoredSignals = {SIGPIPE};
  const DetachedRun run = RunWithoutTerminal(options);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status;
  EXPECT_TRUE(run.StandardErrorText.ends_with("status 1\n")) << run.StandardErrorText;
}

TEST(RunWithoutTerminal, AProgramThatDoesNotEndIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  // exec replaces the shell by sleep, so no child is left that could hold the output pipes open
  // after the kill. The run should take about 200 ms; the limit of 3 s is still far below the ten
  // seconds of the sleep.
  const DetachedRun run = RunWithoutTerminal(Shell("exec sleep 10"), 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsSignal(SIGKILL));
}

}  // namespace
}  // namespace testsupport
