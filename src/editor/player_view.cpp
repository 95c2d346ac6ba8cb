#include "editor/player_view.h"

#include <cstdlib>

#include "console/console.h"
#include "console/host.h"
#include "editor/player_screen.h"

namespace editor {

namespace {

// A host with no terminal, for drawing on a screen of its own: it shows
// nothing, takes no keys and never waits.
class Offscreen final : public console::ConsoleHost {
 public:
  Offscreen(int columns, int rows) : columns_(columns), rows_(rows) {}

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Present(console::Screen&) override {}
  console::KeyEvent WaitKey(console::Screen&) override {
    return {console::KeyEvent::Kind::TerminalLost, 0};
  }
  console::RestEnd Rest(console::Screen&, int) override { return console::RestEnd::TimeUp; }
  bool BreakPending() const override { return false; }
  void DropQueuedKeys() override {}
  void Sleep(int) override {}
  void WriteStandardOutput(std::string_view) override {}
  void Restore() override {}
  // Drawing a player screen never stops a run.
  [[noreturn]] void Exit(int) override { std::abort(); }

 private:
  int columns_;
  int rows_;
};

}  // namespace

void PlayerView::Drawn(const console::Screen& screen, const playerfile::PlayerRecord& record,
                       std::int16_t number, std::uint8_t attribute) {
  loaded_ = record;
  shown_ = record;
  row_.Forget();
  number_ = number;
  attribute_ = attribute;
  columns_ = screen.Columns();
  rows_ = screen.Rows();
  scrolls_ = screen.Scrolls();
}

console::Screen PlayerView::Image(const playerfile::PlayerRecord& record) const {
  Offscreen host(columns_, rows_);
  console::Console drawing(host);
  drawing.SetTextAttribute(attribute_);
  DrawPlayerScreen(drawing, record, number_);
  return drawing.ScreenModel();
}

bool PlayerView::SameSize(const console::Screen& screen) const {
  return columns_ == screen.Columns() && rows_ == screen.Rows();
}

void PlayerView::ShowGone(console::Screen& screen) {
  if (SameSize(screen)) row_.Show(screen, Place::Gone);
}

void PlayerView::Show(console::Screen& screen, const playerfile::PlayerRecord& record) {
  if (!SameSize(screen)) return;
  // The miner is known by the two names shown, as the write-back knows it.
  row_.Show(screen, record.SameMiner(loaded_) ? Place::Loaded : Place::OtherMiner);
  if (record == shown_) return;
  const console::Screen before = Image(shown_);
  const console::Screen after = Image(record);
  // Lines typed since the drawing may have scrolled the player up.
  const long up = screen.Scrolls() - scrolls_;
  for (int row = 1; row <= rows_; ++row) {
    const long shownAt = row - up;
    if (shownAt < 1) continue;
    for (int column = 1; column <= columns_; ++column) {
      if (before.At(column, row) == after.At(column, row)) continue;
      screen.Put(column, static_cast<int>(shownAt), after.At(column, row));
    }
  }
  shown_ = record;
}

}  // namespace editor
