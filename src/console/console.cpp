#include "console/console.h"

#include <cstdlib>
#include <utility>

#include "console/runtime_error.h"

namespace console {

namespace {
// The host cannot tell the attribute under the cursor: light grey on black,
// the DOS console's own, drawn as such whatever the terminal's colours.
constexpr std::uint8_t StartAttribute = 0x07;
// What ReadChar gives while a failure is pending (Ctrl-Z, end of input).
constexpr std::uint8_t NoCharacter = 26;
constexpr int BreakStatus = 255;

// The host ends the process; should one ever return, the run still must not
// go on past a stop.
[[noreturn]] void EndProcess(ConsoleHost& host, int status) {
  host.Exit(status);
  std::abort();
}
}  // namespace

Console::Console(ConsoleHost& host)
    : host_(host),
      screen_(host.Columns(), host.Rows(), StartAttribute),
      keyboard_(screen_, [this] { return NextKey(); }) {}

// Positioning and colour are not writes: they act even while a failure is
// pending, and they do not look at the break key.
void Console::ClearScreen() { screen_.ClearScreen(); }

void Console::MoveCursor(int column, int row) { screen_.MoveCursor(column, row); }

void Console::SetTextColor(int color) { screen_.SetTextColor(color); }

std::uint8_t Console::TextAttribute() const { return screen_.TextAttribute; }

void Console::SetTextAttribute(std::uint8_t attribute) { screen_.TextAttribute = attribute; }

void Console::WriteText(std::string_view characters) {
  if (failure_.IsSet()) return;
  screen_.WriteText(characters);
}

void Console::WriteNumber(std::int32_t n) {
  if (failure_.IsSet()) return;
  screen_.WriteNumber(n);
}

void Console::WriteChar(std::uint8_t c) {
  if (failure_.IsSet()) return;
  screen_.WriteChar(c);
}

void Console::EndLine() {
  if (failure_.IsSet()) return;
  screen_.EndLine();
  NoticeBreak();
}

void Console::FlushOutput() {
  if (failure_.IsSet()) return;
  // The screen reaches the terminal when the program next waits; a flush is
  // where a break pressed meanwhile is acted on.
  NoticeBreak();
}

std::uint8_t Console::ReadChar() {
  if (failure_.IsSet()) return NoCharacter;
  return keyboard_.ReadChar();
}

void Console::SkipLine() {
  if (failure_.IsSet()) return;
  keyboard_.SkipLine();
}

std::int32_t Console::ReadNumber() {
  if (failure_.IsSet()) return 0;
  const std::optional<std::int32_t> value = keyboard_.ReadNumber();
  if (!value) {
    failure_.Record(codes::InvalidNumber);
    return 0;
  }
  return *value;
}

std::optional<std::int32_t> Console::ReadNumberIfAny() {
  if (failure_.IsSet()) return std::nullopt;
  return keyboard_.ReadNumber();
}

bool Console::CollectAnswer() {
  if (failure_.IsSet()) return false;
  return keyboard_.CollectAnswer();
}

std::string Console::ReadText(int max) {
  if (failure_.IsSet()) return {};
  return keyboard_.ReadText(max);
}

void Console::Pause(int milliseconds) {
  host_.Present(screen_);
  // Keys typed meanwhile stay queued for the next line; a break waits for
  // the next write.
  if (milliseconds > 0) host_.Sleep(milliseconds);
}

void Console::Rest(int milliseconds) {
  NoticeBreak();
  switch (host_.Rest(screen_, milliseconds)) {
    case RestEnd::Break:
      Break();
    case RestEnd::TerminalLost:
      StopRun(codes::TerminalLost);
    case RestEnd::TimeUp:
      break;
  }
}

void Console::SetWatcher(const WaitWatch& watch, std::function<void(Screen&)> woken) {
  woken_ = std::move(woken);
  host_.SetWatch(woken_ ? watch : WaitWatch{});
}

void Console::ChangeWatch(const WaitWatch& watch) {
  if (woken_) host_.SetWatch(watch);
}

void Console::WhenKeyTaken(std::function<void(Screen&)> taken) { keyTaken_ = std::move(taken); }

void Console::CheckIo(std::source_location where) {
  if (failure_.IsSet()) StopRun(failure_.Code, where);
}

void Console::CheckRange(std::int32_t value, std::int32_t low, std::int32_t high,
                         std::source_location where) {
  if (value < low || value > high) StopRun(codes::RangeCheck, where);
}

void Console::StopRun(std::uint16_t code, std::source_location where) {
  host_.Present(screen_);
  // Restoring also stops watching the break key, so nothing interrupts the
  // report.
  host_.Restore();
  host_.WriteStandardOutput(RuntimeErrorReport(code, where));
  if (stopNote_) {
    // The host's error is the one behind this code only.
    const bool pending = failure_.Code == code;
    host_.WriteStandardError(stopNote_(code, pending ? failure_.HostError : 0,
                                       pending ? std::string_view(failure_.Why) : ""));
  }
  EndProcess(host_, code & 0xFF);
}

void Console::NormalEnd() {
  host_.Present(screen_);
  host_.Restore();
  EndProcess(host_, 0);
}

KeyEvent Console::ReadKey() {
  if (failure_.IsSet()) return KeyEvent{KeyEvent::Kind::TerminalLost, 0};
  const KeyEvent event = WaitAnyKey();
  if (keyTaken_) std::exchange(keyTaken_, nullptr)(screen_);
  return event;
}

std::uint8_t Console::NextKey() {
  for (;;) {
    // Line input has no use for a key without a character: it is dropped
    // as if never typed.
    const KeyEvent event = WaitAnyKey();
    if (event.What != KeyEvent::Kind::Key) continue;
    if (keyTaken_) std::exchange(keyTaken_, nullptr)(screen_);
    return event.Code;
  }
}

KeyEvent Console::WaitAnyKey() {
  for (;;) {
    NoticeBreak();
    const KeyEvent event = host_.WaitKey(screen_);
    switch (event.What) {
      case KeyEvent::Kind::Key:
      case KeyEvent::Kind::Extended:
        return event;
      case KeyEvent::Kind::Break:
        Break();
      case KeyEvent::Kind::TerminalLost:
        StopRun(codes::TerminalLost);
      case KeyEvent::Kind::Watch:
        if (woken_) woken_(screen_);
        break;
    }
  }
}

void Console::NoticeBreak() {
  if (host_.BreakPending()) Break();
}

void Console::Break() {
  host_.DropQueuedKeys();
  screen_.WriteText("^C");
  screen_.EndLine();
  host_.Present(screen_);
  host_.Restore();
  EndProcess(host_, BreakStatus);
}

}  // namespace console
