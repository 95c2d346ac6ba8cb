#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/codeset.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace console {

// The terminal contract: everything the program ever sends to the terminal.
//
//   CSI ? 7 l        autowrap off: writing the last column never scrolls, so
//                    only the screen model decides when the screen scrolls
//   CSI ? 7 h        autowrap back on (at the end)
//   CSI ? 25 l / h   hide the cursor while a long frame is painted / show it
//   CSI H, CSI 2 J   home and erase the whole screen in the current background:
//                    the first frame and every frame after a resize or a stop
//   CSI r ; c H      cursor to row r, column c (CSI r H for column 1, CSI H
//                    for the top left)
//   CSI n A/B/C/D    cursor up/down/right/left n cells (n omitted for 1)
//   CSI n G          cursor to column n of the current row
//   CR, LF, BS       column 1; one row down in the same column (output
//                    processing is off, so LF is not turned into CR LF); one
//                    column left. LF is only sent above the bottom row.
//   CSI K            erase to the end of the row in the current background
//   CSI ... m        colours: 0 reset; 30-37 and 90-97 foreground; 40-47
//                    background, PC black as 40 too (never the terminal's
//                    own, 49, which a light theme shows white), so every
//                    terminal shows the DOS screen's colours; 5 / 25 blink
//                    on / off. Without colours (NO_COLOR) only 0, 1 / 22
//                    bold on / off for the bright colours 8-15, and 5 / 25.
//   BEL              the bells the screen collected
//   text             the code page 437 glyph of every cell byte in the
//                    terminal's character set: UTF-8, or one byte a
//                    character (Latin-1 and Latin-9 for the glyphs they have,
//                    an ASCII stand-in for the rest; ASCII alone in any other
//                    set). Never a control character, whatever the cell
//                    holds, and in a one-byte set never a byte from 0x80 to
//                    0x9F, which such a terminal takes as a control code.
//
// Nothing at all is sent before the program first draws, so a stop before
// that leaves the terminal showing what it showed; the restore at the end
// sends kRestore only when a frame went out.
//
// The terminal is expected to erase in the current background (as xterm and
// its descendants do), so an erase paints the DOS black, and to leave the
// cursor in the last column after writing there with autowrap off. The
// terminal never scrolls: a scroll of the screen is painted as the cells it
// changed.

// How the console's colours reach the terminal. Chosen once at start, with
// the character set.
enum class Colours {
  // Every PC colour as the DOS console shows it, black painted as black,
  // whatever the terminal's own colours: a light-themed terminal shows the
  // same screen as a dark one.
  Pc,
  // No colour at all (NO_COLOR): the terminal's own foreground and
  // background, bright text as bold, blink as blink.
  None,
};

// Turns the screen model into the bytes that bring the terminal up to date.
// It remembers what the terminal shows (cells, cursor, colours) and sends
// only what differs in look: a blank (space, 0x00, 0xFF) looks the same
// whatever its foreground and blink, so a screen cleared in another colour
// and redrawn with the same text costs nothing; without colours, text looks
// the same in every colour of one brightness.
class Renderer {
 public:
  Renderer(int columns, int rows, Codeset codeset = Codeset::Utf8, Colours colours = Colours::Pc);

  // Forgets what the terminal shows: the next frame erases it and paints all.
  void Invalidate() { fresh_ = true; }

  // The bytes for one frame, the `bells` BELs included; empty when the
  // terminal already shows `screen`, and while nothing was drawn on it (the
  // terminal keeps what it showed before the program, cursor and modes
  // included). From then on the terminal is taken to show `screen` with the
  // cursor at the screen's cursor.
  std::string Render(const Screen& screen, int bells);

  // Gives the terminal back its usual state: colours reset, cursor shown,
  // autowrap on. Nothing is erased: the last screen stays, as on the DOS
  // console, and what comes after it is in the terminal's own colours.
  static constexpr std::string_view kRestore = "\x1b[m\x1b[?25h\x1b[?7h";

  // What the terminal is known to show, kept in the look it has: blanks as a
  // space with only the background kept; without colours, a foreground of
  // 7 or 15 (bold) and no background.
  struct Pen {
    int Foreground = -1;  // PC colour 0-15; -1 is the terminal's own
    int Background = -1;  // PC colour 0-7; -1 is the terminal's own
    bool Blink = false;
  };
  struct Shown {
    std::vector<Cell> Cells;
    int Column = 1;
    int Row = 1;
    bool ColumnKnown = true;
    std::optional<Pen> CurrentPen;
  };

 private:
  int columns_;
  int rows_;
  const cp437::GlyphTable* glyphs_;
  Colours colours_;
  bool fresh_ = true;
  Shown shown_;
};

}  // namespace console
