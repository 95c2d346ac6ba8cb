// The screen while the file is shared: the player shown follows another
// program's changes as they come, cell by cell, while a line is typed (and
// never changes what the pass writes); a lock another program holds is
// waited for on the screen, its last row saying so after a second.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "console/fake_host.h"
#include "editor/editor_run.h"
#include "editor/lock_wait.h"
#include "editor/place_row.h"
#include "editor/player_screen.h"
#include "editor/player_view.h"
#include "playerfile/player_record.h"

namespace editor::testing {
namespace {

using Kind = FileCall::Kind;

playerfile::PlayerRecord RecordOf(const Miner& miner) {
  playerfile::PlayerRecord record;
  const Bytes bytes = RecordImage(miner);
  std::copy(bytes.begin(), bytes.end(), record.Bytes.begin());
  return record;
}

constexpr std::string_view OtherMinerRow =
    "Another miner is now at this place: an edit here is not saved";
constexpr std::string_view GoneRow =
    "This player is no longer in the file: an edit here is not saved";

// The last row of an 80-column screen holding `text`.
std::string LastRow(std::string_view text) {
  return std::string(text) + std::string(80 - text.size(), ' ');
}

// Cells that differ between two screens, above row `below` (all: 0).
int Differences(const console::Screen& a, const console::Screen& b, int below = 0) {
  int cells = 0;
  for (int row = 1; row <= a.Rows() && (below == 0 || row < below); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      cells += a.At(column, row) == b.At(column, row) ? 0 : 1;
    }
  }
  return cells;
}

// The player screen drawn as a pass draws it, with `typed` echoed at the
// prompt as line input echoes it.
class PlayerViewTest : public ::testing::Test {
 protected:
  PlayerViewTest() : PlayerViewTest(80, 25) {}
  PlayerViewTest(int columns, int rows) : host_(columns, rows) {}

  void Draw(const Miner& miner, std::string_view typed = "") {
    from_ = console_.TextAttribute();
    DrawPlayerScreen(console_, RecordOf(miner), 3);
    view_.Drawn(console_.ScreenModel(), RecordOf(miner), 3, from_);
    console_.SetTextColor(pc::Magenta);
    console_.WriteText(typed);
  }

  // What a fresh drawing of `miner` with the same typing shows.
  console::Screen Fresh(const Miner& miner, std::string_view typed) {
    console::testing_support::FakeHost host(host_.Columns(), host_.Rows());
    console::Console console(host);
    console.SetTextAttribute(from_);
    DrawPlayerScreen(console, RecordOf(miner), 3);
    console.SetTextColor(pc::Magenta);
    console.WriteText(typed);
    return console.ScreenModel();
  }

