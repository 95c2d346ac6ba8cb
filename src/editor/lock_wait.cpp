#include "editor/lock_wait.h"

#include <algorithm>

namespace editor {

namespace {

constexpr int MessageColor = 14;  // yellow, on the background as it stands

}  // namespace

LockWaitRow::LockWaitRow(console::Console& console, std::string_view fileName)
    : console_(console), message_(Message(fileName)) {}

std::string LockWaitRow::Message(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string_view name =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  return "Waiting for another program to finish with " + std::string(name) +
         "; Ctrl-C leaves unsaved";
}

void LockWaitRow::Pause(int attempt) {
  if (attempt == 0) waited_ = 0;
  if (covered_.empty() && waited_ >= QuietMilliseconds) Show();
  const int pause = playerfile::LockPauseMilliseconds(attempt);
  console_.Rest(pause);
  // Only ever compared with the quiet time: held there, so a wait of weeks
  // never overflows it.
  waited_ = std::min(waited_ + pause, QuietMilliseconds);
}

void LockWaitRow::Show() {
  console::Screen& screen = console_.ScreenModel();
  const int row = screen.Rows();
  const auto attribute = static_cast<std::uint8_t>((screen.TextAttribute & 0x70) | MessageColor);
  for (int column = 1; column <= screen.Columns(); ++column) {
    covered_.push_back(screen.At(column, row));
    const auto at = static_cast<std::size_t>(column - 1);
    const auto c = static_cast<std::uint8_t>(at < message_.size() ? message_[at] : ' ');
    screen.Put(column, row, console::Cell{c, attribute});
  }
}

void LockWaitRow::Over() {
  waited_ = 0;
  if (covered_.empty()) return;
  console::Screen& screen = console_.ScreenModel();
  const int row = screen.Rows();
  for (std::size_t i = 0; i < covered_.size(); ++i) {
    screen.Put(static_cast<int>(i) + 1, row, covered_[i]);
  }
  covered_.clear();
}

}  // namespace editor
