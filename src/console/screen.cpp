/*
 * Keeps a text screen in memory as a grid of cells with a cursor, a current attribute and counts
 * of bells and scrolls. Text passes character by character through WriteChar, which obeys control
 * codes, stores the cell and advances the cursor, calling LineFeed to scroll at the bottom.
 * Nothing is sent to a terminal here: Renderer reads the grid and sends nothing until the screen
 * counts as drawn.
 */
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "console/control_codes.h"

namespace console {

Screen::Screen(int columns, int rows, std::uint8_t textAttribute)
    : TextAttribute(textAttribute),
      columns_(columns),
      rows_(rows),
      cells_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
             Cell{' ', textAttribute}) {}

// Coordinates start at 1 and rows lie one after another: with 80 columns, column 1 of row 2 is
// index 80. The range is not checked, so callers must stay within the grid.
const Cell& Screen::At(int column, int row) const {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

Cell& Screen::CellAt(int column, int row) {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column - 1)];
}

void Screen::ClearScreen() {
  drawn_ = true;
  for (Cell& cell : cells_) cell = Cell{' ', TextAttribute};
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

// A position outside the grid is ignored whole, not clamped. This keeps the cursor valid for
// WriteChar, which indexes with it unchecked.
void Screen::MoveCursor(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Screen::SetTextColor(int color) {
  // The background stays; colours of 16 and up blink.
  const int c = color < 16 ? color : ((color & 0x0F) | 0x80);
  // 0x70 keeps the background and drops the old foreground and blink: attribute 0x1F with colour
  // 20 becomes 0x10 | 0x84 = 0x94.
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | c);
}

void Screen::LineFeed() {
  if (cursorRow_ < rows_) {
    ++cursorRow_;
    return;
  }
  // Scroll the whole screen up one row; the new bottom row is blank.
  ++scrolls_;
  const auto width = static_cast<std::ptrdiff_t>(columns_);
  // The ranges overlap, but moving towards the front is well defined because the destination
  // starts before the source.
  std::move(cells_.begin() + width, cells_.end(), cells_.begin());
  std::fill(cells_.end() - width, cells_.end(), Cell{' ', TextAttribute});
}

void Screen::WriteChar(std::uint8_t c) {
  drawn_ = true;
  switch (c) {
    case control::CarriageReturn:
      cursorColumn_ = 1;
      return;
    case control::LineFeed:
      LineFeed();
      return;
    case control::Backspace:
      // Only the cursor moves; the cell keeps its character, and column 1 is a stop.
      if (cursorColumn_ > 1) --cursorColumn_;
      return;
    case control::Bell:
      ++bells_;
      return;
    default:
      break;
  }
  CellAt(cursorColumn_, cursorRow_) = Cell{c, TextAttribute};
  // The cursor leaves the last column at once, scrolling from the bottom row.
  if (cursorColumn_ < columns_) {
    ++cursorColumn_;
  } else {
    // On an 80 by 25 screen, a character written at column 80 of row 25 scrolls at once and ends
    // up in row 24.
    cursorColumn_ = 1;
    LineFeed();
  }
}

void Screen::WriteText(std::string_view characters) {
  for (char c : characters) WriteChar(static_cast<std::uint8_t>(c));
}

void Screen::WriteNumber(std::int32_t n) { WriteText(std::to_string(n)); }

void Screen::EndLine() {
  WriteChar(control::CarriageReturn);
  WriteChar(control::LineFeed);
}

// Unlike WriteChar, this stores control codes as plain cells, uses the cell's own attribute and
// leaves the cursor alone.
void Screen::Put(int column, int row, Cell cell) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  drawn_ = true;
  CellAt(column, row) = cell;
}

// Reading resets the count, so each bell is handed out once.
int Screen::TakeBells() {
  const int bells = bells_;
  bells_ = 0;
  return bells;
}

}  // namespace console