  console::testing_support::FakeHost host_;
  console::Console console_{host_};
  std::uint8_t from_ = 0;
  PlayerView view_;
};

struct ViewCase {
  const char* Name;
  void (*Change)(Miner&);
  int Cells;             // that differ on the screen above the last row
  std::string_view Row;  // what the last row then says
};

// Every change of the record shows as a fresh drawing would show it, and
// only the cells that differ change: the typed line and the cursor stay.
// Other names are another miner: shown as the file holds it, with the last
// row saying that an edit here is not saved (the pass's miner is gone from
// the place).
TEST_F(PlayerViewTest, ShowsTheChangeInPlaceAndNothingElse) {
  const std::vector<ViewCase> cases = {
      {"one digit", [](Miner& m) { m.Gold = 1001; }, 1, ""},
      {"a shorter number", [](Miner& m) { m.Gold = 77; }, 4, ""},
      {"a shorter date", [](Miner& m) { m.LastPlayed = "1/2/93"; }, 10, ""},
      {"another miner", [](Miner& m) { m = SampleMiner(4); }, -1, OtherMinerRow},
      {"a last name changed", [](Miner& m) { m.LastName = "Flint"; }, 4, OtherMinerRow},
      {"nothing", [](Miner&) {}, 0, ""},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Miner before = SampleMiner(0);
    Draw(before, "1ab");
    const console::Screen drawn = console_.ScreenModel();
    Miner after = before;
    c.Change(after);
    view_.Show(console_.ScreenModel(), RecordOf(after));
    const console::Screen& shown = console_.ScreenModel();
    EXPECT_EQ(Differences(shown, Fresh(after, "1ab"), 25), 0);
    EXPECT_EQ(RowText(shown, 25), LastRow(c.Row));
    if (c.Cells >= 0) {
      EXPECT_EQ(Differences(shown, drawn, 25), c.Cells);
    }
    EXPECT_EQ(shown.CursorColumn(), drawn.CursorColumn());
    EXPECT_EQ(shown.CursorRow(), drawn.CursorRow());
    EXPECT_EQ(shown.TextAttribute, drawn.TextAttribute);
    EXPECT_EQ(RowText(shown, PromptRow, 1, 29), "Enter # you want to edit: 1ab");
  }
}

// Later changes are shown against what the view last showed.
TEST_F(PlayerViewTest, ShowsChangeAfterChange) {
  Miner miner = SampleMiner(0);
  Draw(miner);
  for (const std::int32_t gold : {5, 123456, -7, 1000}) {
    miner.Gold = gold;
    view_.Show(console_.ScreenModel(), RecordOf(miner));
    EXPECT_EQ(Differences(console_.ScreenModel(), Fresh(miner, "")), 0) << gold;
  }
}

// The place empty, then another miner there, then the pass's miner back:
// the last row says each in turn, the values shown stay the last ones read
// while nothing is there, and the row is given back as it was at the end.
TEST_F(PlayerViewTest, SaysWhatThePlaceHoldsAndGivesTheRowBack) {
  const Miner loaded = SampleMiner(0);
  Draw(loaded, "1ab");
  console::Screen& screen = console_.ScreenModel();
  // Cells the row held before, that the console's own writing would act on.
  screen.Put(79, 25, {'\r', 0x1A});
  screen.Put(80, 25, {7, 0x4E});
  const console::Screen drawn = screen;

  view_.ShowGone(screen);
  EXPECT_EQ(RowText(screen, 25), LastRow(GoneRow));
  EXPECT_EQ(screen.At(1, 25).Attribute, 0x0E) << "yellow on the background";
  EXPECT_EQ(Differences(screen, drawn, 25), 0) << "the last values stay";

  const Miner other = SampleMiner(3);
  view_.Show(screen, RecordOf(other));
  EXPECT_EQ(RowText(screen, 25), LastRow(OtherMinerRow));
  EXPECT_EQ(Differences(screen, Fresh(other, "1ab"), 25), 0);

  Miner back = loaded;
  back.Gold = 5;
  view_.Show(screen, RecordOf(back));
  EXPECT_EQ(Differences(screen, Fresh(back, "1ab"), 25), 0);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(screen.At(column, 25), drawn.At(column, 25)) << "column " << column;
  }
  EXPECT_EQ(screen.CursorColumn(), drawn.CursorColumn());
  EXPECT_EQ(screen.CursorRow(), drawn.CursorRow());

  // The next pass draws afresh: nothing of the row is left to give back.
  view_.ShowGone(screen);
  Draw(loaded);
  view_.Show(console_.ScreenModel(), RecordOf(loaded));
  EXPECT_EQ(Differences(console_.ScreenModel(), Fresh(loaded, "")), 0);
}

struct MessageCase {
  const char* Name;
  Place What;
  int Columns;
  std::string_view Row;
};

// The longest wording that fits the width, else the shortest one cut.
TEST(PlaceRowMessage, FitsTheWidthKeepingTheSense) {
  const std::vector<MessageCase> cases = {
      {"other miner, 80 columns", Place::OtherMiner, 80, OtherMinerRow},
      {"other miner, 61 columns", Place::OtherMiner, 61, OtherMinerRow},
      {"other miner, 60 columns", Place::OtherMiner, 60,
       "Another miner is here now: an edit is not saved"},
      {"other miner, 40 columns", Place::OtherMiner, 40, "Another miner here: edits not saved"},
      {"other miner, 22 columns", Place::OtherMiner, 22, "Other miner: not saved"},
      {"other miner, 8 columns", Place::OtherMiner, 8, "Other mi"},
      {"gone, 80 columns", Place::Gone, 80, GoneRow},
      {"gone, 62 columns", Place::Gone, 62, "This player is gone from the file: edits not saved"},
      {"gone, 40 columns", Place::Gone, 40, "Player gone: edits not saved"},
      {"gone, 20 columns", Place::Gone, 20, "Gone: not saved"},
      {"gone, 1 column", Place::Gone, 1, "G"},
      {"the miner loaded", Place::Loaded, 80, ""},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(PlaceRow::Message(c.What, c.Columns), c.Row) << c.Name;
  }
}

