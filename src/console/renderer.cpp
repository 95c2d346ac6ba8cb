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

int ForegroundCode(int pc) {
  return pc < 8 ? 30 + kTerminalColour[static_cast<std::size_t>(pc)]
                : 90 + kTerminalColour[static_cast<std::size_t>(pc - 8)];
}

// PC background 0 is the start background, drawn as the terminal's own.
int BackgroundCode(int pc) {
  return pc == 0 ? 49 : 40 + kTerminalColour[static_cast<std::size_t>(pc)];
}

int ForegroundOf(const Cell& c) { return c.Attribute & 0x0F; }
int BackgroundOf(const Cell& c) { return (c.Attribute >> 4) & 0x07; }
bool BlinksIn(const Cell& c) { return (c.Attribute & 0x80) != 0; }
bool IsBlank(const Cell& c) { return cp437::IsBlank(c.Char); }

Cell BlankIn(int background) { return Cell{' ', static_cast<std::uint8_t>(background << 4)}; }

bool LooksSame(const Cell& a, const Cell& b) {
  if (IsBlank(a) || IsBlank(b)) {
    return IsBlank(a) && IsBlank(b) && BackgroundOf(a) == BackgroundOf(b);
  }
  return a == b;
}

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

const std::string& Shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

// One frame being painted from a known terminal state; copied to try
// alternatives and keep the shortest.
struct Painter {
  const Screen* Model;
  const cp437::GlyphTable* Glyphs;
  Renderer::Shown Terminal;
  std::string Out;

  int Columns() const { return Model->Columns(); }
  const Cell& Want(int column, int row) const { return Model->At(column, row); }
  std::string_view GlyphOf(const Cell& cell) const { return (*Glyphs)[cell.Char].View(); }
  Cell& Have(int column, int row) {
    return Terminal.Cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(Columns()) +
                          static_cast<std::size_t>(column - 1)];
  }
  bool Differs(int column, int row) { return !LooksSame(Have(column, row), Want(column, row)); }

  // Whether the wanted cell can be written with the current pen and look as
  // it must: a cheap way to step over a few cells.
  bool Rewritable(int column, int row) const {
    if (!Terminal.CurrentPen) return false;
    const Cell& want = Want(column, row);
    const Renderer::Pen& pen = *Terminal.CurrentPen;
    if (IsBlank(want)) return pen.Background == BackgroundOf(want);
    return pen.Foreground == ForegroundOf(want) && pen.Background == BackgroundOf(want) &&
           pen.Blink == BlinksIn(want);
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

  // Sets what the cell needs of the pen: a blank only needs its background.
  void SetPenFor(const Cell& want) {
    const bool blank = IsBlank(want);
    const int background = BackgroundOf(want);
    const std::optional<Renderer::Pen>& current = Terminal.CurrentPen;
    if (current && current->Background == background &&
        (blank ||
         (current->Foreground == ForegroundOf(want) && current->Blink == BlinksIn(want)))) {
      return;
    }
    Renderer::Pen reset;
    std::vector<int> resetParams{0};
    if (!blank) {
      reset.Foreground = ForegroundOf(want);
      resetParams.push_back(ForegroundCode(reset.Foreground));
    }
    if (background != 0) {
      reset.Background = background;
      resetParams.push_back(BackgroundCode(background));
    }
    if (!blank && BlinksIn(want)) {
      reset.Blink = true;
      resetParams.push_back(5);
    }
    std::string best = Sgr(resetParams);
    Renderer::Pen next = reset;
    if (current) {
      Renderer::Pen changed = *current;
      std::vector<int> params;
      if (!blank && changed.Foreground != ForegroundOf(want)) {
        changed.Foreground = ForegroundOf(want);
        params.push_back(ForegroundCode(changed.Foreground));
      }
      if (changed.Background != background) {
        changed.Background = background;
        params.push_back(BackgroundCode(background));
      }
      if (!blank && changed.Blink != BlinksIn(want)) {
        changed.Blink = BlinksIn(want);
        params.push_back(changed.Blink ? 5 : 25);
      }
      const std::string incremental = Sgr(params);
      if (incremental.size() < best.size()) {
        best = incremental;
        next = changed;
      }
    }
    Out += best;
    Terminal.CurrentPen = next;
  }

  void Put(int column, int row) {
    MoveTo(column, row);
    const Cell& want = Want(column, row);
    SetPenFor(want);
    Out += GlyphOf(want);
    Have(column, row) = IsBlank(want) ? BlankIn(BackgroundOf(want)) : want;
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
    const int background = BackgroundOf(Want(column, row));
    SetPenFor(BlankIn(background));
    Out += "\x1b[K";
    for (int x = column; x <= Columns(); ++x) Have(x, row) = BlankIn(background);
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
    const Cell& last = Want(Columns(), row);
    if (!IsBlank(last)) return 0;
    int start = Columns();
    while (start > 1 && IsBlank(Want(start - 1, row)) &&
           BackgroundOf(Want(start - 1, row)) == BackgroundOf(last)) {
      --start;
    }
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
int CommonBackground(const Screen& screen) {
  std::array<int, 8> count{};
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      const Cell& cell = screen.At(column, row);
      if (IsBlank(cell)) ++count[static_cast<std::size_t>(BackgroundOf(cell))];
    }
  }
  int best = 0;
  for (int b = 1; b < 8; ++b) {
    if (count[static_cast<std::size_t>(b)] > count[static_cast<std::size_t>(best)]) best = b;
  }
  return best;
}

}  // namespace

Renderer::Renderer(int columns, int rows, Codeset codeset)
    : columns_(columns), rows_(rows), glyphs_(&cp437::Glyphs(codeset)) {}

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
    const int background = CommonBackground(screen);
    prefix += kAutowrapOff;
    prefix += kHideCursor;
    prefix += Sgr(background == 0 ? std::vector<int>{0}
                                  : std::vector<int>{0, BackgroundCode(background)});
    prefix += "\x1b[H\x1b[2J";
    shown_.Cells.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                        BlankIn(background));
    shown_.Column = 1;
    shown_.Row = 1;
    shown_.ColumnKnown = true;
    shown_.CurrentPen = Pen{-1, background, false};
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
    Painter painter{&screen, glyphs_, shown_, std::string()};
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
