// The file shared with the game, end to end: while the real editor waits at
// the command prompt another writer (this test, or a second editor) changes
// bytes of the record on screen. No change is lost: every write-back keeps
// what the other wrote, but for the one field the pass edited, where the
// value typed here wins; and the next screen shows the file as it now is.
// An edit lands in the miner it was typed for, in the file the name leads
// to, or nowhere: a file put in the name's place takes it, a deleted name
// stops the editor, and a player removed or moved is never written. A
// writer that holds a lock delays the write-back for as long as it holds
// it, the screen saying so; the break key leaves without writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/removals.h"
#include "editor/run_report.h"
#include "playerfile/held_lock.h"
#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::AfterRemoval;
using editor::testing::CutShort;
using editor::testing::Emptied;
using editor::testing::LastMinerRemoved;
using editor::testing::LittleEndian;
using editor::testing::MinerRemovedInPlace;
using editor::testing::PlayerScreenTexts;
using editor::testing::Removal;
using editor::testing::SampleFile;
using editor::testing::SampleMiner;
using editor::testing::ShortStringBytes;

std::size_t At(int record, editor::testing::Field field) {
  return static_cast<std::size_t>(record) * RecordSize + field.Offset;
}

// Until `session` shows this player waiting for a command, exactly as the
// player screen draws `miner`.
bool Shows(PtySession& session, int player, const Miner& miner) {
  const std::string expected = ScreenOf(PlayerScreenTexts(player, miner), session.Rows());
  return session.WaitUntil(
      [&] {
        return session.ScreenText() == expected &&
               session.CursorRow() == editor::testing::PromptRow &&
               session.CursorColumn() == editor::testing::PromptColumn;
      },
      FirstScreenTimeout, "player " + std::to_string(player) + " as the file now has it");
}

class SharingTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    before_ = SampleFile(3);
    WriteFile(before_);
  }

  // The editor started and showing player 0.
  PtySession& StartOnPlayer0() {
    PtySession& session = Start();
    EXPECT_TRUE(WaitForPlayer(0));
    return session;
  }

  ::testing::AssertionResult LeavesTheFile(const Bytes& expected) {
    if (!Session().Send("0\r")) return ::testing::AssertionFailure() << "cannot type";
    ::testing::AssertionResult ended = EndsWithCode(0);
    if (!ended) return ended;
    if (FileBytes() != expected) return ::testing::AssertionFailure() << "the file differs";
    return ::testing::AssertionSuccess();
  }

  Bytes before_;
};

// Another writer changes player 0's record while the editor waits at its
// prompt; then the editor runs its passes, the last of them ending on
// player 0 again.
struct OutsideChange {
  const char* Name;
  editor::testing::Field Where;
  Bytes What;  // the other writer's bytes there
  // Command lines and the player each leads to; the first writes player 0
  // back, the last ends on player 0.
  std::vector<std::pair<std::string, int>> Lines;
  // What the last screen shows and the file then holds.
  void (*Shown)(Miner&);
  void (*Holds)(Bytes&);
  friend void PrintTo(const OutsideChange& c, std::ostream* os) { *os << c.Name; }
};

class OutsideChangeTest : public SharingTest,
                          public ::testing::WithParamInterface<OutsideChange> {};

TEST_P(OutsideChangeTest, IsKeptAndTheNextScreenShowsIt) {
  const OutsideChange& change = GetParam();
  PtySession& session = StartOnPlayer0();
  Scribble(At(0, change.Where), change.What);
  for (std::size_t i = 0; i + 1 < change.Lines.size(); ++i) {
    ASSERT_TRUE(Passes(change.Lines[i].first, change.Lines[i].second));
  }
  ASSERT_TRUE(session.Send(change.Lines.back().first));
  Miner shown = SampleMiner(0);
  change.Shown(shown);
  EXPECT_TRUE(Shows(session, 0, shown));
  Bytes expected = before_;
  change.Holds(expected);
  EXPECT_TRUE(LeavesTheFile(expected));
}

void PutGold(Bytes& file, std::int32_t gold) { file = WithInteger(file, 0, fields::Gold, gold); }