class SmallScreenViewTest : public PlayerViewTest {
 protected:
  SmallScreenViewTest() : PlayerViewTest(80, 20) {}
};

// Lines typed since the drawing scrolled the player up: the change lands
// where the row is now, and a row scrolled off is left out.
TEST_F(SmallScreenViewTest, FollowsTheRowsThatScrolledUp) {
  Miner miner = SampleMiner(0);
  Draw(miner);
  // The value prompt of a field edit, and lines typed below it, scroll the
  // 20-row screen by 6.
  for (int i = 0; i < 9; ++i) console_.EndLine();
  console_.WriteText("typed");
  ASSERT_EQ(console_.ScreenModel().Scrolls(), 6);
  // Rows 5 (the names) and 6 (the gold) are gone off the top.
  miner.FirstName = "Zed";
  miner.Gold = 1;
  miner.CoinsInBank = 98765;
  view_.Show(console_.ScreenModel(), RecordOf(miner));
  const console::Screen& screen = console_.ScreenModel();
  EXPECT_EQ(RowText(screen, 1, 1, 25), "  2.)  Coins on Hand: 200");
  EXPECT_EQ(RowText(screen, 2, 1, 27), "  3.)  Coins in Bank: 98765") << "row 8, up by 6";
  EXPECT_EQ(RowText(screen, 20, 1, 5), "typed");
  EXPECT_EQ(screen.CursorRow(), 20);
}

// Lines typed down to the last row after the row was put: they scroll it
// up with the player, and giving it back leaves every cell typed over as
// typed. With the cursor on the last row nothing is put over the line.
TEST_F(SmallScreenViewTest, TheRowMovesWithTheLinesTypedAndKeepsWhatWasTyped) {
  const Miner miner = SampleMiner(0);
  Draw(miner);
  console::Screen& screen = console_.ScreenModel();
  view_.ShowGone(screen);
  ASSERT_EQ(RowText(screen, 20, 1, 15), "This player is ");
  // Down to the last row, typed over there, and one line further.
  while (console_.ScreenModel().CursorRow() < 20) console_.EndLine();
  console_.WriteText("42");
  console_.EndLine();
  ASSERT_EQ(screen.Scrolls(), 1);
  ASSERT_EQ(RowText(screen, 19, 1, 15), "42is player is ") << "row 20, up by 1";
  view_.Show(screen, RecordOf(miner));
  EXPECT_EQ(RowText(screen, 19), "42" + std::string(78, ' '));
  EXPECT_EQ(RowText(screen, 20), std::string(80, ' '));

  // Now the cursor stands on the last row.
  view_.ShowGone(screen);
  EXPECT_EQ(RowText(screen, 20), std::string(80, ' '));
}

// --- the lock wait's row -----------------------------------------------------

class LockWaitRowTest : public ::testing::Test {
 protected:
  console::testing_support::FakeHost host_;
  console::Console console_{host_};
};

// Quiet for a second; then the last row names the file and the way out,
// over what the row held, which comes back as it was when the wait is over.
TEST_F(LockWaitRowTest, SaysSoAfterASecondAndGivesTheRowBack) {
  console::Screen& screen = console_.ScreenModel();
  console_.ClearScreen();
  // Bytes a row may hold that the console's own writing would act on.
  const std::vector<console::Cell> row = {{'\r', 0x1A}, {'\n', 0x07}, {7, 0x07}, {'x', 0x4E}};
  for (std::size_t i = 0; i < row.size(); ++i) screen.Put(static_cast<int>(i) + 77, 25, row[i]);
  const console::Screen before = screen;

  LockWaitRow wait(console_, "/srv/game/PLAYER.DAT");
  int waited = 0;
  int attempt = 0;
  for (; waited < LockWaitRow::QuietMilliseconds; ++attempt) {
    wait.Pause(attempt);
    waited += playerfile::LockPauseMilliseconds(attempt);
    ASSERT_EQ(Differences(*host_.Presented, before), 0) << "said before a second, at " << waited;
  }
  wait.Pause(attempt);
  const std::string message =
      "Waiting for another program to finish with PLAYER.DAT; Ctrl-C leaves unsaved";
  EXPECT_EQ(RowText(*host_.Presented, 25, 1, static_cast<int>(message.size())), message);
  EXPECT_EQ(host_.Presented->At(1, 25).Attribute, 0x0E);
  EXPECT_EQ(host_.Presented->CursorColumn(), before.CursorColumn());
  wait.Pause(attempt + 1);
  wait.Over();
  EXPECT_EQ(Differences(screen, before), 0);

  // A second wait starts quiet again.
  wait.Pause(0);
  EXPECT_EQ(Differences(*host_.Presented, before), 0);
  wait.Over();
}

