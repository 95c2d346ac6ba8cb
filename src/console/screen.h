#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace console {

// One character cell of the text screen: a code page 437 byte and its
// attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t Char = ' ';
  std::uint8_t Attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The console's text screen as the program sees it, independent of any
// terminal: cells, cursor and the current attribute, with the console's own
// wrapping, scrolling and control-character rules. Coordinates count from 1.
class Screen {
 public:
  Screen(int columns, int rows, std::uint8_t textAttribute);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const Cell& At(int column, int row) const;
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }

  // The attribute every written character and every blank takes.
  std::uint8_t TextAttribute = 0x07;

  void ClearScreen();
  // Does nothing when either coordinate lies outside the screen (0 included).
  void MoveCursor(int column, int row);
  void SetTextColor(int color);
  // One byte: CR, LF, BS and BEL act; every other byte is shown as its glyph.
  void WriteChar(std::uint8_t c);
  void WriteText(std::string_view characters);
  void WriteNumber(std::int32_t n);
  // CR then LF.
  void EndLine();

  // BELs written since the last call; the renderer sounds them.
  int TakeBells();

  // Sets one cell as it is, and nothing else: the cursor stays, no byte
  // acts as a control, nothing scrolls. For what is drawn over the screen
  // in place, where the console's own writing would move or scroll. Does
  // nothing outside the screen.
  void Put(int column, int row, Cell cell);
  // How many times the screen has scrolled up since it was made.
  long Scrolls() const { return scrolls_; }

  // Whether anything was cleared or written yet. Until then the screen is
  // the terminal's as found, whatever it shows, and nothing is sent to it.
  bool Drawn() const { return drawn_; }

 private:
  void LineFeed();
  Cell& CellAt(int column, int row);

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  int bells_ = 0;
  long scrolls_ = 0;
  bool drawn_ = false;
};

}  // namespace console
