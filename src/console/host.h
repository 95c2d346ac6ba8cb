#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace console {

struct KeyEvent {
  // Watch: not a key, but the wait's watch fired (see WaitWatch).
  // Extended: a key with no character (see extended_key in key_decoder.h).
  enum class Kind { Key, Break, TerminalLost, Watch, Extended };
  Kind What = Kind::Key;
  std::uint8_t Code = 0;  // the key, for Kind::Key; the scan code, for Extended
};

// Something besides the keys the key wait wakes for: a descriptor that
// becomes readable (a file's change notification), and a period that
// passes, counted from the last time the watch fired, keys or no keys.
// A descriptor that keeps becoming readable fires at once after a quiet
// spell, then at most once a hold-off (see WatchPacing).
struct WaitWatch {
  int Fd = -1;                  // -1: none
  int PeriodMilliseconds = 0;   // 0: none
  int HoldOffMilliseconds = 0;  // 0: every time it is readable
};

// How a rest ended.
enum class RestEnd { TimeUp, Break, TerminalLost };

// What the console needs of the machine it runs on: a terminal to show the
// screen and deliver keys, a clock to pause, standard output for the
// run-time report and the end of the process. The real one is TerminalHost;
// tests script their own.
class ConsoleHost {
 public:
  virtual ~ConsoleHost() = default;

  // The screen size, fixed for the whole run.
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;

  // Brings the terminal up to date with the screen (only what changed).
  virtual void Present(Screen& screen) = 0;

  // Presents the screen, then waits for the next key: a code page 437
  // character (32-255) or a control code (0-31; 27 is the Esc key, 8 the
  // Backspace key) or an extended key; or for the break key, or for the
  // terminal going away.
  virtual KeyEvent WaitKey(Screen& screen) = 0;

  // From now on WaitKey also gives Kind::Watch when the watch fires; the
  // caller then does what the watch is for and waits again. A host with
  // nothing of its own to watch ignores it.
  virtual void SetWatch(const WaitWatch&) {}

  // Presents the screen, then waits `milliseconds` for nothing but the
  // break key or the terminal going away, which end the rest early. Keys
  // typed meanwhile stay queued for the next line; a resize or a continue
  // after a stop repaints, and the rest goes on.
  virtual RestEnd Rest(Screen& screen, int milliseconds) = 0;

  // True once the break key has been pressed (stays true).
  virtual bool BreakPending() const = 0;
  // Drops every key typed but not yet taken.
  virtual void DropQueuedKeys() = 0;

  // Sleeps the whole time; takes no keys.
  virtual void Sleep(int milliseconds) = 0;

  // Standard output, not the screen: the run-time error report goes here.
  virtual void WriteStandardOutput(std::string_view text) = 0;
  // Standard error: the stop's words for the operator, behind the report. A
  // host that has none drops them.
  virtual void WriteStandardError(std::string_view) {}

  // Puts the terminal back as it was found (modes, colours, cursor shown;
  // the screen stays as it is). Safe to call more than once.
  virtual void Restore() = 0;

  // Restores the terminal if not done yet and ends the process.
  [[noreturn]] virtual void Exit(int status) = 0;
};

}  // namespace console
