// The DOS console's colours whatever the terminal's own: a terminal with a
// light theme shows the editor's screens on black as a dark one does, and
// with NO_COLOR the editor sends no colour at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "editor_session.h"

namespace editor::testing {
namespace {

// Every cell of the screen on black as the eye sees it, whatever the
// terminal's theme.
::testing::AssertionResult PaintedBlack(const testsupport::PtySession& session) {
  std::string faults;
  int count = 0;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      const testsupport::ShownColours shown = session.CellColours(column, row);
      if (shown.Background != testsupport::Black && count++ < 10) {
        std::ostringstream fault;
        fault << "\n  (" << column << "," << row << "): background " << shown.Background;
        faults += fault.str();
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells not black:" << faults << "\n"
                                       << session.Dump();
}

// The texts in the terminal's own colours, bold where their PC colour is
// bright, every other cell blank in the terminal's own colours.
::testing::AssertionResult ShowsWithoutColour(const testsupport::PtySession& session,
                                              const std::vector<ScreenText>& texts) {
  std::vector<std::vector<const ScreenText*>> textAt(
      static_cast<std::size_t>(session.Rows() + 1),
      std::vector<const ScreenText*>(static_cast<std::size_t>(session.Columns() + 1)));
  for (const ScreenText& text : texts) {
    for (std::size_t i = 0; i < text.Text.size(); ++i) {
      textAt[static_cast<std::size_t>(text.Row)][static_cast<std::size_t>(text.Column) + i] = &text;
    }
  }
  std::string faults;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      const ScreenText* text =
          textAt[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      testsupport::CellView want;
      if (text != nullptr) {
        const auto at = static_cast<std::size_t>(column - text->Column);
        want.Glyph = Glyph(static_cast<std::uint8_t>(text->Text[at]));
        want.Bold = text->Color >= 8 && want.Glyph != " ";
      }
      testsupport::CellView got = session.Cell(column, row);
      // A blank shows neither bold nor blink.
      if (got.Glyph == " ") got.Bold = got.Blink = false;
      if (!(got == want)) {
        std::ostringstream fault;
        fault << "\n  (" << column << "," << row << "): " << got << ", want " << want;
        faults += fault.str();
      }
    }
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cells differ:" << faults << "\n" << session.Dump();
}

using ThemeTest = EditorSession;

// The start screen, a player, an edit, the next player and the end on a
// light-themed terminal: every screen on black, the colours those of the
// dark terminal; after the end the last screen stays, the terminal's modes
// are back and what comes next is in the terminal's own colours.
TEST_F(ThemeTest, ALightTerminalShowsTheScreensOnBlack) {
  WriteFile(SampleFile(2));
  testsupport::LaunchOptions options = EditorLaunch({});
  options.Theme = testsupport::TerminalTheme::Light;
  testsupport::PtySession& session = Launch(options);
  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(session.WaitSettled(300ms));
  EXPECT_TRUE(ScreenShows(session, StartScreenTexts()));
  EXPECT_TRUE(PaintedBlack(session));

  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(0, SampleMiner(0))));
  EXPECT_TRUE(PaintedBlack(session));

  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", PromptRow + 2));
  EXPECT_TRUE(PaintedBlack(session));
  ASSERT_TRUE(session.Send("500\r"));
  ASSERT_TRUE(session.WaitForText("  1.)  Gold: 500 ", 6));
  ASSERT_TRUE(WaitForPlayer(0));
  Miner edited = SampleMiner(0);
  edited.Gold = 500;
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(0, edited)));
  EXPECT_TRUE(PaintedBlack(session));

  ASSERT_TRUE(Command("]", 1));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(1, SampleMiner(1))));
  EXPECT_TRUE(PaintedBlack(session));

  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  std::vector<ScreenText> last = PlayerScreenTexts(1, SampleMiner(1));
  last.push_back({PromptColumn, PromptRow, "0", pc::Magenta});
  EXPECT_TRUE(ScreenShows(session, last));
  EXPECT_TRUE(PaintedBlack(session));
  EXPECT_TRUE(testsupport::ModesEqual(session.ModesBeforeStart(), session.TerminalModes()));
  // The shell's prompt after the end, where the cursor was left.
  ASSERT_EQ(session.CursorRow(), PromptRow + 1);
  session.FeedEmulator("$ ");
  EXPECT_EQ(session.CellColours(1, PromptRow + 1).Background, testsupport::White);
  EXPECT_EQ(session.CellColours(1, PromptRow + 1).Foreground, testsupport::Black);
}

struct NoColorCase {
  const char* Name;
  const char* Value;
  bool Coloured;  // an empty NO_COLOR counts as unset
};

void PrintTo(const NoColorCase& c, std::ostream* out) { *out << c.Name; }

class NoColorTest : public EditorSession, public ::testing::WithParamInterface<NoColorCase> {};

// From the start screen through an edit and the next player to the end:
// with NO_COLOR no colour is ever sent, bright text is bold, and the
// terminal's own colours (here a light theme's) show everywhere.
TEST_P(NoColorTest, SendsNoColourAtAll) {
  const NoColorCase& c = GetParam();
  WriteFile(SampleFile(2));
  testsupport::LaunchOptions options = EditorLaunch({});
  options.Theme = testsupport::TerminalTheme::Light;
  options.Environment = {{"NO_COLOR", c.Value}};
  testsupport::PtySession& session = Launch(options);
  const auto shows = [&](const std::vector<ScreenText>& texts) {
    return c.Coloured ? ScreenShows(session, texts) : ShowsWithoutColour(session, texts);
  };

  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(session.WaitSettled(300ms));
  EXPECT_TRUE(shows(StartScreenTexts()));
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(shows(PlayerScreenTexts(0, SampleMiner(0))));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", PromptRow + 2));
  ASSERT_TRUE(session.Send("500\r"));
  ASSERT_TRUE(session.WaitForText("  1.)  Gold: 500 ", 6));
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("]", 1));
  EXPECT_TRUE(shows(PlayerScreenTexts(1, SampleMiner(1))));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  if (c.Coloured) {
    EXPECT_FALSE(testsupport::NoColourSet(session.Received()));
    EXPECT_TRUE(PaintedBlack(session));
  } else {
    EXPECT_TRUE(testsupport::NoColourSet(session.Received()));
    EXPECT_EQ(session.CellColours(1, 1).Background, testsupport::White);
    EXPECT_EQ(session.CellColours(1, 3).Foreground, testsupport::Black);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, NoColorTest,
                         ::testing::Values(NoColorCase{"Set", "1", false},
                                           NoColorCase{"AnyText", "no", false},
                                           NoColorCase{"Empty", "", true}),
                         [](const ::testing::TestParamInfo<NoColorCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace editor::testing
