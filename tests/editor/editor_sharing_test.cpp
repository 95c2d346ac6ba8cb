// Another program (the game, a second editor) writes the player file while
// the editor waits at the command prompt. The write-back of the pass keeps
// all it wrote but for the one field the pass edited, where the value typed
// here wins; a pass that edited nothing changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_run.h"

namespace editor::testing {
namespace {

// Writes bytes at an offset of the file as another program would, with a
// handle of its own.
void WriteBehindTheEditorsBack(std::size_t offset, const Bytes& bytes) {
  const int fd = ::open(PlayerFileName, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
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

// Player 1 is written anew, every field changed, while the editor shows it.
TEST_P(SharedFileTest, KeepsTheOtherWritersRecordButForTheFieldEdited) {
  const SharedCase& c = GetParam();
  const Bytes before = SampleFile(3);
  WriteFile(before);
  Miner other = SampleMiner(4);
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

using SharedFileEdgeTest = EditorRun;

// The other program cut the file inside the record on screen: it cannot be
// read afresh, so the record the pass loaded goes back whole, with the edit.
TEST_F(SharedFileEdgeTest, RecordCutShortMeanwhileIsWrittenWhole) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 2) {
      ASSERT_EQ(::truncate(PlayerFileName, RecordSize + 40), 0);
    }
  };
  ASSERT_EQ(Run("]\r1\r500\r0\r"), 0);
  const Bytes first2(before.begin(), before.begin() + 2 * RecordSize);
  EXPECT_EQ(FileBytes(), WithField(first2, 1, fields::Gold, LittleEndian(500, 4)));
}

}  // namespace
}  // namespace editor::testing
