// The command "/": the prompt, the player the pass goes to, the repeat, the
// row that says no miner matches and goes at the next key, the search's
// reads of the file, and its failures.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_run.h"
#include "editor/find_command.h"
#include "playerfile/host_errors.h"

namespace editor::testing {
namespace {

using Kind = FileCall::Kind;

constexpr int LastRow = 25;
constexpr std::size_t BlockBytes = 689 * RecordSize;

// Bram Flint at 1 and 3, Jörg Müller at 4, the others none of them.
Bytes Board() {
  std::vector<Miner> miners;
  for (int i = 0; i < 6; ++i) miners.push_back(SampleMiner(i));
  miners[1].FirstName = miners[3].FirstName = "Bram";
  miners[1].LastName = miners[3].LastName = "Flint";
  miners[4].FirstName = "J\224rg";
  miners[4].LastName = "M\201ller";
  miners[5].LastName = "Stone";
  return FileImage(miners);
}

class FindTest : public EditorRun {
 protected:
  // The editor from `start`, with `lastFind` to repeat, these keys typed.
  int RunFrom(std::string_view keys, std::int16_t start, std::string lastFind) {
    host_.Type(keys);
    try {
      EditorMain(console_, files_, PlayerFileName, start, std::move(lastFind));
    } catch (const console::testing_support::ExitCalled& exit) {
      return exit.Status;
    }
    return -1;
  }

  // The players the passes loaded, in order: not the search's reads, which
  // come right after it takes the file's length, and are of many records.
  std::vector<int> Shown() const {
    std::vector<int> players;
    const std::vector<FileCall>& calls = files_.Calls;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const bool load = calls[i].What == Kind::Read && calls[i].Count == RecordSize && i > 0 &&
                        calls[i - 1].What != Kind::Stat && calls[i - 1].What != Kind::LockShared &&
                        calls[i - 1].What != Kind::Length;
      if (load) players.push_back(static_cast<int>(calls[i].Offset / RecordSize));
    }
    return players;
  }

  std::vector<FileCall> BlockReads() const {
    std::vector<FileCall> reads;
    for (const FileCall& call : files_.Of(Kind::Read)) {
      if (call.Count > RecordSize) reads.push_back(call);
    }
    return reads;
  }
};

struct RoadCase {
  const char* Name;
  std::string Keys;  // "0\r" follows
  std::vector<int> Shown;
  friend void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.Name; }
};