// The row names the file's last part in the screen's own characters (a
// UTF-8 name as code page 437 glyphs, never its bytes one by one), and
// fits the row: the name is cut first, and the way out stays.
TEST(LockWaitRowMessage, NamesTheFileInTheScreensCharactersAndFitsTheRow) {
  const std::string lead = "Waiting for another program to finish with ";
  const std::string tail = "; Ctrl-C leaves unsaved";
  const std::string csiGlyph = "\xE2\x95\x9B";  // ╛, holding the byte of CSI
  const struct {
    const char* Name;
    std::string FileName;
    int Columns;
    std::string Expected;
  } cases[] = {
      {"plain name", "PLAYER.DAT", 80, lead + "PLAYER.DAT" + tail},
      {"last part of a path", "backup/old.dat", 80, lead + "old.dat" + tail},
      {"UTF-8 letters as the code page's", "Bj\xC3\xB6rn \xC3\x89t\xC3\xA9.dat", 80,
       lead + "Bj\x94rn \x90t\x82.dat" + tail},
      {"box glyph as the code page's", csiGlyph + "2J.dat", 80, lead + "\xBE" + "2J.dat" + tail},
      {"characters the code page lacks", "\xE2\x82\xAC\xE2\x95\xAD.dat", 80,
       lead + "?+.dat" + tail},
      {"bytes that are no UTF-8", "a\xFF\x9B" + std::string("b.dat"), 80, lead + "a??b.dat" + tail},
      {"fits exactly", "PLAYER.DAT", 76, lead + "PLAYER.DAT" + tail},
      {"one short: the shorter lead", "PLAYER.DAT", 75, "Waiting for PLAYER.DAT" + tail},
      {"the journal's name whole on 80 columns", "PLAYER.DAT.journal", 80,
       "Waiting for PLAYER.DAT.journal" + tail},
      {"the shorter lead, fitting exactly", "PLAYER.DAT", 45, "Waiting for PLAYER.DAT" + tail},
      {"long name cut to the row", std::string(200, 'n') + ".dat", 100,
       lead + std::string(31, 'n') + "..." + tail},
      {"one character of the name left", std::string(40, 'n'), 70, lead + "n..." + tail},
      {"no room for the name", std::string(40, 'n'), 69,
       "Waiting for another program; Ctrl-C leaves unsaved"},
      {"no room for the lead", "PLAYER.DAT", 40, "Ctrl-C leaves unsaved"},
      {"narrower than the way out", "PLAYER.DAT", 10, "Ctrl-C lea"},
      {"no room at all", "PLAYER.DAT", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string message = LockWaitRow::Message(c.FileName, c.Columns);
    EXPECT_EQ(message, c.Expected) << c.Name;
    EXPECT_LE(message.size(), static_cast<std::size_t>(c.Columns)) << c.Name;
  }
}

// On a screen narrower than the message, the row holds what fits, the way
// out at its end.
TEST(LockWaitRowOnANarrowScreen, ShowsTheMessageCutToTheRow) {
  console::testing_support::FakeHost host(60, 10);
  console::Console console(host);
  console.ClearScreen();
  LockWaitRow wait(console, "/srv/game/PLAYER.DAT");
  int waited = 0;
  int attempt = 0;
  for (; waited <= LockWaitRow::QuietMilliseconds; ++attempt) {
    wait.Pause(attempt);
    waited += playerfile::LockPauseMilliseconds(attempt);
  }
  wait.Pause(attempt);
  const std::string message = "Waiting for PLAYER.DAT; Ctrl-C leaves unsaved";
  EXPECT_EQ(RowText(*host.Presented, 10, 1, 60), message + std::string(60 - message.size(), ' '));
  wait.Over();
}

// --- the editor ---------------------------------------------------------------

class LiveViewTest : public EditorRun {
 protected:
  void SetUp() override {
    before_ = SampleFile(2);
    WriteFile(before_);
    files_.Watching = true;
  }
  Bytes before_;
};

// The watch is the host's change notification, woken in the key wait; the
// other writer's change shows before the next key, the typed command kept,
// and the edit then typed is merged with it.
TEST_F(LiveViewTest, ShowsAnotherWritersChangeWhileTheCommandIsTyped) {
  host_.Type("1");
  host_.Queue(console::KeyEvent::Kind::Watch);
  host_.Type("\r5\r0\r");
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 1) WriteBehindTheEditorsBack(fields::Carts.Offset, LittleEndian(99, 2));
  };
  ASSERT_EQ(Run(""), 0);
  EXPECT_GE(host_.Watched.Fd, 0);
  EXPECT_EQ(host_.Watched.PeriodMilliseconds, 0);
  Miner shown = SampleMiner(0);
  shown.Carts = 99;
  std::vector<ScreenText> texts = PlayerScreenTexts(0, shown);
  texts.back().Text += "1";  // the command typed so far
  texts.back().Color = pc::Blue;
  texts.push_back({PromptColumn, PromptRow, "1", pc::Magenta});
  EXPECT_TRUE(ScreenShows(ScreenAtKey(2), texts));
  EXPECT_EQ(ScreenAtKey(2).CursorColumn(), PromptColumn + 1);
  // Read for the view under a shared lock, then the pass's own write-back.
  EXPECT_EQ(files_.Of(Kind::LockShared).size(), 1u);
  Bytes expected = WithField(before_, 0, fields::Carts, LittleEndian(99, 2));
  EXPECT_EQ(FileBytes(), WithField(expected, 0, fields::Gold, LittleEndian(5, 4)));
}