INSTANTIATE_TEST_SUITE_P(Sharing, OutsideChangeTest,
                         ::testing::Values(
                             // A pass that edits nothing writes back what the file holds.
                             OutsideChange{"NoOpKeepsTheOtherWritersGold",
                                           fields::Gold,
                                           LittleEndian(777, 4),
                                           {{"9\r", 0}},
                                           [](Miner& m) { m.Gold = 777; },
                                           [](Bytes& f) { PutGold(f, 777); }},
                             OutsideChange{"EditingGoldKeepsTheOtherWritersCarts",
                                           fields::Carts,
                                           LittleEndian(99, 2),
                                           {{"1\r500\r", 0}},
                                           [](Miner& m) {
                                             m.Gold = 500;
                                             m.Carts = 99;
                                           },
                                           [](Bytes& f) {
                                             PutGold(f, 500);
                                             f = WithInteger(f, 0, fields::Carts, 99);
                                           }},
                             OutsideChange{"BothChangedGoldAndTheValueTypedHereWins",
                                           fields::Gold,
                                           LittleEndian(777, 4),
                                           {{"1\r500\r", 0}},
                                           [](Miner& m) { m.Gold = 500; },
                                           [](Bytes& f) { PutGold(f, 500); }},
                             // The record left by "]" is written back too, and keeps the change.
                             OutsideChange{"NextPlayerKeepsTheChangeOnTheRecordLeft",
                                           fields::Gold,
                                           LittleEndian(777, 4),
                                           {{"]\r", 1}, {"[\r", 0}},
                                           [](Miner& m) { m.Gold = 777; },
                                           [](Bytes& f) { PutGold(f, 777); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two operators on the same player, each editing another field in turn:
// every edit stays, and each editor's next screen shows the other's edits.
TEST_F(SharingTest, TwoEditorsOnOnePlayerEditingInTurnKeepEveryEdit) {
  PtySession& first = Start();
  testsupport::LaunchOptions options;
  options.Program = PLAYEREDIT_PATH;
  options.WorkingDirectory = dir_.Path().string();
  PtySession second(options);
  Miner shown = SampleMiner(0);
  ASSERT_TRUE(Shows(first, 0, shown));
  ASSERT_TRUE(Shows(second, 0, shown));

  struct Turn {
    PtySession& Editor;
    std::string Keys;
    void (*Edit)(Miner&);
  };
  const std::vector<Turn> turns = {
      {first, "1\r500\r", [](Miner& m) { m.Gold = 500; }},
      {second, "5\r9\r", [](Miner& m) { m.Carts = 9; }},
      {first, "6\r4\r", [](Miner& m) { m.Mines = 4; }},
      {second, "8\r01/02/1993\r", [](Miner& m) { m.LastPlayed = "01/02/1993"; }},
      {first, "7\r8\r", [](Miner& m) { m.TurnsUsed = 2; }},
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.Keys);
    ASSERT_TRUE(turn.Editor.Send(turn.Keys));
    turn.Edit(shown);
    ASSERT_TRUE(Shows(turn.Editor, 0, shown));
  }
  ASSERT_TRUE(second.Send("0\r"));
  ASSERT_TRUE(second.WaitExit(FirstScreenTimeout));
  EXPECT_TRUE(second.Status()->IsCode(0)) << second.Dump();

  Bytes expected = WithInteger(before_, 0, fields::Gold, 500);
  expected = WithInteger(expected, 0, fields::Carts, 9);
  expected = WithInteger(expected, 0, fields::Mines, 4);
  expected = WithInteger(expected, 0, fields::TurnsUsed, 2);
  editor::testing::PutShortString(expected, At(0, fields::LastPlayed), "01/02/1993");
  EXPECT_TRUE(LeavesTheFile(expected));
}

// Rewrites the whole file in place, as the game does when it drops players:
// the same file, cut to the new length.
void RewriteInPlace(const std::filesystem::path& file, const Bytes& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ::close(fd);
}

struct RemovalCase {
  const char* Name;
  Removal Change;
  std::string Keys;  // typed on player 2 once the change is made
  int Status;        // 0: the run goes on, to NextPlayer, where "0" ends it
  int NextPlayer;
  friend void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.Change.Name << "_" << c.Name;
  }
};

class RemovalTest : public SharingTest, public ::testing::WithParamInterface<RemovalCase> {};

// A record is never made again and an edit lands only in the miner it was
// typed for: the file stays exactly as the other program left it. The last
// row says so as soon as the change shows, before any key. An edit for a
// player no longer at its place stops with 100; a pass without one goes on,
// "]" from a position past the end to player 0, "[" to the last player and
// any other command to player 0; with no player left it stops with 100.
TEST_P(RemovalTest, LeavesTheFileAsTheOtherProgramLeftIt) {
  const RemovalCase& c = GetParam();
  before_ = SampleFile(4);
  WriteFile(before_);
  PtySession& session = StartOnPlayer0();
  ASSERT_TRUE(Passes("]\r", 1));
  ASSERT_TRUE(Passes("]\r", 2));
  const Bytes after = AfterRemoval(before_, c.Change);
  RewriteInPlace(File(), after);
  const std::string row = c.Change.MovedUp
                              ? "Another miner is now at this place: an edit here is not saved"
                              : "This player is no longer in the file: an edit here is not saved";
  ASSERT_TRUE(session.WaitForText(row, session.Rows()));
  ASSERT_TRUE(session.Send(c.Keys));
  if (c.Status != 0) {
    ASSERT_TRUE(EndsWithCode(c.Status));
    EXPECT_TRUE(editor::testing::IsReport(session.StandardOutputText(), c.Status));
    EXPECT_TRUE(TerminalGivenBack());
    EXPECT_EQ(FileBytes(), after);
    return;
  }
  const int miner = c.Change.Players.at(static_cast<std::size_t>(c.NextPlayer));
  EXPECT_TRUE(Shows(session, c.NextPlayer, SampleMiner(miner)));
  EXPECT_TRUE(LeavesTheFile(after));
}

std::vector<RemovalCase> RemovalCases() {
  std::vector<RemovalCase> cases;
  for (const Removal& gone : {Emptied, CutShort, LastMinerRemoved}) {
    const bool playersLeft = !gone.Players.empty();
    cases.push_back({"NoOp", gone, "9\r", playersLeft ? 0 : 100, 0});
    cases.push_back({"Edit", gone, "1\r500\r", 100, 0});
    cases.push_back({"Next", gone, "]\r", playersLeft ? 0 : 100, 0});
    cases.push_back({"Previous", gone, "[\r", playersLeft ? 0 : 100, 1});
  }
  // Player 2's place now holds the miner that was player 3.
  cases.push_back({"Edit", MinerRemovedInPlace, "5\r9\r", 100, 0});
  cases.push_back({"NoOp", MinerRemovedInPlace, "9\r", 0, 2});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sharing, RemovalTest, ::testing::ValuesIn(RemovalCases()),
                         [](const auto& info) {
                           return std::string(info.param.Change.Name) + "_" + info.param.Name;
                         });

// A changed name there means another miner: the date typed here is not
// written into it.
TEST_F(SharingTest, NameChangedThereAndADateEditedHereStopsWith100) {
  PtySession& session = StartOnPlayer0();
  Scribble(At(0, fields::FirstName), ShortStringBytes("Bartholomew"));
  Bytes renamed = before_;
  editor::testing::PutShortString(renamed, At(0, fields::FirstName), "Bartholomew");
  ASSERT_TRUE(session.Send("8\r12/31/1999\r"));
  ASSERT_TRUE(EndsWithCode(100));
  EXPECT_TRUE(editor::testing::IsReport(session.StandardOutputText(), 100));
  EXPECT_EQ(FileBytes(), renamed);
}

// What happens to the name while the editor shows player 0: another file
// put in its place, or the name taken away.
struct NameCase {
  const char* Name;
  void (*Change)(const std::filesystem::path& folder);
  int Status;  // of the edit typed next; 0: it lands in the file now named
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Name; }
};

// The backup put in place: the same miners, player 0 with other gold.
Bytes Restored() { return WithInteger(SampleFile(3), 0, fields::Gold, 4242); }

void PutInPlace(const std::filesystem::path& folder, const char* from) {
  playerfile::testing::WriteBytes(folder / from, Restored());
  std::filesystem::rename(folder / from, folder / PlayerFileName);
}

class NameTest : public SharingTest, public ::testing::WithParamInterface<NameCase> {};

// A hard link keeps the file that had the name. After the change the editor
// shows the file the name leads to, and its edits land there; the old file
// is never written again. A name that leads nowhere stops the edit's
// write-back with 2, and nothing is made in its place.
TEST_P(NameTest, EditsLandInTheFileTheNameLeadsTo) {
  const NameCase& c = GetParam();
  const std::filesystem::path kept = dir_.Path() / "kept.dat";
  std::filesystem::create_hard_link(File(), kept);
  PtySession& session = StartOnPlayer0();
  c.Change(dir_.Path());
  if (c.Status != 0) {
    ASSERT_TRUE(session.Send("1\r777\r"));
    ASSERT_TRUE(EndsWithCode(c.Status));
    EXPECT_TRUE(editor::testing::IsReport(session.StandardOutputText(), c.Status));
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(playerfile::testing::ReadBytes(kept), before_);
    return;
  }
  Miner restored = SampleMiner(0);
  restored.Gold = 4242;
  ASSERT_TRUE(session.Send("9\r"));
  EXPECT_TRUE(Shows(session, 0, restored));
  ASSERT_TRUE(session.Send("5\r77\r"));
  restored.Carts = 77;
  EXPECT_TRUE(Shows(session, 0, restored));
  ASSERT_TRUE(session.Send("]\r"));
  EXPECT_TRUE(Shows(session, 1, SampleMiner(1)));
  EXPECT_TRUE(LeavesTheFile(WithInteger(Restored(), 0, fields::Carts, 77)));
  EXPECT_EQ(playerfile::testing::ReadBytes(kept), before_) << "written after it lost the name";
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, NameTest,
    ::testing::Values(
        // mv restored.dat PLAYER.DAT
        NameCase{"BackupMovedOverIt",
                 [](const std::filesystem::path& folder) { PutInPlace(folder, "restored.dat"); },
                 0},
        // A program that saves through a temporary file beside it.
        NameCase{"SavedThroughATemporaryFile",
                 [](const std::filesystem::path& folder) { PutInPlace(folder, ".PLAYER.DAT.tmp"); },
                 0},
        NameCase{"Deleted",
                 [](const std::filesystem::path& folder) {
                   std::filesystem::remove(folder / PlayerFileName);
                 },
                 2},
        NameCase{"MovedAway",
                 [](const std::filesystem::path& folder) {
                   std::filesystem::rename(folder / PlayerFileName, folder / "old.dat");
                 },
                 2}),
    [](const auto& info) { return std::string(info.param.Name); });

using playerfile::testing::HeldLock;

// The last row while the editor waits for another program's lock.
const std::string WaitingRow =
    "Waiting for another program to finish with PLAYER.DAT; Ctrl-C leaves unsaved";

bool WaitingSaysSo(PtySession& session) {
  return session.WaitUntil([&] { return session.RowText(25).starts_with(WaitingRow); }, 10s,
                           "the last row to say the editor waits");
}

class LockWaitTest : public SharingTest, public ::testing::WithParamInterface<bool> {};

// The edit typed while another program holds the whole file: the editor
// waits as long as it is held, the last row saying so after a second;
// nothing is written meanwhile, and a resize repaints and waits on. Let
// go after three seconds, the edit lands at once, merged with what the
// holder wrote under its lock, and the row is cleared. The break key
// instead leaves at once with 255, nothing of the pass written.
TEST_P(LockWaitTest, NothingIsWrittenWhileAnotherHoldsTheLock) {
  const bool breakKey = GetParam();
  PtySession& session = StartOnPlayer0();
  const auto taken = std::chrono::steady_clock::now();
  HeldLock lock(File());
  ASSERT_TRUE(lock.Held());
  ASSERT_TRUE(session.Send("1\r500\r"));
  ASSERT_TRUE(WaitingSaysSo(session));
  EXPECT_EQ(lock.Contents(), before_) << "written while another held the lock";

  if (breakKey) {
    ASSERT_TRUE(session.Send("\x03"));
    ASSERT_TRUE(EndsWithCode(255, EndsAtOnce));
    EXPECT_TRUE(TerminalGivenBack());
    EXPECT_EQ(lock.Contents(), before_);
    lock.Release();
    EXPECT_EQ(FileBytes(), before_);
    return;
  }

  session.FeedEmulator("\x1b[5;1Hscribbled over");
  session.Resize(100, 30);
  ASSERT_TRUE(session.WaitUntil(
      [&] {
        return session.RowText(5).starts_with("Miner: Ada Stone") &&
               session.RowText(25).starts_with(WaitingRow);
      },
      EndsAtOnce, "the whole screen again, still waiting"));
  // The holder's own change, made under its lock before it lets go.
  ASSERT_TRUE(lock.Write(At(0, fields::Carts), LittleEndian(99, 2)));
  std::this_thread::sleep_until(taken + 3s);
  EXPECT_EQ(lock.Contents(), WithInteger(before_, 0, fields::Carts, 99));
  lock.Release();

  Miner shown = SampleMiner(0);
  shown.Gold = 500;
  shown.Carts = 99;
  EXPECT_TRUE(Shows(session, 0, shown)) << "the waiting row cleared, the edit shown";
  EXPECT_TRUE(
      LeavesTheFile(WithInteger(WithInteger(before_, 0, fields::Gold, 500), 0, fields::Carts, 99)));
}

INSTANTIATE_TEST_SUITE_P(Sharing, LockWaitTest, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "BreakKey" : "LetGoAfterAResize");
                         });

}  // namespace
}  // namespace reliability
