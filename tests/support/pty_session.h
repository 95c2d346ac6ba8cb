#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using Milliseconds = std::chrono::milliseconds;

// Long enough for a loaded machine or a sanitizer build; a wait that times
// out fails the test instead of hanging the suite.
inline constexpr Milliseconds DefaultTimeout{10000};

// Colour values of an emulator cell: a palette index (0-15 are the ANSI
// colours, 8-15 the bright ones), or one of these.
inline constexpr int DefaultColor = -1;  // the terminal's own default colour
inline constexpr int DirectColor = -2;   // a 24-bit colour

// The default colours the emulated terminal starts with, as a user's theme
// sets them; the 16 colours of the palette are the same in both.
enum class TerminalTheme {
  Dark,   // light grey on black (libvterm's own)
  Light,  // black on white, the default of several terminals
};

// A colour as the screen shows it, the theme and the palette applied.
struct Rgb {
  int Red = 0;
  int Green = 0;
  int Blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb Black{0, 0, 0};
inline constexpr Rgb White{255, 255, 255};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// What the eye sees of a cell: its colours as shown, reverse video applied.
struct ShownColours {
  Rgb Foreground;
  Rgb Background;
};

// One cell of the emulated terminal's screen.
struct CellView {
  std::string Glyph = " ";  // UTF-8; " " for a cell nothing was written to
  int Foreground = DefaultColor;
  int Background = DefaultColor;
  bool Blink = false;
  bool Bold = false;
  bool Reverse = false;
  bool Underline = false;
  bool Italic = false;
  friend bool operator==(const CellView&, const CellView&) = default;
};

std::string DescribeColor(int color);
// " fg=.. bg=.." and the attributes that are set.
std::string DescribeAttributes(const CellView& cell);
std::ostream& operator<<(std::ostream& out, const CellView& cell);

// How a child process ended.
struct ExitStatus {
  bool Exited = false;  // ended by exit(); Code holds the status
  int Code = 0;
  int Signal = 0;  // the signal that ended it, when not Exited
  bool IsCode(int code) const { return Exited && Code == code; }
  bool IsSignal(int signal) const { return !Exited && Signal == signal; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

std::string Describe(const ExitStatus& status);
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

enum class StandardInput {
  Null,      // /dev/null: a program that reads it sees end of file at once
  Pipe,      // written through WriteStandardInput
  File,      // LaunchOptions::InputFile, opened for reading
  Terminal,  // the session's terminal itself
};

enum class StandardOutput {
  Pipe,        // captured (StandardOutputText)
  ClosedPipe,  // a pipe whose reading end is closed before the start, as
               // `program | head -0`: writes fail (EPIPE) and raise SIGPIPE
  Terminal,    // (PtySession only) standard output and standard error both the session's
               // terminal, as in a shell that redirects neither: what they
               // get is drawn and counted with the rest
};

// The character set the emulated terminal works in.
enum class TerminalCharacters {
  Utf8,
  // One byte a character, ISO 8859-1 (Latin-1): 0xA0-0xFF are its letters
  // and signs, and 0x80-0x9F the 8-bit control codes, acted on as their
  // 7-bit forms ESC @ to ESC _ (0x9B starts a sequence as ESC [ does, 0x9D
  // a title as ESC ] does), as a terminal with UTF-8 off takes them.
  Latin1,
};

struct LaunchOptions {
  std::string Program;                 // a path; there is no search of PATH
  std::vector<std::string> Arguments;  // argv[1] onwards
  std::string WorkingDirectory;        // empty: the test's own
  // Set in the child's environment on top of the test's own. The test's own
  // NO_COLOR is never passed on (the program's colours must not depend on
  // who runs the tests): only one given here.
  std::vector<std::pair<std::string, std::string>> Environment;
  // The program's locale, as LC_ALL, so that it does not depend on the
  // test's own environment; an LC_ALL in Environment wins, and an empty
  // Locale leaves the test's own.
  std::string Locale = "C.UTF-8";
  // The emulator's default colours.
  TerminalTheme Theme = TerminalTheme::Dark;
  TerminalCharacters Characters = TerminalCharacters::Utf8;
  int Columns = 80;
  int Rows = 25;
  StandardInput Input = StandardInput::Null;
  std::string InputFile;
  // The terminal's modes before the start; a new pseudo-terminal's own
  // defaults (cooked, echo, ISIG) otherwise.
  std::optional<termios> Modes;
  StandardOutput Output = StandardOutput::Pipe;
  // Ignored in the program from its start, as nohup ignores SIGHUP; every
  // other signal has its default action.
  std::vector<int> IgnoredSignals;
  // False: the program runs in a session of its own with no controlling
  // terminal (as started by a daemon), though the terminal is still watched
  // and may be its standard input.
  bool ControllingTerminal = true;
};

// A running program's input and output counters, as the system keeps them:
// bytes and system calls of every read and write, on any descriptor.
struct ProcessIo {
  long long ReadBytes = 0;
  long long WrittenBytes = 0;
  long long ReadCalls = 0;
  long long WriteCalls = 0;
};

// Terminal properties a program can set with escape sequences.
enum class TermProp {
  CursorVisible,
  CursorBlink,
  AltScreen,
  Title,
  IconName,
  Reverse,
  CursorShape,
  Mouse,
};
inline constexpr int TermPropCount = 8;

// A program running in a new pseudo-terminal that is its controlling
// terminal (so /dev/tty in the child is this terminal), watched through a
// terminal emulator. Its standard output and standard error go to pipes that
// are captured apart from the screen. Nothing the emulator would answer
// (cursor reports and the like) goes back to the program unless asked.
//
// Everything is pumped on demand: output is read while the session sends
// keys and waits, never behind the test's back.
class PtySession {
 public:
  // Throws std::system_error when the terminal cannot be made or the
  // program cannot be started.
  explicit PtySession(const LaunchOptions& options);
  // Ends the child (and its process group) if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Keys as a terminal sends them ("\r" Enter, "\x7f" Backspace, "\x1b[A"
  // up arrow, "\x03" Ctrl-C). Output is read meanwhile, so a child that
  // writes while the keys go in cannot block the session. False (and a test
  // failure) when the keys cannot all be written in time.
  bool Send(std::string_view keys, Milliseconds timeout = DefaultTimeout);

  // Reads output for this long.
  void Pump(Milliseconds duration);

  // Each wait pumps output until the condition holds (true) or the timeout
  // passes (false). The Wait forms then record a test failure with the
  // screen dumped; the TryWait forms only return false.
  bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout,
                 std::string_view what);
  bool TryWaitUntil(const std::function<bool()>& condition, Milliseconds timeout);
  // Row 0: any row.
  bool WaitForText(std::string_view text, int row = 0, Milliseconds timeout = DefaultTimeout);
  // Until no byte has come from the terminal for `quiet`.
  bool WaitSettled(Milliseconds quiet, Milliseconds timeout = DefaultTimeout);
  // Until the child has ended; then reads what it left in the terminal and
  // the pipes.
  bool WaitExit(Milliseconds timeout = DefaultTimeout);
  bool TryWaitExit(Milliseconds timeout);

  // The emulator's screen; columns and rows count from 1.
  int Columns() const;
  int Rows() const;
  CellView Cell(int column, int row) const;
  // The cell's colours as the theme shows them.
  ShownColours CellColours(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const;
  // The glyphs of a row, blanks included.
  std::string RowText(int row) const;
  // Every row, trailing blanks dropped, one line each.
  std::string ScreenText() const;
  bool ScreenContains(std::string_view text) const;
  // The screen, cursor, colours, exit status and captured output, for
  // failure messages.
  std::string Dump() const;

  // Draws on the emulator as if something other than the program had written
  // to the terminal (another process scribbling over it); not counted as the
  // program's output. Also sets the emulator's modes, as a program run
  // before may have left them (ESC = for the keypad's application mode).
  void FeedEmulator(std::string_view bytes);

  // Presses keys of the numeric keypad, one a character (0-9 * + , - . / =,
  // and \r for its Enter), as the emulator sends them in its keypad mode:
  // in application mode ESC O p for 0 and so on. False (and a test failure)
  // for a character the keypad lacks or keys that cannot be written.
  bool SendKeypad(std::string_view keys, Milliseconds timeout = DefaultTimeout);

  // Stops the terminal's output, as XOFF or a stalled link does: the
  // program's writes to the terminal wait (or fail with EAGAIN) until it is
  // resumed.
  void StopOutput();
  void ResumeOutput();

  // Raw bytes the program sent to the terminal since the start or the last
  // reset (a benchmark reads and resets this between passes).
  std::size_t BytesReceived() const;
  const std::string& Received() const;
  void ResetReceived();

  // What the emulator noticed.
  int Bells() const;
  int PropChanges(TermProp prop) const;
  const std::string& Title() const;
  const std::string& IconName() const;
  // Lines scrolled off the top of the screen.
  int ScrolledOffLines() const;
  // Escape sequences and control codes the emulator did not know.
  int UnrecognisedSequences() const;
  // Bytes the emulator wanted to send back to the program (answers to
  // queries such as a cursor position report).
  const std::string& Replies() const;
  // Sends those answers to the program from now on (off by default).
  void ForwardReplies(bool forward);

  // Bytes typed into the terminal that no program has read yet. 0 means
  // every key sent has been read, right after Send too: keys still on their
  // way through the terminal driver are let through first when the queue is
  // empty. A count above 0 may not hold keys sent a moment ago yet.
  int KeysQueued() const;

  // The terminal's modes as they are now, and as they were before the start.
  termios TerminalModes() const;
  const termios& ModesBeforeStart() const;

  // Sets the terminal's size (the foreground process group gets SIGWINCH)
  // and the emulator's.
  void Resize(int columns, int rows);
  void SendSignal(int signal);
  // The terminal's foreground process group (the job that may read it and
  // change its modes); -1 when it cannot be told.
  pid_t ForegroundGroup() const;
  // Hangs the terminal up as a closed window does: the master side goes (a
  // session leader gets SIGHUP; reads of the terminal see end of file or an
  // I/O error). Nothing more is read from the terminal afterwards; Send,
  // Resize and TerminalModes must not be used.
  void HangUp();

  pid_t Pid() const;
  // The program's counters now; none once it has ended. A benchmark reads
  // them before and after a pass.
  std::optional<ProcessIo> ProcessCounters() const;
  bool Running();
  // Set once the child has ended.
  std::optional<ExitStatus> Status() const;

  const std::string& StandardOutputText() const;
  const std::string& StandardErrorText() const;

  // StandardInput::Pipe only.
  bool WriteStandardInput(std::string_view data, Milliseconds timeout = DefaultTimeout);
  void CloseStandardInput();
  // Bytes of the standard input the program has read: for a file the
  // offset the program reached, for a pipe what was written less what is
  // still in it; none for /dev/null.
  std::optional<long long> StandardInputConsumed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs a program in a new session with no controlling terminal (setsid,
// no terminal opened), standard input from /dev/null, output captured.
struct DetachedRun {
  ExitStatus Status;
  bool TimedOut = false;  // the program was killed after the timeout
  std::string StandardOutputText;
  std::string StandardErrorText;
};
DetachedRun RunWithoutTerminal(const LaunchOptions& options, Milliseconds timeout = DefaultTimeout);

// Whether the bytes a program sent only set or reset terminal modes (CSI ?
// n h and CSI ? n l, several parameters allowed): nothing that moves the
// cursor, erases, paints or changes colours. A failure names the first
// other byte or sequence.
::testing::AssertionResult OnlyModeChanges(std::string_view bytes);

// Whether the bytes a program sent set no colour: no SGR parameter of a
// foreground or background (30-39, 40-49, 90-97, 100-107, the 256-colour
// and direct forms 38 and 48 among them). A failure names the first.
::testing::AssertionResult NoColourSet(std::string_view bytes);

// The modes a new pseudo-terminal starts with (cooked, echo, ISIG), to
// change a few for LaunchOptions::Modes.
termios NewTerminalModes();

// Compares terminal modes field by field (flags, control characters,
// speeds); a failure lists what differs.
::testing::AssertionResult ModesEqual(const termios& expected, const termios& actual);
std::string DescribeModes(const termios& modes);

}  // namespace testsupport