// The view shows another miner moved into the place, but the pass stays
// the miner loaded at its top: the edit typed then is not written (100).
TEST_F(LiveViewTest, ShowsWithoutRetargetingTheEdit) {
  const Bytes other = RecordImage(SampleMiner(1));
  host_.Type("1\r");
  host_.Queue(console::KeyEvent::Kind::Watch);
  host_.Type("5\r");
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 2) WriteBehindTheEditorsBack(0, other);
  };
  EXPECT_EQ(Run(""), 100);
  EXPECT_TRUE(IsReport(host_.StandardOutput, 100));
  EXPECT_EQ(RowText(ScreenAtKey(3), 5, 1, 17), "Miner: Bram Flint");
  EXPECT_EQ(RowText(ScreenAtKey(3), 25), LastRow(OtherMinerRow));
  EXPECT_EQ(FileBytes(), WithField(before_, 0, {0, RecordSize}, other));
}

// The file cut short under player 1 while a command is typed: the last row
// says he is gone, with his last values still shown; the command, without
// an edit, writes nothing and goes on to player 0.
TEST_F(LiveViewTest, SaysThePlayerIsGoneAndAPassWithoutAnEditGoesOn) {
  host_.Type("]\r9");
  host_.Queue(console::KeyEvent::Kind::Watch);
  host_.Type("\r0\r");
  host_.WhileWaiting = [&](std::size_t key) {
    if (key != 3) return;
    const int fd = ::open(PlayerFileName, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, RecordSize + 40), 0);
    ::close(fd);
  };
  ASSERT_EQ(Run(""), 0);
  std::vector<ScreenText> texts = PlayerScreenTexts(1, SampleMiner(1));
  texts.back().Text += "9";
  texts.back().Color = pc::Blue;
  texts.push_back({PromptColumn, PromptRow, "9", pc::Magenta});
  texts.push_back({1, 25, std::string(GoneRow), pc::Yellow});
  EXPECT_TRUE(ScreenShows(ScreenAtKey(4), texts));
  EXPECT_TRUE(ScreenShows(ScreenAtKey(5), PlayerScreenTexts(0, SampleMiner(0))));
  Bytes cut = before_;
  cut.resize(RecordSize + 40);
  EXPECT_EQ(FileBytes(), cut);
}

