#include "console/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/screen.h"

namespace console {

// A row of a table of colours, as the test output names it.
void PrintTo(Colours colours, std::ostream* out) {
  *out << (colours == Colours::Pc ? "PC colours" : "no colours");
}

namespace {

// libvterm standing in for the user's terminal: what it shows after the
// renderer's bytes must be the screen model, cell for cell.
class Emulator {
 public:
  // `colours`: what the cells must show, the PC's colours or none at all.
  Emulator(int columns, int rows, Colours colours = Colours::Pc)
      : columns_(columns), rows_(rows), colours_(colours), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Emulator*>(user)->CursorVisible = value->boolean;
      return 1;
    };
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->Bells;
      return 1;
    };
    callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
      ++static_cast<Emulator*>(user)->Scrolls;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // Empty when the emulator shows the model; else the first difference.
  std::string Mismatch(const Screen& model) const {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const std::string why = CellMismatch(model.At(column, row), CellAt(column, row), colours_);
        if (!why.empty()) {
          std::ostringstream out;
          out << "cell " << column << "," << row << " byte " << int(model.At(column, row).Char)
              << " attribute " << int(model.At(column, row).Attribute) << ": " << why;
          return out.str();
        }
      }
    }
    const VTermPos cursor = Cursor();
    if (cursor.col + 1 != model.CursorColumn() || cursor.row + 1 != model.CursorRow()) {
      std::ostringstream out;
      out << "cursor at " << cursor.col + 1 << "," << cursor.row + 1 << ", model "
          << model.CursorColumn() << "," << model.CursorRow();
      return out.str();
    }
    if (!CursorVisible) return "cursor hidden";
    return {};
  }

  bool CursorVisible = true;
  int Bells = 0;
  int Scrolls = 0;

 private:
  static std::string CellMismatch(const Cell& want, const VTermScreenCell& have, Colours colours) {
    static constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const bool blank = cp437::IsBlank(want.Char);
    const std::uint32_t shown = have.chars[0];
    if (blank) {
      if (shown != 0 && shown != ' ') return "not blank";
    } else if (shown != cp437::CodePoint(want.Char) || have.chars[1] != 0 || have.width != 1) {
      return "glyph U+" + std::to_string(shown);
    }
    if (colours == Colours::None) {
      // The terminal's own colours everywhere; bright as bold.
      if (!VTERM_COLOR_IS_DEFAULT_BG(&have.bg)) return "background is not the terminal's own";
      if (blank) return {};
      if (!VTERM_COLOR_IS_DEFAULT_FG(&have.fg)) return "foreground is not the terminal's own";
      if (have.attrs.bold != ((want.Attribute & 0x08) != 0)) return "bold";
    } else {
      // Black too is a colour of the palette, never the terminal's own.
      const int background = (want.Attribute >> 4) & 7;
      if (!VTERM_COLOR_IS_INDEXED(&have.bg) || VTERM_COLOR_IS_DEFAULT_BG(&have.bg) ||
          have.bg.indexed.idx != kTerminalColour[background]) {
        return VTERM_COLOR_IS_DEFAULT_BG(&have.bg)
                   ? std::string("background is the terminal's own")
                   : "background " + std::to_string(have.bg.indexed.idx);
      }
      if (blank) return {};
      const int foreground = want.Attribute & 0x0F;
      const int index = (foreground & 8) + kTerminalColour[foreground & 7];
      if (!VTERM_COLOR_IS_INDEXED(&have.fg) || VTERM_COLOR_IS_DEFAULT_FG(&have.fg) ||
          have.fg.indexed.idx != index) {
        return "foreground " + std::to_string(have.fg.indexed.idx);
      }
      if (have.attrs.bold) return "bold";
    }
    if (have.attrs.blink != ((want.Attribute & 0x80) != 0)) return "blink";
    if (have.attrs.reverse || have.attrs.underline || have.attrs.italic) {
      return "stray attribute";
    }
    return {};
  }

  int columns_;
  int rows_;
  Colours colours_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// Empty when every byte is text, one of the renderer's own sequences (CSI
