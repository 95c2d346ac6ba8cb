#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/cp437.h"

namespace console {

namespace {

// The PC palette's order is not the terminal's: PC colour n is terminal
// colour kTerminalColour[n] (PC 1 blue is terminal 4, PC 4 red is 1).
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundOf(const Cell& c) { return c.Attribute & 0x0F; }
int BackgroundOf(const Cell& c) { return (c.Attribute >> 4) & 0x07; }
bool BlinksIn(const Cell& c) { return (c.Attribute & 0x80) != 0; }
bool IsBlank(const Cell& c) { return cp437::IsBlank(c.Char); }
bool IsBright(int pc) { return pc >= 8; }

Cell BlankIn(int background) { return Cell{' ', static_cast<std::uint8_t>(background << 4)}; }

// How a cell looks on the terminal: two cells of one look need no painting
// over each other. A blank shows only its background; without colours
// there is no background, and a foreground is only bright (bold) or not.
Cell LookOf(const Cell& c, Colours colours) {
  if (colours == Colours::None) {
    if (IsBlank(c)) return BlankIn(0);
    const int foreground = IsBright(ForegroundOf(c)) ? 0x0F : 0x07;
    return Cell{c.Char, static_cast<std::uint8_t>(foreground | (c.Attribute & 0x80))};
  }
  return IsBlank(c) ? BlankIn(BackgroundOf(c)) : c;
}

// The pen after a reset (CSI m): the terminal's own colours, which without
// colours are the look of a plain foreground on the only background.
Renderer::Pen ResetPen(Colours colours) {
  if (colours == Colours::None) return Renderer::Pen{0x07, 0, false};
  return Renderer::Pen{};
}

int ForegroundCode(int pc, Colours colours) {
  if (colours == Colours::None) return IsBright(pc) ? 1 : 22;
  return pc < 8 ? 30 + kTerminalColour[static_cast<std::size_t>(pc)]
                : 90 + kTerminalColour[static_cast<std::size_t>(pc - 8)];
}

// PC black too: the terminal's own background (49) may be any colour. No
// background is ever asked for without colours, where every look has the
// reset's.
int BackgroundCode(int pc) { return 40 + kTerminalColour[static_cast<std::size_t>(pc)]; }

// CSI n <final>, with n left out where it is 1.
std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

std::string Sgr(const std::vector<int>& params) {
  if (params.size() == 1 && params[0] == 0) return "\x1b[m";
  std::string s = "\x1b[";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) s += ';';
    s += std::to_string(params[i]);
  }
  s += 'm';
  return s;
}

// The SGR parameters that take `pen` to what a cell of this look needs (a
// blank only needs its background), and the pen as they leave it.
std::vector<int> PenChanges(Renderer::Pen& pen, const Cell& look, Colours colours) {
  std::vector<int> params;
  const bool blank = IsBlank(look);
  if (!blank && pen.Foreground != ForegroundOf(look)) {
    pen.Foreground = ForegroundOf(look);
    params.push_back(ForegroundCode(pen.Foreground, colours));
  }
  if (pen.Background != BackgroundOf(look)) {
    pen.Background = BackgroundOf(look);
    params.push_back(BackgroundCode(pen.Background));
  }
  if (!blank && pen.Blink != BlinksIn(look)) {
    pen.Blink = BlinksIn(look);
    params.push_back(pen.Blink ? 5 : 25);
  }
  return params;
}

struct PenSetting {
  std::string Bytes;
  Renderer::Pen Pen;
};

// A reset and what a cell of this look needs on top: right from any state
// the terminal may be in.
PenSetting ResetFor(const Cell& look, Colours colours) {
  PenSetting setting{{}, ResetPen(colours)};
  std::vector<int> params = PenChanges(setting.Pen, look, colours);
  params.insert(params.begin(), 0);
  setting.Bytes = Sgr(params);
  return setting;
}

const std::string& Shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// One frame being painted from a known terminal state; copied to try
// alternatives and keep the shortest.
struct Painter {
  const Screen* Model;
  const cp437::GlyphTable* Glyphs;
  Colours Palette;
  Renderer::Shown Terminal;
  std::string Out;