// Another file put in the file's place while the start screen stands (a
// backup restored just then) is the one the first player screen shows, and
// the one the edit lands in.
TEST_F(LiveViewTest, ShowsAFilePutInPlaceDuringTheStartScreen) {
  Miner restored = SampleMiner(0);
  restored.Gold = 4242;
  host_.WhilePausing = [&] {
    playerfile::testing::WriteBytes("restored.dat", FileImage({restored, SampleMiner(1)}));
    ASSERT_EQ(::rename("restored.dat", PlayerFileName), 0);
  };
  ASSERT_EQ(Run("3\r9\r0\r"), 0);
  EXPECT_TRUE(ScreenShows(ScreenAtKey(0), PlayerScreenTexts(0, restored)));
  restored.CoinsInBank = 9;
  EXPECT_EQ(FileBytes(), FileImage({restored, SampleMiner(1)}));
}

// News that changes nothing shown sends nothing: the screen stays as it was.
TEST_F(LiveViewTest, RewriteOfTheSameBytesChangesNothingShown) {
  host_.Queue(console::KeyEvent::Kind::Watch);
  host_.Type("0\r");
  host_.WhileWaiting = [&](std::size_t key) {
    if (key == 0) WriteBehindTheEditorsBack(0, Bytes(before_.begin(), before_.begin() + 95));
  };
  ASSERT_EQ(Run(""), 0);
  EXPECT_EQ(Differences(ScreenAtKey(0), ScreenAtKey(1)), 0);
  EXPECT_EQ(files_.Of(Kind::LockShared).size(), 1u);
}

struct WatchCase {
  const char* Name;
  bool Watching;   // the change notification can be had
  bool Networked;  // the file lies on a network file system
  int Fd;          // the watch descriptor set: -1 none, 0 some
  int Period;
  std::size_t ViewReads;  // for one firing without news
  friend void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.Name; }
};

class WatchSetTest : public EditorRun, public ::testing::WithParamInterface<WatchCase> {};

// The change notification where it can be had; on a network file system
// also a read every 500 ms, news or none; neither: no watch at all, and the
// editor works as it did without one.
TEST_P(WatchSetTest, WatchesWhatCanBeWatched) {
  const WatchCase& c = GetParam();
  WriteFile(SampleFile(1));
  files_.Watching = c.Watching;
  files_.Networked = c.Networked;
  host_.Queue(console::KeyEvent::Kind::Watch);
  host_.Type("0\r");
  ASSERT_EQ(Run(""), 0);
  EXPECT_EQ(host_.Watched.Fd >= 0 ? 0 : -1, c.Fd);
  EXPECT_EQ(host_.Watched.PeriodMilliseconds, c.Period);
  EXPECT_EQ(files_.Of(Kind::LockShared).size(), c.ViewReads);
}

INSTANTIATE_TEST_SUITE_P(Files, WatchSetTest,
                         ::testing::Values(WatchCase{"LocalWithNotification", true, false, 0, 0, 0},
                                           WatchCase{"NetworkWithNotification", true, true, 0, 500,
                                                     1},
                                           WatchCase{"NetworkWithout", false, true, -1, 500, 1},
                                           WatchCase{"NoNotification", false, false, -1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The write-back's lock refused for a while: the rests show the screen as
// it was for a second, then the last row says why; after the wait the
// next screen has it no more. Nothing is written before the lock is had.
TEST_F(LiveViewTest, LockWaitSaysSoAfterASecondOnly) {
  constexpr int Refusals = 60;
  for (int i = 0; i < Refusals; ++i) files_.Faults.push_back({Kind::Lock, i, EAGAIN});
  host_.WhileResting = [&](std::size_t) { EXPECT_EQ(FileBytes(), before_); };
  ASSERT_EQ(Run("1\r5\r0\r"), 0);
  ASSERT_EQ(host_.Rests.size(), static_cast<std::size_t>(Refusals));
  int waited = 0;
  const std::string message = LockWaitRow::Message(PlayerFileName, 80);
  for (int i = 0; i < Refusals; ++i) {
    const bool said = RowText(host_.Rests[static_cast<std::size_t>(i)], 25, 1,
                              static_cast<int>(message.size())) == message;
    EXPECT_EQ(said, waited >= LockWaitRow::QuietMilliseconds) << "rest " << i << " at " << waited;
    waited += playerfile::LockPauseMilliseconds(i);
  }
  EXPECT_EQ(RowText(ScreenAtKey(4), 25), std::string(80, ' '));
  EXPECT_EQ(FileBytes(), WithField(before_, 0, fields::Gold, LittleEndian(5, 4)));
}

}  // namespace
}  // namespace editor::testing
