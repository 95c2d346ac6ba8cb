/*
 * Checks the character grid behind the console: what text, control bytes, cursor moves and
 * scrolling leave in its cells. Each test builds its own Screen, drives it through the writing and
 * moving calls, then reads cells, cursor and counters back, so no state passes between tests.
 * Columns and rows count from 1, and the attribute in force when a cell is written or blanked is
 * the one it keeps.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// Trailing blanks stay in the result, so an expected row must be filled to the full width, which
// is what Padded is for.
std::string RowText(const Screen& s, int row) {
  std::string text;
  for (int column = 1; column <= s.Columns(); ++column) {
    text += static_cast<char>(s.At(column, row).Char);
  }
  return text;
}

// A text longer than the width would be cut, since resize works both ways.
std::string Padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// The attribute byte holds the text colour in bits 0-3, the background in bits 4-6 and blink in
// bit 7.
struct ColorCase {
  std::uint8_t Before;
  int Color;
  std::uint8_t After;
};

// Blink is set anew by each call: 0x9F with colour 14 loses it and gives 0x1E, while 0x17 with 20
// gives background 0x10, colour 4 and blink 0x80, so 0x94. Colour 46 is 32 + 14, with the 16 bit
// clear, yet it blinks: the rule is 16 or more, not a test of that one bit.
TEST(Screen, SetTextColorKeepsTheBackgroundAndBlinksFromSixteen) {
  const ColorCase cases[] = {
      {0x17, 14, 0x1E}, {0x9F, 14, 0x1E}, {0x07, 0, 0x00},  {0x4F, 15, 0x4F},
      {0x07, 16, 0x80}, {0x17, 20, 0x94}, {0x70, 31, 0xFF}, {0x70, 46, 0xFE},
  };
  for (const ColorCase& c : cases) {
    Screen s(80, 25, c.Before);
    s.SetTextColor(c.Color);
    EXPECT_EQ(s.TextAttribute, c.After) << "from " << int(c.Before) << " colour " << c.Color;
  }
}

TEST(Screen, ClearScreenFillsWithTheAttributeAndHomes) {
  Screen s(80, 25, 0x07);
  s.WriteText("hello");
  s.MoveCursor(40, 20);
  // Changed after the text is written, so the clear must use the attribute of this moment and not
  // the one the screen began with.
  s.TextAttribute = 0x1E;
  s.ClearScreen();
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(s.At(column, row), (Cell{' ', 0x1E})) << column << "," << row;
    }
  }
}

struct MoveCase {
  int Column;
  int Row;
  bool Moves;
};

TEST(Screen, MoveCursorOutsideTheScreenDoesNothing) {
  const MoveCase cases[] = {
      {1, 1, true},   {80, 25, true}, {0, 5, false},  {5, 0, false},  {0, 0, false},
      {81, 1, false}, {1, 26, false}, {-1, 3, false}, {3, -1, false}, {80, 26, false},
  };
  for (const MoveCase& c : cases) {
    Screen s(80, 25, 0x07);
    // A start away from the corner and edges tells a refused move from one that was clamped or
    // sent home.
    s.MoveCursor(10, 10);
    s.MoveCursor(c.Column, c.Row);
    if (c.Moves) {
      EXPECT_EQ(s.CursorColumn(), c.Column);
      EXPECT_EQ(s.CursorRow(), c.Row);
    } else {
      EXPECT_EQ(s.CursorColumn(), 10) << c.Column << "," << c.Row;
      EXPECT_EQ(s.CursorRow(), 10) << c.Column << "," << c.Row;
    }
  }
}

// The wrap does not wait for an 81st character: filling column 80 already puts the cursor at
// column 1 of row 4.
TEST(Screen, TheEightiethCharacterMovesTheCursorToTheNextRowAtOnce) {
  Screen s(80, 25, 0x07);
  s.MoveCursor(1, 3);
  s.WriteText(std::string(80, 'x'));
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 4);
  EXPECT_EQ(RowText(s, 3), std::string(80, 'x'));
  EXPECT_EQ(RowText(s, 4), std::string(80, ' '));
}

// The 80th character wraps off row 25 and scrolls, so the b's end up on row 24, "second" rises to
// row 1 and "top" is lost. The new bottom row is blanked in the current attribute.
TEST(Screen, EightyCharactersOnTheBottomRowScrollAndFillWithTheAttribute) {
  Screen s(80, 25, 0x07);
  s.WriteText("top");
  s.MoveCursor(1, 2);
  s.WriteText("second");
  s.MoveCursor(1, 25);
  s.TextAttribute = 0x2A;
  s.WriteText(std::string(80, 'b'));
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(RowText(s, 1), Padded("second", 80));
  EXPECT_EQ(RowText(s, 24), std::string(80, 'b'));
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(s.At(column, 25), (Cell{' ', 0x2A})) << column;
  }
}

TEST(Screen, EndLineOnTheBottomRowScrollsOneRow) {
  Screen s(80, 25, 0x07);
  // Each row holds its own number, so after one scroll row 1 must read 2 and row 24 must read 25.
  for (int row = 1; row <= 25; ++row) {
    s.MoveCursor(1, row);
    s.WriteNumber(row);
  }
  s.MoveCursor(5, 25);
  s.TextAttribute = 0x10;
  s.EndLine();
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(RowText(s, 1), Padded("2", 80));
  EXPECT_EQ(RowText(s, 24), Padded("25", 80));
  EXPECT_EQ(RowText(s, 25), std::string(80, ' '));
  EXPECT_EQ(s.At(1, 25).Attribute, 0x10);
  EXPECT_EQ(s.At(1, 24).Attribute, 0x07);  // the scrolled rows keep their colours
}

// Put sets one cell and nothing else: no control byte acts, the cursor and
// the attribute stay, the bottom-right cell scrolls nothing.
TEST(Screen, PutSetsOneCellAsItIs) {
  Screen s(80, 25, 0x07);
  s.MoveCursor(10, 5);
  for (const std::uint8_t c :
       {std::uint8_t{'\r'}, std::uint8_t{'\n'}, std::uint8_t{7}, std::uint8_t{'x'}}) {
    s.Put(80, 25, Cell{c, 0x1E});
    EXPECT_EQ(s.At(80, 25), (Cell{c, 0x1E}));
  }
  // Positions outside the grid are ignored, not clamped or wrapped.
  s.Put(0, 1, Cell{'a', 0x07});
  s.Put(81, 1, Cell{'a', 0x07});
  s.Put(1, 26, Cell{'a', 0x07});
  EXPECT_EQ(s.CursorColumn(), 10);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.TextAttribute, 0x07);
  EXPECT_EQ(s.Scrolls(), 0);
  EXPECT_EQ(s.TakeBells(), 0);
  EXPECT_EQ(RowText(s, 1), std::string(80, ' '));
}

// Every scroll counts, whether a line end or the last column caused it.
TEST(Screen, ScrollsAreCounted) {
  Screen s(80, 3, 0x07);
  s.EndLine();
  s.EndLine();
  EXPECT_EQ(s.Scrolls(), 0);
  // The first two line ends only move down to row 3; this one has no row left below it and
  // scrolls.
  s.EndLine();
  EXPECT_EQ(s.Scrolls(), 1);
  s.WriteText(std::string(80, 'a'));
  EXPECT_EQ(s.Scrolls(), 2);
  s.ClearScreen();
  EXPECT_EQ(s.Scrolls(), 2) << "clearing is no scroll";
}

TEST(Screen, OnlyCrLfBsAndBelAct) {
  Screen s(80, 25, 0x07);
  s.MoveCursor(5, 3);
  s.WriteText("ab\rc");
  EXPECT_EQ(RowText(s, 3).substr(0, 8), "c   ab  ");
  EXPECT_EQ(s.CursorColumn(), 2);

  s.WriteChar(10);  // LF keeps the column
  EXPECT_EQ(s.CursorColumn(), 2);
  EXPECT_EQ(s.CursorRow(), 4);

  s.MoveCursor(3, 6);
  s.WriteText("xy\b\b\b\b");  // BS stops at column 1 and erases nothing
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(RowText(s, 6).substr(0, 5), "  xy ");

  s.MoveCursor(1, 8);
  s.WriteText("\a\aq");
  // Taking the bells also resets the count, so a second call gives 0. The q in column 1 shows that
  // a bell uses no cell.
  EXPECT_EQ(s.TakeBells(), 2);
  EXPECT_EQ(s.TakeBells(), 0);
  EXPECT_EQ(RowText(s, 8).substr(0, 2), "q ");
}

TEST(Screen, OtherControlBytesAreShownAndMoveLikeLetters) {
  std::string controls;
  for (int c = 0; c < 32; ++c) {
    if (c != 7 && c != 8 && c != 10 && c != 13) controls += static_cast<char>(c);
  }
  // 32 control bytes less the four that act, plus 0x7F, make 29. They fill columns 1 to 29 and
  // leave the cursor at 30. The first is a zero byte, so the text's length must come from the
  // string and not from a terminator.
  controls += '\x7f';
  ASSERT_EQ(controls.size(), 29u);
  Screen s(80, 25, 0x07);
  s.MoveCursor(1, 2);
  s.TextAttribute = 0x1C;
  s.WriteText(controls);
  EXPECT_EQ(s.CursorColumn(), 30);
  EXPECT_EQ(s.CursorRow(), 2);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(s.At(static_cast<int>(i) + 1, 2),
              (Cell{static_cast<std::uint8_t>(controls[i]), 0x1C}))
        << "byte " << int(controls[i]);
  }
  EXPECT_EQ(s.TakeBells(), 0);
}

TEST(Screen, WriteNumberInDecimalWithoutPadding) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"},
      {42, "42"},
      {-7, "-7"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& [n, text] : cases) {
    Screen s(80, 25, 0x07);
    s.WriteNumber(n);
    EXPECT_EQ(RowText(s, 1), Padded(text, 80));
  }
}

TEST(Screen, OtherSizesWrapAtTheirOwnLastColumn) {
  Screen s(40, 3, 0x07);
  s.MoveCursor(1, 3);
  // Forty characters fill row 3 and scroll it to row 2; the 41st lands in column 1 of the new
  // bottom row, leaving the cursor at column 2.
  s.WriteText(std::string(41, 'w'));
  EXPECT_EQ(s.CursorColumn(), 2);
  EXPECT_EQ(s.CursorRow(), 3);
  EXPECT_EQ(RowText(s, 2), std::string(40, 'w'));
  EXPECT_EQ(RowText(s, 3), Padded("w", 40));
}

}  // namespace
}  // namespace console
