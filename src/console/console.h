#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "console/failure.h"
#include "console/host.h"
#include "console/line_buffer.h"
#include "console/runtime_error.h"
#include "console/screen.h"

namespace console {

// The colour text console and the run-time services, as the editor uses
// them. Output goes to the screen model and reaches the terminal when the
// program next waits (for a key, in Pause, or at its end). While a failure is
// pending, writes do nothing and readers consume nothing.
class Console {
 public:
  // The start attribute is the host's default (0x07, light grey on black,
  // as a DOS console starts).
  explicit Console(ConsoleHost& host);
  // The line buffer's key source refers back to this console.
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Output.
  void ClearScreen();
  void MoveCursor(int column, int row);
  void SetTextColor(int color);
  std::uint8_t TextAttribute() const;
  void SetTextAttribute(std::uint8_t attribute);
  void WriteText(std::string_view characters);
  void WriteNumber(std::int32_t n);
  void WriteChar(std::uint8_t c);
  // CR LF; notices the break key.
  void EndLine();
  // Ends a write statement; notices the break key.
  void FlushOutput();

  // Keyboard readers on the line buffer.
  std::uint8_t ReadChar();
  void SkipLine();
  std::int32_t ReadNumber();
  std::string ReadText(int max);
  // For a prompt that asks again: a fresh line, on which Esc when it is
  // empty is Enter; false (the line dropped) when it holds only blanks.
  // The readers then read from it.
  bool CollectAnswer();
  // ReadNumber without the failure: none for a token that is no number.
  std::optional<std::int32_t> ReadNumberIfAny();
  // What of the line typed last is not read yet, its line end included.
  std::string_view UnreadLine() const { return keyboard_.Unread(); }

  // One key for a screen with keys of its own, not line input: nothing is
  // echoed, extended keys come too (Kind::Extended), the watch runs as
  // for line input, and the break key and a lost terminal act as ever. A
  // pending failure gives Kind::TerminalLost at once.
  KeyEvent ReadKey();

  void Pause(int milliseconds);
  // Waits a while for another program, the screen shown: the break key
  // ends it and the program (exit 255) at once, a lost terminal stops the
  // program (155); other signals do not end it.
  void Rest(int milliseconds);

  // What to do, and when, while line input waits for a key: `woken` runs
  // whenever the watch fires, with the screen to change in place (the line
  // being typed and the cursor must stay as they are). Woken empty: none.
  void SetWatcher(const WaitWatch& watch, std::function<void(Screen&)> woken);
  // Puts `woken` in place of what the watch runs, the watch itself kept (a
  // screen of its own for a while); what ran before is given back.
  std::function<void(Screen&)> ReplaceWoken(std::function<void(Screen&)> woken) {
    return std::exchange(woken_, std::move(woken));
  }
  // The watcher's watch changed (another descriptor, another period), its
  // `woken` kept; fine from within `woken` itself.
  void ChangeWatch(const WaitWatch& watch);
  // Runs `taken` once, when line input next takes a key and before the key
  // acts: for a message that stands until the user types.
  void WhenKeyTaken(std::function<void(Screen&)> taken);

  // Run-time services.
  PendingFailure& Failure() { return failure_; }
  void CheckIo(std::source_location where = std::source_location::current());
  void CheckRange(std::int32_t value, std::int32_t low, std::int32_t high,
                  std::source_location where = std::source_location::current());
  [[noreturn]] void StopRun(std::uint16_t code,
                            std::source_location where = std::source_location::current());
  // What every later stop tells the operator behind its report.
  void SetStopNote(StopNote note) { stopNote_ = std::move(note); }
  // The normal end: terminal back as found, exit status 0, no report.
  [[noreturn]] void NormalEnd();

  const Screen& ScreenModel() const { return screen_; }
  Screen& ScreenModel() { return screen_; }

 private:
  // The next key for line input; acts on the break key and a lost terminal.
  std::uint8_t NextKey();
  // The next key of either kind, the watch run meanwhile.
  KeyEvent WaitAnyKey();
  void NoticeBreak();
  [[noreturn]] void Break();

  ConsoleHost& host_;
  Screen screen_;
  PendingFailure failure_;
  LineBuffer keyboard_;
  std::function<void(Screen&)> woken_;
  std::function<void(Screen&)> keyTaken_;
  StopNote stopNote_;
};

}  // namespace console