  int Columns() const { return Model->Columns(); }
  const Cell& Want(int column, int row) const { return Model->At(column, row); }
  // The wanted cell as it must look.
  Cell Look(int column, int row) const { return LookOf(Want(column, row), Palette); }
  std::string_view GlyphOf(const Cell& cell) const { return (*Glyphs)[cell.Char].View(); }
  Cell& Have(int column, int row) {
    return Terminal.Cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(Columns()) +
                          static_cast<std::size_t>(column - 1)];
  }
  bool Differs(int column, int row) { return Have(column, row) != Look(column, row); }

  // Whether the pen draws a cell of this look: a blank only needs its
  // background.
  static bool Draws(const Renderer::Pen& pen, const Cell& look) {
    if (pen.Background != BackgroundOf(look)) return false;
    return IsBlank(look) || (pen.Foreground == ForegroundOf(look) && pen.Blink == BlinksIn(look));
  }

  // Whether the wanted cell can be written with the current pen and look as
  // it must: a cheap way to step over a few cells.
  bool Rewritable(int column, int row) const {
    return Terminal.CurrentPen && Draws(*Terminal.CurrentPen, Look(column, row));
  }

  std::string MoveBytes(int column, int row) const {
    std::string absolute = "\x1b[";
    if (row != 1 || column != 1) absolute += std::to_string(row);
    if (column != 1) absolute += ';' + std::to_string(column);
    absolute += 'H';

    std::string vertical;
    const int down = row - Terminal.Row;
    if (down > 0) {
      vertical = Shorter(std::string(static_cast<std::size_t>(down), '\n'), Csi(down, 'B'));
    } else if (down < 0) {
      vertical = Csi(-down, 'A');
    }

    // LF, CUU and CUD keep the column, so the column move is the same after.
    std::string horizontal = '\r' + (column > 1 ? Csi(column - 1, 'C') : std::string());
    horizontal = Shorter(horizontal, Csi(column, 'G'));
    if (Terminal.ColumnKnown) {
      const int right = column - Terminal.Column;
      if (right == 0) {
        horizontal.clear();
      } else if (right > 0) {
        horizontal = Shorter(horizontal, Csi(right, 'C'));
      } else {
        horizontal = Shorter(horizontal, std::string(static_cast<std::size_t>(-right), '\b'));
        horizontal = Shorter(horizontal, Csi(-right, 'D'));
      }
    }
    return Shorter(absolute, vertical + horizontal);
  }

  void MoveTo(int column, int row) {
    if (Terminal.ColumnKnown && Terminal.Column == column && Terminal.Row == row) return;
    const std::string move = MoveBytes(column, row);
    if (Terminal.ColumnKnown && Terminal.Row == row && column > Terminal.Column) {
      // Writing the cells in between again may be shorter than a move.
      std::string over;
      bool ok = true;
      for (int x = Terminal.Column; x < column && ok; ++x) {
        ok = Rewritable(x, row);
        if (ok) over += GlyphOf(Want(x, row));
        ok = ok && over.size() < move.size();
      }
      if (ok) {
        Out += over;
        Terminal.Column = column;
        return;
      }
    }
    Out += move;
    Terminal.Column = column;
    Terminal.Row = row;
    Terminal.ColumnKnown = true;
  }

  // Sets what a cell of this look needs of the pen: from a reset or from
  // the pen as it is, whichever is shorter.
  void SetPenFor(const Cell& look) {
    const std::optional<Renderer::Pen>& current = Terminal.CurrentPen;
    if (current && Draws(*current, look)) return;
    PenSetting best = ResetFor(look, Palette);
    if (current) {
      Renderer::Pen changed = *current;
      const std::string incremental = Sgr(PenChanges(changed, look, Palette));
      if (incremental.size() < best.Bytes.size()) best = PenSetting{incremental, changed};
    }
    Out += best.Bytes;
    Terminal.CurrentPen = best.Pen;
  }

  void Put(int column, int row) {
    MoveTo(column, row);
    const Cell look = Look(column, row);
    SetPenFor(look);
    Out += GlyphOf(Want(column, row));
    Have(column, row) = look;
    // With autowrap off the cursor stays in the last column; a terminal that
    // keeps a pending wrap there would differ, so rely on neither.
    if (column < Columns()) {
      Terminal.Column = column + 1;
    } else {
      Terminal.ColumnKnown = false;
    }
  }

  void EraseFrom(int column, int row) {
    MoveTo(column, row);
    const Cell blank = Look(column, row);
    SetPenFor(blank);
    Out += "\x1b[K";
    for (int x = column; x <= Columns(); ++x) Have(x, row) = blank;
  }

  bool RowDiffers(int row) {
    for (int x = 1; x <= Columns(); ++x) {
      if (Differs(x, row)) return true;
    }
    return false;
  }

  // The first differing cell of the row's blank tail (blanks of one
  // background up to the last column), where an erase can take over; 0 if
  // there is none.
  int EraseStart(int row) {
    const Cell last = Look(Columns(), row);
    if (!IsBlank(last)) return 0;
    int start = Columns();
    while (start > 1 && Look(start - 1, row) == last) --start;
    for (int x = start; x <= Columns(); ++x) {
      if (Differs(x, row)) return x;
    }
    return 0;
  }

  void PaintRow(int row, int eraseFrom) {
    const int end = eraseFrom != 0 ? eraseFrom : Columns() + 1;
    for (int x = 1; x < end; ++x) {
      if (Differs(x, row)) Put(x, row);
    }
    if (eraseFrom != 0) EraseFrom(eraseFrom, row);
  }

  // What painting one row may change, to try another way of painting it.
  struct RowMark {
    std::vector<Cell> Cells;
    Renderer::Shown Cursor;  // cursor and pen only; its cells stay empty
    std::size_t OutSize;
  };
  RowMark Mark(int row) {
    const auto first = Terminal.Cells.begin() + static_cast<std::ptrdiff_t>(row - 1) * Columns();
    return RowMark{
        std::vector<Cell>(first, first + Columns()),
        Renderer::Shown{
            {}, Terminal.Column, Terminal.Row, Terminal.ColumnKnown, Terminal.CurrentPen},
        Out.size()};
  }
  void Rollback(const RowMark& mark, int row) {
    std::copy(mark.Cells.begin(), mark.Cells.end(),
              Terminal.Cells.begin() + static_cast<std::ptrdiff_t>(row - 1) * Columns());
    Terminal.Column = mark.Cursor.Column;
    Terminal.Row = mark.Cursor.Row;
    Terminal.ColumnKnown = mark.Cursor.ColumnKnown;
    Terminal.CurrentPen = mark.Cursor.CurrentPen;
    Out.resize(mark.OutSize);
  }

  // Paints the row cell by cell or with an erase of its tail, whichever is
  // shorter from here.
  void UpdateRow(int row) {
    if (!RowDiffers(row)) return;
    const int eraseFrom = EraseStart(row);
    if (eraseFrom == 0) {
      PaintRow(row, 0);
      return;
    }
    const RowMark before = Mark(row);
    PaintRow(row, eraseFrom);
    const std::size_t erasing = Out.size() - before.OutSize;
    const RowMark erased = Mark(row);
    const std::string erasedOut = Out.substr(before.OutSize);
    Rollback(before, row);
    PaintRow(row, 0);
    if (Out.size() - before.OutSize <= erasing) return;
    Rollback(erased, row);
    Out.resize(before.OutSize);
    Out += erasedOut;
  }
};

constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::size_t kHiddenFrameBytes = 20 * (kHideCursor.size() + kShowCursor.size());

// The background most blanks of the screen have: the whole screen is erased
// in it, so they need not be painted.
int CommonBackground(const Screen& screen, Colours colours) {
  std::array<int, 8> count{};
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      const Cell look = LookOf(screen.At(column, row), colours);
      if (IsBlank(look)) ++count[static_cast<std::size_t>(BackgroundOf(look))];
    }
  }
  int best = 0;
  for (int b = 1; b < 8; ++b) {
    if (count[static_cast<std::size_t>(b)] > count[static_cast<std::size_t>(best)]) best = b;
  }
  return best;
}

}  // namespace

Renderer::Renderer(int columns, int rows, Codeset codeset, Colours colours)
    : columns_(columns), rows_(rows), glyphs_(&cp437::Glyphs(codeset)), colours_(colours) {}

std::string Renderer::Render(const Screen& screen, int bells) {
  if (!screen.Drawn()) return {};
  if (screen.Columns() != columns_ || screen.Rows() != rows_) {
    columns_ = screen.Columns();
    rows_ = screen.Rows();
    fresh_ = true;
  }
  std::string prefix;
  if (fresh_) {
    // Nothing of what the terminal shows is known: erase it all in the most
    // common background and paint the rest as differences.
    const Cell blank = BlankIn(CommonBackground(screen, colours_));
    const PenSetting pen = ResetFor(blank, colours_);
    prefix += kAutowrapOff;
    prefix += kHideCursor;
    prefix += pen.Bytes;
    prefix += "\x1b[H\x1b[2J";
    shown_.Cells.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                        blank);
    shown_.Column = 1;
    shown_.Row = 1;
    shown_.ColumnKnown = true;
    shown_.CurrentPen = pen.Pen;
  }

  // Rows top to bottom; or first the row the terminal's cursor is on, or
  // last the row the cursor must end on, so the frame takes fewer jumps.
  // The shortest of these wins.
  const int cursorRow = screen.CursorRow();
  const int startRow = shown_.Row;
  std::optional<Painter> best;
  for (int order = 0; order < 4; ++order) {
    const bool startFirst = (order & 1) != 0;
    const bool cursorLast = (order & 2) != 0;
    Painter painter{&screen, glyphs_, colours_, shown_, std::string()};
    if (startFirst && !(cursorLast && startRow == cursorRow)) painter.UpdateRow(startRow);
    for (int row = 1; row <= rows_; ++row) {
      if (!(cursorLast && row == cursorRow)) painter.UpdateRow(row);
    }
    if (cursorLast) painter.UpdateRow(cursorRow);
    painter.MoveTo(screen.CursorColumn(), screen.CursorRow());
    if (!best || painter.Out.size() < best->Out.size()) best = std::move(painter);
  }

  // A long frame (a whole screen, a new player's screen over the start
  // screen) is painted with the cursor hidden: it sweeps the rows, which
  // over a slow link takes long enough to be seen, and the hiding costs a
  // twentieth of it at most. A pass's frame is a few short jumps, where the
  // 12 bytes of hiding and showing would be an eighth of an edit.
  const bool hide = fresh_ || best->Out.size() >= kHiddenFrameBytes;
  std::string out = std::move(prefix);
  if (hide && !fresh_) out += kHideCursor;
  out += best->Out;
  if (hide) out += kShowCursor;
  out.append(static_cast<std::size_t>(bells > 0 ? bells : 0), '\a');
  shown_ = std::move(best->Terminal);
  fresh_ = false;
  return out;
}

}  // namespace console
