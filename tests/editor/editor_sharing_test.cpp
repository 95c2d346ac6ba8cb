// Another program (the game, a second editor) writes the player file while
// the editor waits at the command prompt. The write-back of the pass keeps
// all it wrote but for the one field the pass edited, where the value typed
// here wins; a pass that edited nothing changes nothing. A player removed
// meanwhile is never written again, nor an edit into another miner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_run.h"
#include "editor/removals.h"

namespace editor::testing {
namespace {

// Rewrites the whole file in place (the same file, cut to the new length),
// as another program would.
void RewriteBehindTheEditorsBack(const Bytes& bytes) {
  const int fd = ::open(PlayerFileName, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ::close(fd);
}

Bytes FieldOf(const Bytes& file, int record, Field field) {
  const auto first =
      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(record) * RecordSize + field.Offset);
  return {file.begin() + first, file.begin() + first + static_cast<std::ptrdiff_t>(field.Size)};
}

constexpr Field WholeRecord{0, RecordSize};

struct SharedCase {
  const char* Name;
  std::string Keys;  // the pass typed on player 1
  std::optional<Field> Edited;
  Bytes Stored;           // from the edited field's start
  void (*Shown)(Miner&);  // the edit, as the next screen shows it
  int NextPlayer;
  friend void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.Name; }
};

class SharedFileTest : public EditorRun, public ::testing::WithParamInterface<SharedCase> {};

// Player 1 is written anew, every field but the names changed, while the
// editor shows it.
TEST_P(SharedFileTest, KeepsTheOtherWritersRecordButForTheFieldEdited) {
  const SharedCase& c = GetParam();
  const Bytes before = SampleFile(3);
  WriteFile(before);
  Miner other = SampleMiner(4);
  other.FirstName = SampleMiner(1).FirstName;
  other.LastName = SampleMiner(1).LastName;
  other.Slot = 1;
  const Bytes written = RecordImage(other);
  // Key 2 is the first of the pass on player 1.
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 2) WriteBehindTheEditorsBack(RecordSize, written);
  };
  ASSERT_EQ(Run("]\r" + c.Keys + "0\r"), 0);

  Bytes expected = WithField(before, 1, WholeRecord, written);
  if (c.Edited) {
    // The whole field from the record the pass loaded, the value typed in it.
    expected = WithField(expected, 1, *c.Edited, FieldOf(before, 1, *c.Edited));
    expected = WithField(expected, 1, *c.Edited, c.Stored);
  }
  EXPECT_EQ(FileBytes(), expected);

  Miner shown = c.NextPlayer == 1 ? other : SampleMiner(c.NextPlayer);
  if (c.Shown != nullptr) c.Shown(shown);
  EXPECT_TRUE(ScreenShows(ScreenAtKey(2 + c.Keys.size()), PlayerScreenTexts(c.NextPlayer, shown)));
}

INSTANTIATE_TEST_SUITE_P(Passes, SharedFileTest,
                         ::testing::Values(
                             // Both changed the gold: the value typed here wins.
                             SharedCase{"Gold", "1\r500\r", fields::Gold, LittleEndian(500, 4),
                                        [](Miner& m) { m.Gold = 500; }, 1},
                             SharedCase{"Carts", "5\r9\r", fields::Carts, LittleEndian(9, 2),
                                        [](Miner& m) { m.Carts = 9; }, 1},
                             SharedCase{"TurnsLeft", "7\r4\r", fields::TurnsUsed,
                                        LittleEndian(6, 2), [](Miner& m) { m.TurnsUsed = 6; }, 1},
                             // A date shorter than the other's: the characters behind it are the
                             // pass's own, the whole capacity being the field.
                             SharedCase{"ShortDate", "8\r1/2/93\r", fields::LastPlayed,
                                        ShortStringBytes("1/2/93"),
                                        [](Miner& m) { m.LastPlayed = "1/2/93"; }, 1},
                             SharedCase{"NoOp", "9\r", std::nullopt, {}, nullptr, 1},
                             SharedCase{"EmptyLine", "\rignored\r", std::nullopt, {}, nullptr, 1},
                             SharedCase{"Next", "]\r", std::nullopt, {}, nullptr, 2},
                             SharedCase{"Previous", "[\r", std::nullopt, {}, nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct RemovalCase {
  const char* Name;
  Removal Change;
  std::string Keys;  // typed on player 2 once the change is made
  int Status;
  // For a run that goes on: the position the pass leads to ("0" is typed
  // there).
  int NextPlayer;
  friend void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.Change.Name << "_" << c.Name;
  }
};

class RemovalTest : public EditorRun, public ::testing::WithParamInterface<RemovalCase> {};

// A record is never made again, and an edit lands only in the miner it was
// typed for: the file stays as the other program left it. An edit for a
// player no longer at his place stops with 100; a pass without one goes on:
// from a position past the end "]" starts again at player 0, "[" goes to
// the last player, and any other command to player 0; with no player left
// the load stops with 100.
TEST_P(RemovalTest, WritesNothingAndGoesWhereThePlayersNowAre) {
  const RemovalCase& c = GetParam();
  const Bytes before = SampleFile(4);
  WriteFile(before);
  const Bytes after = AfterRemoval(before, c.Change);
  // Keys 0 to 3 move to player 2; key 4 is the first of its pass.
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 4) RewriteBehindTheEditorsBack(after);
  };
  const std::string keys = "]\r]\r" + c.Keys + (c.Status == 0 ? "0\r" : "");
  EXPECT_EQ(Run(keys), c.Status);
  EXPECT_EQ(FileBytes(), after);
  EXPECT_EQ(files_.Of(FileCall::Kind::Write).size(), c.Status == 0 ? 3u : 2u)
      << "the two moves, and only a pass on a player that is there";
  if (c.Status != 0) {
    EXPECT_TRUE(IsReport(host_.StandardOutput, c.Status));
    return;
  }
  const int miner = c.Change.Players.at(static_cast<std::size_t>(c.NextPlayer));
  EXPECT_TRUE(ScreenShows(ScreenAtKey(4 + c.Keys.size()),
                          PlayerScreenTexts(c.NextPlayer, SampleMiner(miner))));
}

std::vector<RemovalCase> RemovalCases() {
  std::vector<RemovalCase> cases;
  for (const Removal& gone : {Emptied, CutShort, LastMinerRemoved}) {
    const bool playersLeft = !gone.Players.empty();
    cases.push_back({"NoOp", gone, "9\r", playersLeft ? 0 : 100, 0});
    cases.push_back({"Edit", gone, "1\r5\r", 100, 0});
    cases.push_back({"Next", gone, "]\r", playersLeft ? 0 : 100, 0});
    cases.push_back({"Previous", gone, "[\r", playersLeft ? 0 : 100, 1});
  }
  // Player 2 is there, but another miner: the edit is not written; a move
  // moves by position as ever.
  cases.push_back({"NoOp", MinerRemovedInPlace, "9\r", 0, 2});
  cases.push_back({"Edit", MinerRemovedInPlace, "1\r5\r", 100, 0});
  cases.push_back({"DateEdit", MinerRemovedInPlace, "8\r01/02/1993\r", 100, 0});
  cases.push_back({"Next", MinerRemovedInPlace, "]\r", 0, 0});
  cases.push_back({"Previous", MinerRemovedInPlace, "[\r", 0, 1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RemovalTest, ::testing::ValuesIn(RemovalCases()),
                         [](const auto& info) {
                           return std::string(info.param.Change.Name) + "_" + info.param.Name;
                         });

}  // namespace
}  // namespace editor::testing
