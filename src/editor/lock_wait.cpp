#include "editor/lock_wait.h"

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
  if (!row_.Shown() && waited_ >= QuietMilliseconds) {
    row_.Show(console_.ScreenModel(), message_, MessageColor);
  }
  const int pause = playerfile::LockPauseMilliseconds(attempt);
  console_.Rest(pause);
  waited_ += pause;
}

void LockWaitRow::Over() {
  waited_ = 0;
  row_.Take(console_.ScreenModel());
}

}  // namespace editor
