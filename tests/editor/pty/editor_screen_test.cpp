// The start screen and the player screen of the real editor, cell for cell
// in the terminal: texts, places and colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "editor_session.h"

namespace editor::testing {
namespace {

using ScreenTest = EditorSession;

// The three lines in yellow, blue and green on the terminal's background,
// standing for the whole pause before the first player.
TEST_F(ScreenTest, StartScreenStandsThreeSeconds) {
  WriteFile(SampleFile(1));
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(session.WaitSettled(300ms));
  EXPECT_TRUE(ScreenShows(session, StartScreenTexts()));
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(session.CursorRow(), 14);

  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_GE(SinceStart(), 3000ms) << "the start screen must stand three seconds";
  ASSERT_TRUE(session.Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// Names with junk behind their values and a code page 437 letter, numbers
// at both ends of their ranges, Turns Left from TurnsUsed.
TEST_F(ScreenTest, PlayerScreenCellForCell) {
  Miner miner;
  miner.FirstName = "Andr\x82";
  miner.LastName = "Vaughn";
  miner.Gold = std::numeric_limits<std::int32_t>::max();
  miner.CoinsOnHand = std::numeric_limits<std::int32_t>::min();
  miner.CoinsInBank = 0;
  miner.Laborers = -32768;
  miner.Carts = 32767;
  miner.Mines = -1;
  miner.TurnsUsed = 12;
  miner.LastPlayed = "11/05/1993";
  miner.Junk = 'X';
  const Bytes before = RecordImage(miner);
  WriteFile(before);

  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.WaitSettled(200ms));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(0, miner)));
  EXPECT_EQ(session.RowText(12).substr(0, 21), "  7.)  Turns Left: -2");

  // "0" echoes in magenta; the screen stays as it was after the end.
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  std::vector<ScreenText> last = PlayerScreenTexts(0, miner);
  last.push_back({PromptColumn, PromptRow, "0", pc::Magenta});
  EXPECT_TRUE(ScreenShows(session, last));
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace editor::testing
