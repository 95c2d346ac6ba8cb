// What the commands of the real editor do to the file: each edit changes
// exactly its field's bytes, navigation wraps, a record with a wrong Slot is
// written back where it was read, and the break key ends the run.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "editor_session.h"

namespace editor::testing {
namespace {

struct EditCase {
  const char* Name;
  char Choice;
  std::string Answer;
  Field Where;
  Bytes Stored;       // the field's bytes afterwards
  std::string Shown;  // the field's row on the next screen
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }
};

Bytes Date(std::string_view text) { return ShortStringBytes(text); }

class FieldEditTest : public EditorSession, public ::testing::WithParamInterface<EditCase> {};

// On player 1 of three; the whole file is compared with the image before,
// that one field changed.
TEST_P(FieldEditTest, ChangesExactlyItsFieldsBytes) {
  const EditCase& c = GetParam();
  const Bytes before = SampleFile(3);
  WriteFile(before);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(session.Send(std::string(1, c.Choice) + "\r"));
  ASSERT_TRUE(session.WaitForText("Enter New ", 19));
  ASSERT_TRUE(Command(c.Answer, 1));
  EXPECT_TRUE(session.RowText(c.Choice - '0' + 5).starts_with(c.Shown + " ")) << session.Dump();
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(before, 1, c.Where, c.Stored));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FieldEditTest,
    ::testing::Values(
        EditCase{"Gold", '1', "500", fields::Gold, LittleEndian(500, 4), "  1.)  Gold: 500"},
        EditCase{"CoinsOnHand", '2', "  -250  extra", fields::CoinsOnHand, LittleEndian(-250, 4),
                 "  2.)  Coins on Hand: -250"},
        EditCase{"CoinsInBank", '3', "$FFFFFFFF", fields::CoinsInBank,
                 Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "  3.)  Coins in Bank: -1"},
        EditCase{"Laborers", '4', "32767", fields::Laborers, Bytes{0xFF, 0x7F},
                 "  4.)  Laborers: 32767"},
        EditCase{"Carts", '5', "-32768", fields::Carts, Bytes{0x00, 0x80}, "  5.)  Carts: -32768"},
        EditCase{"Mines", '6', "0", fields::Mines, Bytes{0, 0}, "  6.)  Mines: 0"},
        // Stored as 10 - 15 = -5 turns used, shown as entered.
        EditCase{"TurnsLeft", '7', "15", fields::TurnsUsed, LittleEndian(-5, 2),
                 "  7.)  Turns Left: 15"},
        // The old date's last characters stay behind the shorter one.
        EditCase{"DateLastPlayed", '8', "1/2/93", fields::LastPlayed, Date("1/2/93"),
                 "  8.)  Date Last Played: 1/2/93"}),
    [](const auto& info) { return std::string(info.param.Name); });

using NavigationTest = EditorSession;

// Each screen shows the player read from the position moved to.
bool ShowsMiner(testsupport::PtySession& session, int position) {
  const Miner miner = SampleMiner(position);
  return session.RowText(5).starts_with("Miner: " + miner.FirstName + " " + miner.LastName + " ");
}

TEST_F(NavigationTest, OneRecordStaysOnPlayer0) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  for (const char* command : {"]", "[", "]"}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(Command(command, 0));
    EXPECT_TRUE(ShowsMiner(session, 0));
  }
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), before);
}

// Forward through the end to 0 and back through 0 to the last.
TEST_F(NavigationTest, ThreeRecordsWrapAtBothEnds) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  struct Step {
    const char* Command;
    int Player;
  };
  for (const Step step :
       {Step{"]", 1}, Step{"]", 2}, Step{"]", 0}, Step{"[", 2}, Step{"[", 1}, Step{"[", 0}}) {
    SCOPED_TRACE(std::string(step.Command) + " to " + std::to_string(step.Player));
    ASSERT_TRUE(Command(step.Command, step.Player));
    EXPECT_TRUE(ShowsMiner(session, step.Player)) << session.Dump();
  }
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), before);
}

// Keys typed while the start screen stands are the first command line.
TEST_F(NavigationTest, KeysTypedDuringThePauseAreTheFirstCommand) {
  WriteFile(SampleFile(2));
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(session.Send("]\r"));
  ASSERT_TRUE(WaitForPlayer(1));
  EXPECT_TRUE(ShowsMiner(session, 1));
  ASSERT_TRUE(session.Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// Player 1 says it sits at position 4. Edited, it goes back to position 1,
// its Slot unchanged; player 4 and the rest of the file stay as they were.
TEST_F(EditorSession, RecordWithAWrongSlotIsWrittenBackWhereItWasRead) {
  std::vector<Miner> miners;
  for (int i = 0; i < 5; ++i) miners.push_back(SampleMiner(i));
  miners[1].Slot = 4;
  const Bytes before = FileImage(miners);
  WriteFile(before);

  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(Command("777", 1));
  EXPECT_TRUE(session.RowText(6).starts_with("  1.)  Gold: 777 "));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(before, 1, fields::Gold, LittleEndian(777, 4)));
}

// Ctrl-C at the command prompt: "^C" where the command would go, status
// 255, no report, the terminal's modes back as they were, the file as it was.
TEST_F(EditorSession, BreakAtTheCommandPromptEndsWith255) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("\x03"));
  ASSERT_TRUE(EndsWith(255));
  EXPECT_EQ(session.RowText(PromptRow).substr(PromptColumn - 1, 3), "^C ");
  EXPECT_EQ(session.Cell(PromptColumn, PromptRow).Foreground, AnsiColor(pc::Magenta));
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_TRUE(testsupport::ModesEqual(session.ModesBeforeStart(), session.TerminalModes()));
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace editor::testing
