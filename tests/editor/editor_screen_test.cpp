// What the editor shows: the start screen, the player screen cell for cell,
// the prompts of the field edits, and the screen it leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "editor/editor_run.h"
#include "support/case_name.h"

namespace editor::testing {
namespace {

using ScreenTest = EditorRun;

// The pause screen is the copy the recording host takes of what was presented as the sleep begins,
// so this checks what the user sees rather than the console's model.
TEST_F(ScreenTest, StartScreenStandsDuringThePause) {
  WriteFile(SampleFile(1));
  ASSERT_EQ(Run("0\r"), 0);

  // Must stop the test here, as the lines below dereference the optional.
  ASSERT_TRUE(host_.PauseScreen.has_value()) << "no pause";
  EXPECT_TRUE(ScreenShows(*host_.PauseScreen, StartScreenTexts()));
  EXPECT_EQ(host_.PauseScreen->CursorColumn(), 1);
  EXPECT_EQ(host_.PauseScreen->CursorRow(), 14);
  // One entry of exactly this length: a second pause, or one of another length, fails.
  EXPECT_EQ(std::count(host_.Log.begin(), host_.Log.end(), "sleep 3000"), 1);
}

// The numbers sit at the ends of their ranges, so the widest texts and the minus signs are drawn.
// Every cell is compared, so a digit too many or a character left over anywhere on the screen
// fails as well.
TEST_F(ScreenTest, PlayerScreenCellForCell) {
  Miner miner;
  miner.FirstName = "Andr\x82";  // code page 437 e acute
  miner.LastName = "O'Dell";
  miner.Gold = std::numeric_limits<std::int32_t>::max();
  miner.CoinsOnHand = std::numeric_limits<std::int32_t>::min();
  miner.CoinsInBank = 0;
  miner.Laborers = -32768;
  miner.Carts = 32767;
  miner.Mines = -1;
  miner.TurnsUsed = 3;
  miner.LastPlayed = "11/05/1993";
  // Fills the characters behind each string's length; none of them may reach the screen.
  miner.Junk = 'X';
  WriteFile(RecordImage(miner));

  ASSERT_EQ(Run("0\r"), 0);

  const console::Screen& screen = ScreenAtKey(0);
  EXPECT_TRUE(ScreenShows(screen, PlayerScreenTexts(0, miner)));
  // Spot checks of what the table above spells out.
  EXPECT_EQ(RowText(screen, 6, 1, 23), "  1.)  Gold: 2147483647");
  // 3 turns used are shown as 10 - 3 = 7 left.
  EXPECT_EQ(RowText(screen, 12, 1, 20), "  7.)  Turns Left: 7");
  EXPECT_EQ(screen.At(1, 4).Char, 205);
  // The line on row 15 ends at column 48, and the next cell is already blank.
  EXPECT_EQ(screen.At(48, 15).Char, 205);
  EXPECT_EQ(screen.At(49, 15).Char, ' ');
  EXPECT_EQ(screen.CursorColumn(), PromptColumn);
  EXPECT_EQ(screen.CursorRow(), PromptRow);
}

// With length 0 the whole capacity of each string is junk, so a reader that ignored the length
// would put a J behind a label.
TEST_F(ScreenTest, EmptyNamesAndDateLeaveOnlyTheLabels) {
  Miner miner;
  miner.Junk = 'J';
  WriteFile(RecordImage(miner));
  ASSERT_EQ(Run("0\r"), 0);
  EXPECT_TRUE(ScreenShows(ScreenAtKey(0), PlayerScreenTexts(0, miner)));
  EXPECT_EQ(RowText(ScreenAtKey(0), 5, 1, 10), "Miner:    ");
}

// A damaged length byte shows the field's own characters only, never the
// bytes of the next field.
struct LengthCase {
  const char* Name;
  // The field whose first byte, its length, is overwritten.
  Field Where;
  std::uint8_t Length;
  int Row;
  std::string Shown;  // the row from column 1
  friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.Name; }
};

class OverlongStringTest : public EditorRun, public ::testing::WithParamInterface<LengthCase> {};

// Only the length byte is damaged, the characters stay as the sample made them. The row shown must
// stop at the capacity, and the pass that ends the run must write the record back byte for byte,
// not with the length corrected.
TEST_P(OverlongStringTest, ShowsNoMoreThanTheCapacity) {
  Miner miner = SampleMiner(0);  // "Ada Stone", junk 'Q', date 03/10/1994
  // Six characters in place of the sample's ten, so that four junk characters remain to show where
  // the capacity ends; a date of full length would look the same with any larger length.
  miner.LastPlayed = "1/2/93";
  Bytes image = RecordImage(miner);
  image.at(GetParam().Where.Offset) = GetParam().Length;
  WriteFile(image);

  ASSERT_EQ(Run("0\r"), 0);

  const std::string& shown = GetParam().Shown;
  // Padded to the full row, so characters of the next field behind the expected text fail too.
  EXPECT_EQ(RowText(ScreenAtKey(0), GetParam().Row, 1, 80),
            shown + std::string(80 - shown.size(), ' '));
  EXPECT_EQ(FileBytes(), image) << "the damaged length must be written back as it was";
}

// The junk expected behind a text, up to the capacity of its field.
std::string Q(int n) { return std::string(static_cast<std::size_t>(n), 'Q'); }

// The names hold 30 characters: "Ada" and 27 Q, or "Stone" and 25. The date holds 10: "1/2/93" and
// 4. A length of 31 or 11 is the first one too large, 255 the largest a byte can hold.
// FirstNameFull has the valid length 30 and must give the same row as the damaged ones.
INSTANTIATE_TEST_SUITE_P(
    Fields, OverlongStringTest,
    ::testing::Values(
        LengthCase{"FirstName31", fields::FirstName, 31, 5, "Miner: Ada" + Q(27) + " Stone"},
        LengthCase{"FirstName255", fields::FirstName, 255, 5, "Miner: Ada" + Q(27) + " Stone"},
        LengthCase{"LastName31", fields::LastName, 31, 5, "Miner: Ada Stone" + Q(25)},
        LengthCase{"LastName200", fields::LastName, 200, 5, "Miner: Ada Stone" + Q(25)},
        LengthCase{"FirstNameFull", fields::FirstName, 30, 5, "Miner: Ada" + Q(27) + " Stone"},
        LengthCase{"Date11", fields::LastPlayed, 11, 13, "  8.)  Date Last Played: 1/2/93QQQQ"},
        LengthCase{"Date255", fields::LastPlayed, 255, 13, "  8.)  Date Last Played: 1/2/93QQQQ"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TurnsCase {
  std::int16_t TurnsUsed;
  const char* Shown;
  friend void PrintTo(const TurnsCase& c, std::ostream* os) { *os << c.TurnsUsed; }
};

class TurnsLeftShownTest : public EditorRun, public ::testing::WithParamInterface<TurnsCase> {};

// 10 - TurnsUsed, wrapped to 16 bits.
TEST_P(TurnsLeftShownTest, IsTenLessTurnsUsedIn16Bits) {
  Miner miner = SampleMiner(0);
  miner.TurnsUsed = GetParam().TurnsUsed;
  WriteFile(RecordImage(miner));
  ASSERT_EQ(Run("0\r"), 0);
  const std::string row = RowText(ScreenAtKey(0), 12);
  // Cuts the trailing blanks and compares the whole row, so a wrong digit behind the right ones is
  // not missed.
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1),
            std::string("  7.)  Turns Left: ") + GetParam().Shown);
}

// For -32768 the difference is 32778, which less 65536 is -32758; for -32759 it is 32769, shown as
// -32767. 32767 gives -32757, which fits without wrapping.
INSTANTIATE_TEST_SUITE_P(Values, TurnsLeftShownTest,
                         ::testing::Values(TurnsCase{3, "7"}, TurnsCase{12, "-2"},
                                           TurnsCase{0, "10"}, TurnsCase{10, "0"},
                                           TurnsCase{-32768, "-32758"}, TurnsCase{-32759, "-32767"},
                                           TurnsCase{32767, "-32757"}),
                         [](const auto& info) {
                           // A test's name may hold no minus sign, so the number is spelled out.
                           return "TurnsUsed" + testsupport::SpelledName(info.param.TurnsUsed);
                         });

struct PromptCase {
  const char* Name;
  char Choice;
  const char* Prompt;
  const char* Answer;
  friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.Name; }
};

class FieldPromptTest : public EditorRun, public ::testing::WithParamInterface<PromptCase> {};

// One empty line under the command, the prompt in blue, the command and the
// answer echoed in magenta.
TEST_P(FieldPromptTest, PromptsOnTheSecondRowBelowTheCommand) {
  WriteFile(SampleFile(1));
  const std::string prompt = GetParam().Prompt;
  const std::string answer = GetParam().Answer;
  // The closing "0" pass ends the run, which would otherwise wait for a key that was not typed.
  const std::string keys = std::string(1, GetParam().Choice) + "\r" + answer + "\r0\r";
  ASSERT_EQ(Run(keys), 0);

  // Keys: choice, Enter, then the answer's first character is asked for.
  const console::Screen& asking = ScreenAtKey(2);
  EXPECT_EQ(asking.At(PromptColumn, PromptRow).Char, GetParam().Choice);
  EXPECT_EQ(asking.At(PromptColumn, PromptRow).Attribute, pc::Magenta);
  EXPECT_EQ(RowText(asking, 18), std::string(80, ' '));
  EXPECT_EQ(RowText(asking, 19, 1, static_cast<int>(prompt.size())), prompt);
  for (int column = 1; column <= static_cast<int>(prompt.size()); ++column) {
    // A blank shows no foreground colour, so its attribute is not checked.
    if (asking.At(column, 19).Char != ' ') {
      EXPECT_EQ(asking.At(column, 19).Attribute, pc::Blue) << "column " << column;
    }
  }
  EXPECT_EQ(asking.CursorColumn(), static_cast<int>(prompt.size()) + 1);
  EXPECT_EQ(asking.CursorRow(), 19);

  // Before the answer's Enter: the answer echoed behind the prompt.
  const console::Screen& typed = ScreenAtKey(2 + answer.size());
  const int from = static_cast<int>(prompt.size()) + 1;
  EXPECT_EQ(RowText(typed, 19, from, from + static_cast<int>(answer.size()) - 1), answer);
  EXPECT_EQ(typed.At(from, 19).Attribute, pc::Magenta);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FieldPromptTest,
    ::testing::Values(PromptCase{"Gold", '1', "Enter New Amount of Gold: ", "500"},
                      PromptCase{"CoinsOnHand", '2', "Enter New Amount of Coins on Hand: ", "7"},
                      PromptCase{"CoinsInBank", '3', "Enter New Amount of Coins in Bank: ", "-9"},
                      PromptCase{"Laborers", '4', "Enter New Amount of Laborers: ", "4"},
                      PromptCase{"Carts", '5', "Enter New Amount of Carts: ", "5"},
                      PromptCase{"Mines", '6', "Enter New Amount of Mines: ", "6"},
                      PromptCase{"TurnsLeft", '7', "Enter New Amount of Turns Left: ", "8"},
                      PromptCase{"DateLastPlayed", '8',
                                 "Enter New Date Last Played(MM/DD/19YY): ", "01/02/1993"}),
    [](const auto& info) { return std::string(info.param.Name); });

// After "0" the last player screen stays as it is (with the "0" typed) and
// the start attribute is back.
TEST_F(ScreenTest, ExitLeavesTheLastPlayerScreenAndRestoresTheAttribute) {
  WriteFile(SampleFile(2));
  ASSERT_EQ(Run("]\r0\r"), 0);
  // Taken from the console after the exit, since no key is waited for after the last Enter and so
  // no recorded screen shows this state.
  const console::Screen& last = console_.ScreenModel();
  std::vector<ScreenText> expected = PlayerScreenTexts(1, SampleMiner(1));
  expected.push_back({PromptColumn, PromptRow, "0", pc::Magenta});
  EXPECT_TRUE(ScreenShows(last, expected));
  EXPECT_EQ(console_.TextAttribute(), 0x07);
  // A failure would have left its report here.
  EXPECT_TRUE(host_.StandardOutput.empty());
}

// A value edited shows on the next screen, read back from the file.
TEST_F(ScreenTest, NextScreenShowsTheEditedValue) {
  WriteFile(SampleFile(1));
  // Longer than the ten characters the date holds: the first ten are stored and " and more" is
  // dropped.
  const std::string answer = "12/31/1999 and more";
  ASSERT_EQ(Run("8\r" + answer + "\r0\r"), 0);
  Miner edited = SampleMiner(0);
  edited.LastPlayed = "12/31/1999";
  // Keys: "8", Enter, the answer, Enter; then the next command.
  EXPECT_TRUE(ScreenShows(ScreenAtKey(2 + answer.size() + 1), PlayerScreenTexts(0, edited)));
}

}  // namespace
}  // namespace editor::testing
