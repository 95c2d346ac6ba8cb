#include "editor/lock_wait.h"

#include <algorithm>
#include <iterator>

#include "console/terminal_text.h"

namespace editor {

namespace {

constexpr int MessageColor = 14;  // yellow, on the background as it stands

constexpr std::string_view Lead = "Waiting for another program to finish with ";
// For a name too long beside the lead (the journal's, on 80 columns): the
// whole name says which of the change's files is waited for.
constexpr std::string_view ShortLead = "Waiting for ";
constexpr std::string_view Tail = "; Ctrl-C leaves unsaved";
// The code page has no ellipsis.
constexpr std::string_view Cut = "...";
// For rows too narrow for the lead, the longest that fits.
constexpr std::string_view Shorter[] = {"Waiting for another program; Ctrl-C leaves unsaved",
                                        "Ctrl-C leaves unsaved"};

}  // namespace

LockWaitRow::LockWaitRow(console::Console& console, std::string_view fileName)
    : console_(console), fileName_(fileName) {}

std::string LockWaitRow::Message(std::string_view fileName, int columns) {
  const auto width = static_cast<std::size_t>(std::max(columns, 0));
  const std::string name = console::ScreenCharacters(LastPart(fileName));
  const std::size_t around = Lead.size() + Tail.size();
  if (around + name.size() <= width) return std::string(Lead) + name + std::string(Tail);
  if (ShortLead.size() + name.size() + Tail.size() <= width) {
    return std::string(ShortLead) + name + std::string(Tail);
  }
  // At least one character of the name, or it says nothing.
  if (around + 1 + Cut.size() <= width) {
    return std::string(Lead) + name.substr(0, width - around - Cut.size()) + std::string(Cut) +
           std::string(Tail);
  }
  for (const std::string_view shorter : Shorter) {
    if (shorter.size() <= width) return std::string(shorter);
  }
  return std::string(Shorter[std::size(Shorter) - 1].substr(0, width));
}

void LockWaitRow::Pause(int attempt) {
  if (attempt == 0) waited_ = 0;
  if (!row_.Shown() && waited_ >= QuietMilliseconds) {
    console::Screen& screen = console_.ScreenModel();
    row_.Show(screen, Message(fileName_, screen.Columns()), MessageColor);
  }
  const int pause = playerfile::LockPauseMilliseconds(attempt);
  console_.Rest(pause);
  // Only ever compared with the quiet time: held there, so a wait of weeks
  // never overflows it.
  waited_ = std::min(waited_ + pause, QuietMilliseconds);
}

void LockWaitRow::WaitingFor(std::string_view fileName) {
  if (fileName == fileName_) return;
  fileName_ = fileName;
  // A row shown for the other file says this one's name from now on.
  if (row_.Shown()) {
    row_.Take(console_.ScreenModel());
    console::Screen& screen = console_.ScreenModel();
    row_.Show(screen, Message(fileName_, screen.Columns()), MessageColor);
  }
}

void LockWaitRow::Over() {
  waited_ = 0;
  row_.Take(console_.ScreenModel());
}

}  // namespace editor