// parameters final), CR, LF, BS or BEL; else what was found.
std::string ForeignControl(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC not starting a CSI";
      i += 2;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x30 &&
             static_cast<unsigned char>(bytes[i]) <= 0x3F) {
        ++i;
      }
      if (i >= bytes.size() || static_cast<unsigned char>(bytes[i]) < 0x40 ||
          static_cast<unsigned char>(bytes[i]) > 0x7E) {
        return "unfinished CSI";
      }
    } else if (b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != '\a') {
      return "control byte " + std::to_string(b);
    } else if (b == 0x7F) {
      return "DEL";
    } else if (b == 0xC2 && i + 1 < bytes.size() &&
               static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
      return "C1 control as UTF-8";
    } else if (b >= 0x80 && b < 0xC0) {
      // a continuation byte is only valid after a lead byte, checked there
      if (i == 0) return "stray continuation byte";
    }
  }
  return {};
}

// The parameters of every SGR sequence (CSI ... m) in the bytes, in order;
// an empty parameter is 0.
std::vector<int> SgrParameters(std::string_view bytes) {
  std::vector<int> params;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
      ++end;
    }
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    std::istringstream fields(std::string(bytes.substr(at + 2, end - at - 2)));
    std::string field;
    bool any = false;
    while (std::getline(fields, field, ';')) {
      params.push_back(field.empty() ? 0 : std::stoi(field));
      any = true;
    }
    if (!any) params.push_back(0);
  }
  return params;
}

// Empty when every SGR parameter sent is one the colours allow: with the
// PC's colours the palette's own (black as 40, never the terminal's own 49),
// without colours only reset, bold and blink; else the first other one.
std::string ForeignSgr(std::string_view bytes, Colours colours) {
  for (const int p : SgrParameters(bytes)) {
    const bool always = p == 0 || p == 5 || p == 25;
    const bool allowed =
        colours == Colours::None
            ? always || p == 1 || p == 22
            : always || (p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97);
    if (!allowed) return "SGR " + std::to_string(p);
  }
  return {};
}

// A model and the emulator watching what the renderer sends for it.
struct Rig {
  explicit Rig(int columns = 80, int rows = 25, Colours colours = Colours::Pc)
      : Model(columns, rows, 0x07),
        Terminal(columns, rows, colours),
        Paint(columns, rows, Codeset::Utf8, colours) {}

  std::string Frame() {
    const std::string bytes = Paint.Render(Model, Model.TakeBells());
    Terminal.Feed(bytes);
    return bytes;
  }

  Screen Model;
  Emulator Terminal;
  Renderer Paint;
};

