/*
 * Draws a message over the screen's last row cell by cell, keeping the covered cells in covered_
 * until Take puts them back.
 */
#include "editor/last_row.h"

namespace editor {

std::string_view LastPart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void LastRowMessage::Show(console::Screen& screen, std::string_view text, int color) {
  // Without this, a second message would save the first one's cells as the background.
  Take(screen);
  const int row = screen.Rows();
  // Keeps background bits 4 to 6 only: 0x1F with color 14 gives 0x1E.
  const auto attribute = static_cast<std::uint8_t>((screen.TextAttribute & 0x70) | color);
  for (int column = 1; column <= screen.Columns(); ++column) {
    covered_.push_back(screen.At(column, row));
    const auto at = static_cast<std::size_t>(column - 1);
    const auto c = static_cast<std::uint8_t>(at < text.size() ? text[at] : ' ');
    screen.Put(column, row, console::Cell{c, attribute});
  }
}

void LastRowMessage::Take(console::Screen& screen) {
  const int row = screen.Rows();
  for (std::size_t i = 0; i < covered_.size(); ++i) {
    screen.Put(static_cast<int>(i) + 1, row, covered_[i]);
  }
  covered_.clear();
}

}  // namespace editor