class FindRoadTest : public FindTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(FindRoadTest, GoesToTheNextPlayerTheTextFinds) {
  WriteFile(Board());
  ASSERT_EQ(Run(GetParam().Keys + "0\r"), 0);
  EXPECT_EQ(Shown(), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, FindRoadTest,
    ::testing::Values(
        RoadCase{"ForwardThenRepeatedThenRound", "/\rflint\r/\r\r/\r\r", {0, 1, 3, 1}},
        RoadCase{"AnotherTextReplacesTheLast", "/\rflint\r/\rstone\r/\r\r", {0, 1, 5, 0}},
        RoadCase{"CaseAndAccents", "/\rJ\231RG M\232L\r", {0, 4}},
        RoadCase{
            "OnlyThePlayerShownHasItStaysThere", "]]\r]\r]\r]\r/\rm\201l\r", {0, 1, 2, 3, 4, 4}},
        RoadCase{"FromTheLastPlayerRoundToTheFirst", "[\r/\rStone\r", {0, 5, 0}},
        RoadCase{"NoMatchStays", "]\r/\rZed\r", {0, 1, 1}},
        RoadCase{"EmptyTextBeforeAnySearchStays", "]\r/\r\r", {0, 1, 1}},
        RoadCase{"RestOfTheLineIsPartOfTheText", "/\rBram Flint\r", {0, 1}},
        RoadCase{"TheCommandsRestOfLineIsDropped", "/flint\rstone\r", {0, 5}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The prompt on the line below, in blue, the text echoed in magenta; the
// pass writes back the record it showed, as every command does.
TEST_F(FindTest, AsksAsAFieldEditAsksAndWritesBack) {
  const Bytes board = Board();
  WriteFile(board);
  ASSERT_EQ(Run("/\rflint\r0\r"), 0);
  // Key 2 is the text's first: the prompt stands behind the command line.
  const console::Screen& asking = ScreenAtKey(2);
  EXPECT_EQ(RowText(asking, 19, 1, 12), "Find Miner: ");
  EXPECT_EQ(asking.At(1, 19).Attribute & 0x0F, pc::Blue);
  EXPECT_EQ(asking.CursorColumn(), 13);
  EXPECT_EQ(asking.CursorRow(), 19);
  const console::Screen& typed = ScreenAtKey(7);
  EXPECT_EQ(RowText(typed, 19, 13, 17), "flint");
  EXPECT_EQ(typed.At(13, 19).Attribute & 0x0F, pc::Magenta);
  // Player 0 written back, then player 1 on the "0" pass.
  const std::vector<FileCall> writes = files_.Of(Kind::Write);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Offset, 0);
  EXPECT_EQ(writes[1].Offset, 95);
  EXPECT_EQ(FileBytes(), board);
}

// No match: the last row says so in yellow, over the player screen, until
// the next key, which then types as ever.
TEST_F(FindTest, NoMatchIsSaidOnTheLastRowUntilTheNextKey) {
  WriteFile(Board());
  ASSERT_EQ(Run("/\rZed\r9\r0\r"), 0);
  // Keys: "/" CR "Zed" CR, then key 6 ("9") is waited for with the row up.
  const console::Screen& told = ScreenAtKey(6);
  EXPECT_EQ(RowText(told, LastRow), "No miner matches \"Zed\"" + std::string(58, ' '));
  EXPECT_EQ(told.At(1, LastRow).Attribute & 0x0F, pc::Yellow);
  EXPECT_EQ(RowText(told, 3, 1, 23), "               Player 0");
  const console::Screen& after = ScreenAtKey(7);
  EXPECT_EQ(RowText(after, LastRow), std::string(80, ' '));
  EXPECT_EQ(RowText(after, 17, 27, 27), "9");
  // The pass after the next key's draws no row again.
  EXPECT_EQ(RowText(ScreenAtKey(8), LastRow), std::string(80, ' '));
}

// The search reads the file in large blocks from the player after the one
// shown, through a handle of its own that it lets go, and stops at the
// block that holds the miner; round from player 0 after the end.
TEST_F(FindTest, ReadsTheFileInLargeBlocks) {
  std::vector<Miner> miners;
  for (int i = 0; i < 2000; ++i) miners.push_back(SampleMiner(i));
  miners[1500].LastName = "Needle";
  miners[7].LastName = "Pin";
  WriteFile(FileImage(miners));
  ASSERT_EQ(Run("]\r/\rneedle\r/\rpin\r0\r"), 0);
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 1500, 7}));
  // From player 2: a block of 689 players, another, then the 620 up to
  // the end (its length taken first); from 1501 to the end, then from
  // player 0.
  std::vector<std::int64_t> offsets;
  for (const FileCall& read : BlockReads()) offsets.push_back(read.Offset / 95);
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{2, 691, 1380, 1501, 0}));
  EXPECT_EQ(files_.Of(Kind::Length).size(), 2u);
  EXPECT_EQ(BlockReads().front().Count, BlockBytes);
  // Each search's handle closed, and the editor's at the end.
  EXPECT_EQ(files_.Of(Kind::Close).size(), 3u);
}

// What -f gives the editor: where to start, and what an empty text finds.
TEST_F(FindTest, TheCommandLinesSearchIsTheOneAnEmptyTextRepeats) {
  WriteFile(Board());
  ASSERT_EQ(RunFrom("/\r\r/\r\r0\r", 1, "FLINT"), 0);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 3, 1}));
}

// A read of the search that fails stops the program with the failure's
// code, as every failed file operation does; the record shown was written
// back before the search.
TEST_F(FindTest, AFailedReadStopsTheProgram) {
  WriteFile(Board());
  // Read 0: the load; 1: the write-back's fresh read; 2: the search's.
  files_.Faults.push_back({Kind::Read, 2, EIO});
  EXPECT_EQ(Run("/\rflint\r0\r"), playerfile::FailureCodeForHostError(EIO) & 0xFF);
  EXPECT_EQ(files_.Of(Kind::Write).size(), 1u);
  EXPECT_EQ(host_.StandardOutput.substr(0, 14), "Runtime error ");
}

struct MessageCase {
  const char* Name;
  std::string Text;
  int Columns;
  std::string Message;
  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.Name; }
};

class NoMatchMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NoMatchMessageTest, IsCutToFitTheRow) {
  EXPECT_EQ(FindCommand::NoMatchMessage(GetParam().Text, GetParam().Columns), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoMatchMessageTest,
    ::testing::Values(MessageCase{"Short", "Zed", 80, "No miner matches \"Zed\""},
                      MessageCase{"LongestTextFitsEightyColumns", std::string(61, 'x'), 80,
                                  "No miner matches \"" + std::string(61, 'x') + "\""},
                      MessageCase{"CutOnANarrowScreen", "Wolkenstein-Hohenberg", 30,
                                  "No miner matches \"Wolkenstein\""},
                      MessageCase{"NoRoomForTheText", "Zed", 19, "No miner matches \"\""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace editor::testing