TEST(Renderer, FirstFrameTurnsAutowrapOffAndErasesWhatWasThere) {
  Rig rig;
  rig.Terminal.Feed("old shell output\r\n\x1b[41mred\x1b[m");
  rig.Model.MoveCursor(10, 5);
  rig.Model.WriteText("hi");
  const std::string bytes = rig.Frame();
  EXPECT_EQ(bytes.rfind("\x1b[?7l", 0), 0u) << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

// Until the program draws, the terminal keeps what it showed, cursor
// included: no frame, not even the modes. The first drawing then takes the
// whole screen.
TEST(Renderer, NothingIsSentBeforeTheFirstDrawing) {
  Rig rig;
  rig.Terminal.Feed("$ ls\r\nPLAYER.DAT\r\n$ ");
  rig.Model.MoveCursor(30, 10);
  rig.Model.SetTextColor(14);
  EXPECT_EQ(rig.Frame(), "");
  EXPECT_EQ(rig.Terminal.CellAt(1, 2).chars[0], 'P');
  EXPECT_EQ(rig.Terminal.Cursor().col, 2);
  rig.Model.WriteChar('x');
  const std::string bytes = rig.Frame();
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos) << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

// Every attribute byte on one screen: colours through the one table, the
// start background as the terminal's own, blink as blink.
TEST(Renderer, EveryAttributeShowsItsColours) {
  Rig rig;
  for (int attribute = 0; attribute < 256; ++attribute) {
    rig.Model.MoveCursor(1 + (attribute % 16) * 3, 1 + attribute / 16);
    rig.Model.TextAttribute = static_cast<std::uint8_t>(attribute);
    rig.Model.WriteText("A ");
  }
  rig.Frame();
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

struct ColourCase {
  std::uint8_t Attribute;
  const char* Sgr;
};

TEST(Renderer, PcColoursAreNotInTerminalOrder) {
  const ColourCase cases[] = {
      {0x01, "34"}, {0x04, "31"}, {0x03, "36"}, {0x06, "33"}, {0x05, "35"}, {0x02, "32"},
      {0x07, "37"}, {0x00, "30"}, {0x08, "90"}, {0x09, "94"}, {0x0C, "91"}, {0x0E, "93"},
      {0x0F, "97"}, {0x10, "44"}, {0x40, "41"}, {0x60, "43"}, {0x70, "47"}, {0x81, "5"},
  };
  for (const ColourCase& c : cases) {
    Rig rig;
    rig.Model.ClearScreen();
    rig.Frame();
    rig.Model.TextAttribute = c.Attribute;
    rig.Model.WriteChar('x');
    const std::string bytes = rig.Frame();
    // The one SGR sequence of the frame names the colour.
    const std::size_t begin = bytes.find("\x1b[");
    const std::size_t end = bytes.find('m', begin);
    ASSERT_NE(end, std::string::npos) << int(c.Attribute);
    const std::string params = ";" + bytes.substr(begin + 2, end - begin - 2) + ";";
    EXPECT_NE(params.find(std::string(";") + c.Sgr + ";"), std::string::npos)
        << int(c.Attribute) << " sent " << params;
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
  }
}

// The first frame erases the whole screen in the DOS black, painted as the
// palette's black, so a terminal with a light background shows the black
// screen; without colours, in the terminal's own.
TEST(Renderer, TheFirstFrameErasesInTheDosBlack) {
  struct Case {
    const char* Name;
    Colours Use;
    const char* Prefix;
  };
  const Case cases[] = {
      {"PC colours", Colours::Pc, "\x1b[?7l\x1b[?25l\x1b[0;40m\x1b[H\x1b[2J"},
      {"no colours", Colours::None, "\x1b[?7l\x1b[?25l\x1b[m\x1b[H\x1b[2J"},
  };
  for (const Case& c : cases) {
    Rig rig(80, 25, c.Use);
    rig.Terminal.Feed("\x1b[47mleft by the shell\x1b[m");
    rig.Model.ClearScreen();
    rig.Model.MoveCursor(10, 5);
    rig.Model.WriteText("Player 0");
    const std::string bytes = rig.Frame();
    EXPECT_EQ(bytes.rfind(c.Prefix, 0), 0u) << c.Name << ": " << bytes;
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << c.Name;
  }
}

// Without colours no colour is sent at all: the bright colours are bold,
// every other colour and every background the terminal's own.
TEST(Renderer, WithoutColoursBrightIsBoldAndNothingElseIsSent) {
  struct Case {
    const char* Name;
    std::uint8_t Attribute;
    const char* Bytes;
  };
  const Case cases[] = {
      {"light grey", 0x07, "x"},           {"blue", 0x01, "x"},
      {"black on black", 0x00, "x"},       {"dark grey", 0x08, "\x1b[1mx"},
      {"yellow", 0x0E, "\x1b[1mx"},        {"yellow on blue", 0x1E, "\x1b[1mx"},
      {"blinking blue", 0x81, "\x1b[5mx"}, {"blinking white", 0x8F, "\x1b[1;5mx"},
  };
  for (const Case& c : cases) {
    Rig rig(80, 25, Colours::None);
    rig.Model.ClearScreen();
    rig.Frame();
    rig.Model.TextAttribute = c.Attribute;
    rig.Model.WriteChar('x');
    EXPECT_EQ(rig.Frame(), c.Bytes) << c.Name;
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << c.Name;
    // And back to plain text: the shortest way off.
    rig.Model.TextAttribute = 0x03;
    rig.Model.WriteChar('y');
    EXPECT_EQ(rig.Frame(), c.Bytes[1] == '\0' ? "y" : "\x1b[my") << c.Name;
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << c.Name;
  }
}

// Without colours, a colour that keeps its brightness is the same look: the
// editor's screens in other colours cost nothing to draw over each other.
TEST(Renderer, WithoutColoursOnlyBrightnessAndBlinkAreALook) {
  Rig rig(80, 25, Colours::None);
  const auto draw = [&](int header, int text, std::uint8_t clearIn) {
    rig.Model.TextAttribute = clearIn;
    rig.Model.ClearScreen();
    rig.Model.SetTextColor(header);
    rig.Model.WriteText("Player 4");
    rig.Model.EndLine();
    rig.Model.SetTextColor(text);
    rig.Model.WriteText("Miner: Ada");
  };
  draw(9, 4, 0x07);
  rig.Frame();
  draw(14, 1, 0x40);
  EXPECT_EQ(rig.Frame(), "");
  draw(1, 1, 0x07);
  EXPECT_NE(rig.Frame(), "");
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

TEST(Renderer, EveryByteGoesOutAsItsGlyph) {
  Rig rig;
  rig.Model.TextAttribute = 0x1F;
  for (int b = 0; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 10 || b == 13) continue;  // these act on the model
    rig.Model.WriteChar(static_cast<std::uint8_t>(b));
  }
  const std::string bytes = rig.Frame();
  EXPECT_EQ(ForeignControl(bytes), "");
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
  EXPECT_EQ(rig.Terminal.Scrolls, 0);
}

// A terminal in a one-byte set is sent one byte a cell: the set's own
// letter where it has the glyph, else the stand-in, and never one of the
// 8-bit control codes 0x80-0x9F (0x9B, the code page's cent sign, would
// start a sequence there). Each glyph takes its one cell, so the cursor
// ends where the model says.
TEST(Renderer, InAOneByteSetEachCellIsOneCharacterOfTheSet) {
  struct Case {
    const char* Name;
    Codeset Set;
    const char* FirstRow;  // in UTF-8, as the terminal shows it
  };
  const Case cases[] = {
      {"Latin-1", Codeset::Latin1, "Ren\u00E9 == \u00A2?#|\u00BD"},
      {"ASCII", Codeset::Ascii, "Ren? == ??#|?"},
  };
  for (const Case& c : cases) {
    Screen model(80, 25, 0x07);
    model.WriteText("Ren\x82 \xCD\xCD \x9B\x1B\xB0|\xAB");
    model.MoveCursor(1, 3);
    for (int b = 0; b < 256; ++b) {
      if (b == 7 || b == 8 || b == 10 || b == 13) continue;  // these act on the model
      model.WriteChar(static_cast<std::uint8_t>(b));
    }
    Renderer paint(80, 25, c.Set);
    const std::string bytes = paint.Render(model, 0);
    EXPECT_EQ(ForeignControl(bytes), "") << c.Name;
    std::string asShown;  // what the terminal makes of it, for the emulator
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << c.Name << " sent " << int(b);
      if (c.Set == Codeset::Ascii) {
        EXPECT_LT(b, 0x80) << c.Name;
      }
      if (b < 0x80) {
        asShown += ch;
      } else {
        asShown += static_cast<char>(0xC0 | (b >> 6));
        asShown += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    Emulator terminal(80, 25);
    terminal.Feed(asShown);
    std::u32string row;
    for (int column = 1; column <= 13; ++column) row += terminal.CellAt(column, 1).chars[0];
    std::u32string want;
    const std::string first = c.FirstRow;
    for (std::size_t i = 0; i < first.size(); ++i) {
      const auto lead = static_cast<unsigned char>(first[i]);
      // The rows hold ASCII and two-byte UTF-8 only.
      want += lead < 0x80 ? char32_t{lead}
                          : static_cast<char32_t>(((lead & 0x1F) << 6) |
                                                  (static_cast<unsigned char>(first[++i]) & 0x3F));
    }
    EXPECT_TRUE(row == want) << c.Name;
    EXPECT_EQ(terminal.Cursor().col + 1, model.CursorColumn()) << c.Name;
    EXPECT_EQ(terminal.Cursor().row + 1, model.CursorRow()) << c.Name;
  }
}

TEST(Renderer, NothingChangedSendsNothing) {
  Rig rig;
  rig.Model.WriteText("steady");
  rig.Frame();
  EXPECT_EQ(rig.Frame(), "");
}

// The editor clears in another attribute each pass and writes the same
// text: blanks look alike whatever their foreground and blink.
TEST(Renderer, ClearAndRedrawInAnotherForegroundCostsNothing) {
  Rig rig;
  const auto draw = [&](std::uint8_t clearIn) {
    rig.Model.TextAttribute = clearIn;
    rig.Model.ClearScreen();
    rig.Model.MoveCursor(3, 3);
    rig.Model.SetTextColor(9);
    rig.Model.WriteText("Player 4");
    rig.Model.MoveCursor(3, 4);
    rig.Model.SetTextColor(20);
    rig.Model.WriteText("blinking");
    rig.Model.MoveCursor(10, 10);
  };
  draw(0x07);
  rig.Frame();
  draw(0x05);
  EXPECT_EQ(rig.Frame(), "");
  draw(0x8C);
  EXPECT_EQ(rig.Frame(), "");
  // Another background is another look.
  draw(0x15);
  EXPECT_NE(rig.Frame(), "");
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

TEST(Renderer, AdjacentWritesNeedNoCursorMove) {
  Rig rig;
  rig.Model.MoveCursor(5, 5);
  rig.Model.WriteText("ab");
  rig.Frame();
  rig.Model.WriteText("cd");
  EXPECT_EQ(rig.Frame(), "cd");
  rig.Model.WriteText("\xCD\xCD");
  EXPECT_EQ(rig.Frame(), "\u2550\u2550");
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

// Stepping over unchanged cells by writing them again is only done where
// they keep their look with the pen as it is.
TEST(Renderer, StepsOverCellsOnlyWhereTheyKeepTheirLook) {
  const std::uint8_t between[] = {0x07, 0x87, 0x02, 0x17};
  for (std::uint8_t attribute : between) {
    Rig rig;
    rig.Model.MoveCursor(5, 4);
    rig.Model.WriteText("a");
    rig.Model.TextAttribute = attribute;
    rig.Model.WriteText("B");
    rig.Model.TextAttribute = 0x07;
    rig.Model.WriteText("c");
    rig.Frame();
    rig.Model.MoveCursor(5, 4);
    rig.Model.WriteText("x");
    rig.Model.MoveCursor(7, 4);
    rig.Model.WriteText("y");
    const std::string bytes = rig.Frame();
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << int(attribute);
    if (attribute == 0x07) {
      EXPECT_EQ(bytes, "\b\b\bxBy") << "steps over B by writing it";
    }
  }
}

struct MoveCase {
  const char* Name;
  int FromColumn, FromRow, ToColumn, ToRow;
  const char* Bytes;
};

// Only the cursor moves: the shortest way there.
TEST(Renderer, ShortestCursorMoves) {
  const MoveCase cases[] = {
      {"left one", 10, 5, 9, 5, "\b"},
      {"left two", 10, 5, 8, 5, "\b\b"},
      {"left five", 40, 5, 35, 5, "\x1b[5D"},
      {"left to column 50", 70, 5, 50, 5, "\x1b[50G"},
      {"left far", 40, 5, 10, 5, "\r\x1b[9C"},
      {"right", 10, 5, 15, 5, "\x1b[5C"},
      {"right one over a blank", 10, 5, 11, 5, " "},
      {"column 1", 30, 5, 1, 5, "\r"},
      {"column 2", 30, 5, 2, 5, "\r\x1b[C"},
      {"down one", 10, 5, 10, 6, "\n"},
      {"next row start", 30, 5, 1, 6, "\n\r"},
      {"down many", 10, 2, 10, 20, "\x1b[18B"},
      {"up", 10, 9, 10, 5, "\x1b[4A"},
      {"up one", 10, 9, 10, 8, "\x1b[A"},
      {"far", 70, 20, 12, 3, "\x1b[3;12H"},
      {"home", 70, 20, 1, 1, "\x1b[H"},
      {"row start far", 70, 20, 1, 3, "\x1b[3H"},
  };
  for (const MoveCase& c : cases) {
    Rig rig;
    rig.Model.ClearScreen();
    rig.Model.MoveCursor(c.FromColumn, c.FromRow);
    rig.Frame();
    rig.Model.MoveCursor(c.ToColumn, c.ToRow);
    EXPECT_EQ(rig.Frame(), c.Bytes) << c.Name;
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << c.Name;
  }
}

TEST(Renderer, ErasesARowTailThatBecameBlank) {
  Rig rig;
  rig.Model.MoveCursor(1, 7);
  rig.Model.WriteText("Enter New Amount of Gold: 500");
  rig.Model.MoveCursor(1, 7);
  rig.Frame();
  rig.Model.ClearScreen();
  rig.Model.MoveCursor(1, 7);
  EXPECT_EQ(rig.Frame(), "\x1b[K");
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

// An erase paints the background of the blanks it makes, black as black.
TEST(Renderer, EraseUsesTheBackgroundOfTheBlanks) {
  struct Case {
    const char* Name;
    std::uint8_t Before;
    std::uint8_t After;
  };
  const Case cases[] = {
      {"black to red", 0x07, 0x4E},
      {"red to black", 0x4E, 0x07},
      {"blue to black", 0x1F, 0x0E},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Model.TextAttribute = c.Before;
    rig.Model.ClearScreen();
    rig.Model.MoveCursor(1, 2);
    rig.Model.WriteText(std::string(60, 'z'));
    rig.Frame();
    rig.Model.TextAttribute = c.After;
    rig.Model.ClearScreen();
    rig.Model.MoveCursor(1, 2);
    rig.Model.WriteText("keep");
    rig.Frame();
    EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "") << c.Name;
  }
}

TEST(Renderer, TheLastColumnNeverScrollsTheTerminal) {
  Rig rig;
  for (int row = 1; row <= 25; ++row) {
    rig.Model.MoveCursor(1, row);
    rig.Model.WriteNumber(row);
  }
  rig.Frame();
  // The last column of each row, then the bottom-right corner (which makes
  // the model scroll: the terminal must follow the model, not scroll itself).
  for (int row = 1; row <= 24; ++row) {
    rig.Model.MoveCursor(80, row);
    rig.Model.WriteChar('#');
    rig.Frame();
    ASSERT_EQ(rig.Terminal.Mismatch(rig.Model), "") << row;
  }
  rig.Model.MoveCursor(80, 25);
  rig.Model.WriteChar('$');
  rig.Frame();
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
  EXPECT_EQ(rig.Terminal.Scrolls, 0);
}

// A whole screen or a long frame sweeps the rows and is painted with the
// cursor hidden; a frame of a few jumps is not worth the twelve bytes.
TEST(Renderer, OnlyALongFrameIsPaintedWithTheCursorHidden) {
  Rig rig;
  rig.Model.MoveCursor(5, 3);
  rig.Model.WriteText("first");
  std::string bytes = rig.Frame();
  EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25h") << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");

  rig.Model.MoveCursor(5, 3);
  rig.Model.WriteText("one");
  rig.Model.MoveCursor(50, 20);
  rig.Model.WriteText("two");
  rig.Model.MoveCursor(27, 17);
  bytes = rig.Frame();
  EXPECT_EQ(bytes.find("\x1b[?25"), std::string::npos) << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");

  // Most rows changed, as when the first player follows the start screen.
  for (int row = 1; row <= 20; ++row) {
    rig.Model.MoveCursor(3, row);
    rig.Model.WriteText("row " + std::to_string(row) + " changed");
  }
  rig.Model.MoveCursor(27, 17);
  bytes = rig.Frame();
  EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25h") << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");

  rig.Paint.Invalidate();
  rig.Model.WriteChar('9');
  bytes = rig.Frame();
  EXPECT_NE(bytes.find("\x1b[?25l"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "\x1b[?25h") << bytes;
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

TEST(Renderer, BellsRingOncePerBel) {
  Rig rig;
  rig.Model.WriteText("a\a\ab\a");
  const std::string bytes = rig.Frame();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), 3);
  EXPECT_EQ(rig.Terminal.Bells, 3);
  EXPECT_EQ(rig.Frame(), "");
  EXPECT_EQ(rig.Terminal.Bells, 3);
}

TEST(Renderer, InvalidatePaintsEverythingAgain) {
  Rig rig;
  rig.Model.TextAttribute = 0x1E;
  rig.Model.ClearScreen();
  rig.Model.MoveCursor(20, 10);
  rig.Model.WriteText("survives a resize");
  rig.Frame();
  // Something else scribbles on the terminal (a shell while stopped, a
  // resize that reflowed the rows).
  rig.Terminal.Feed("\x1b[m\x1b[2J\x1b[Hjunk\x1b[5;5Hmore junk\x1b[?7h");
  EXPECT_NE(rig.Terminal.Mismatch(rig.Model), "");
  rig.Paint.Invalidate();
  const std::string bytes = rig.Frame();
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
}

TEST(Renderer, RestoreGivesTheTerminalItsUsualState) {
  Rig rig;
  rig.Model.TextAttribute = 0x9C;
  rig.Model.WriteText("x");
  rig.Model.MoveCursor(1, 25);
  rig.Frame();
  rig.Terminal.Feed(Renderer::kRestore);
  EXPECT_TRUE(rig.Terminal.CursorVisible);
  // Colours reset, and autowrap on again: 81 characters wrap.
  rig.Terminal.Feed(std::string(81, 'w'));
  const VTermScreenCell cell = rig.Terminal.CellAt(1, 25);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  EXPECT_FALSE(cell.attrs.blink);
  EXPECT_EQ(rig.Terminal.CellAt(1, 25).chars[0], 'w');
  EXPECT_EQ(rig.Terminal.Scrolls, 1);
}

// A long random run of screen operations with frames in between: after
// each frame the terminal shows the model; no byte is a stray control.
void RandomRun(int columns, int rows, std::uint32_t seed, int steps,
               Colours colours = Colours::Pc) {
  std::mt19937 random(seed);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Rig rig(columns, rows, colours);
  rig.Frame();
  int bells = 0;
  for (int step = 0; step < steps; ++step) {
    switch (pick(0, 11)) {
      case 0:
        if (pick(0, 9) == 0) rig.Model.ClearScreen();
        break;
      case 1:
        rig.Model.MoveCursor(pick(-1, columns + 1), pick(-1, rows + 1));
        break;
      case 2:
        rig.Model.SetTextColor(pick(0, 40));
        break;
      case 3:
        rig.Model.TextAttribute = static_cast<std::uint8_t>(pick(0, 255));
        break;
      case 4:
        rig.Model.EndLine();
        break;
      case 5:
        rig.Model.WriteNumber(pick(-100000, 100000));
        break;
      case 6: {
        std::string text;
        const int length = pick(0, 100);
        for (int i = 0; i < length; ++i) text += static_cast<char>(pick(0, 255));
        bells += static_cast<int>(std::count(text.begin(), text.end(), '\a'));
        rig.Model.WriteText(text);
        break;
      }
      default: {
        // Mostly ordinary text, as the editor writes.
        std::string text;
        const int length = pick(1, 12);
        for (int i = 0; i < length; ++i) text += static_cast<char>(pick(' ', '~'));
        rig.Model.WriteText(text);
        break;
      }
    }
    if (pick(0, 99) == 0) rig.Paint.Invalidate();
    if (pick(0, 3) == 0) {
      const std::string bytes = rig.Frame();
      ASSERT_EQ(ForeignControl(bytes), "") << "step " << step;
      ASSERT_EQ(ForeignSgr(bytes, colours), "") << "step " << step;
      // Until the first drawing the terminal keeps what it showed.
      if (rig.Model.Drawn()) {
        ASSERT_EQ(rig.Terminal.Mismatch(rig.Model), "") << "step " << step;
      }
    }
  }
  rig.Frame();
  EXPECT_EQ(rig.Terminal.Mismatch(rig.Model), "");
  EXPECT_EQ(rig.Terminal.Bells, bells);
  EXPECT_EQ(rig.Terminal.Scrolls, 0);
}

TEST(Renderer, RandomOperationsOnTheUsualScreen) { RandomRun(80, 25, 20261218, 20000); }
TEST(Renderer, RandomOperationsOnASmallScreen) { RandomRun(40, 6, 4242, 20000); }
TEST(Renderer, RandomOperationsOnATallScreen) { RandomRun(80, 50, 7, 5000); }
TEST(Renderer, RandomOperationsWithoutColours) {
  RandomRun(80, 25, 20261219, 20000, Colours::None);
}
TEST(Renderer, RandomOperationsWithoutColoursOnASmallScreen) {
  RandomRun(40, 6, 31, 20000, Colours::None);
}

// The editor's passes on its 80 x 25 player screen, with the echo of every
// typed key drawn when the next key is awaited, as the console does.
struct Player {
  const char* FirstName;
  const char* LastName;
  std::int32_t Gold, CoinsOnHand, CoinsInBank;
  int Laborers, Carts, Mines, TurnsLeft;
  const char* LastPlayed;
};

void DrawPlayerScreen(Screen& s, int index, const Player& p) {
  const std::string separator(48, '\xCD');
  s.ClearScreen();
  s.EndLine();
  s.EndLine();
  s.SetTextColor(9);
  s.WriteText("               Player ");
  s.WriteNumber(index);
  s.EndLine();
  s.SetTextColor(8);
  s.WriteText(separator);
  s.EndLine();
  s.SetTextColor(4);
  s.WriteText("Miner: ");
  s.WriteText(p.FirstName);
  s.WriteText(" ");
  s.WriteText(p.LastName);
  s.EndLine();
  s.SetTextColor(3);
  const auto line = [&](const char* label, std::int32_t value) {
    s.WriteText(label);
    s.WriteNumber(value);
    s.EndLine();
  };
  line("  1.)  Gold: ", p.Gold);
  line("  2.)  Coins on Hand: ", p.CoinsOnHand);
  line("  3.)  Coins in Bank: ", p.CoinsInBank);
  line("  4.)  Laborers: ", p.Laborers);
  line("  5.)  Carts: ", p.Carts);
  line("  6.)  Mines: ", p.Mines);
  line("  7.)  Turns Left: ", p.TurnsLeft);
  s.WriteText("  8.)  Date Last Played: ");
  s.WriteText(p.LastPlayed);
  s.EndLine();
  s.WriteText("  0.)  Exit Editor");
  s.EndLine();
  s.SetTextColor(8);
  s.WriteText(separator);
  s.EndLine();
  s.SetTextColor(1);
  s.WriteText("[ for previous player, ] for next player");
  s.EndLine();
  s.WriteText("Enter # you want to edit: ");
  s.SetTextColor(5);
}

// The budgets hold with the PC's colours and without colours alike.
class PassCost : public ::testing::TestWithParam<Colours> {
 protected:
  void SetUp() override {
    DrawPlayerScreen(rig_.Model, 0, players_[0]);
    rig_.Frame();
  }
  // A key typed and echoed, drawn when the next key is awaited.
  std::size_t Type(const std::string& keys) {
    std::size_t bytes = 0;
    for (char key : keys) {
      if (key == '\r') {
        rig_.Model.EndLine();
      } else {
        rig_.Model.WriteChar(static_cast<std::uint8_t>(key));
        const std::string frame = rig_.Frame();
        bytes += frame.size();
      }
    }
    return bytes;
  }
  std::size_t Redraw(int index, const Player& p) {
    DrawPlayerScreen(rig_.Model, index, p);
    const std::string frame = rig_.Frame();
    const std::size_t bytes = frame.size();
    EXPECT_EQ(rig_.Terminal.Mismatch(rig_.Model), "");
    return bytes;
  }

  Rig rig_{80, 25, GetParam()};
  Player players_[2] = {
      {"Gorm", "Ironfist", 1500, 230, 10000, 12, 3, 2, 6, "03/14/1993"},
      {"Ada", "Copperbottom", 87065, 55, 2500, 7, 1, 1, 1, "11/02/1994"},
  };
};

TEST_P(PassCost, NoOpCommand) {
  std::size_t bytes = Type("9\r");
  bytes += Redraw(0, players_[0]);
  EXPECT_LE(bytes, 16u);
}

TEST_P(PassCost, EditOfTheGold) {
  std::size_t bytes = Type("1\r");
  rig_.Model.EndLine();
  rig_.Model.SetTextColor(1);
  rig_.Model.WriteText("Enter New Amount of Gold: ");
  rig_.Model.SetTextColor(5);
  bytes += Type("500\r");
  players_[0].Gold = 500;
  bytes += Redraw(0, players_[0]);
  EXPECT_LE(bytes, 90u);
}

TEST_P(PassCost, NextPlayer) {
  std::size_t bytes = Type("]\r");
  bytes += Redraw(1, players_[1]);
  EXPECT_LE(bytes, 140u);
  // And back again costs the same kind of figure.
  bytes = Type("[\r");
  bytes += Redraw(0, players_[0]);
  EXPECT_LE(bytes, 140u);
}

INSTANTIATE_TEST_SUITE_P(Colours, PassCost, ::testing::Values(Colours::Pc, Colours::None),
                         [](const ::testing::TestParamInfo<Colours>& info) {
                           return info.param == Colours::Pc ? "PcColours" : "NoColour";
                         });

}  // namespace
}  // namespace console
