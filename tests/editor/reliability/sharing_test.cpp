// The file shared with the game, end to end: while the real editor waits at
// the command prompt another writer (this test, or a second editor) changes
// bytes of the record on screen. No change is lost: every write-back keeps
// what the other wrote, but for the one field the pass edited, where the
// value typed here wins; and the next screen shows the file as it now is.
// A writer that holds a lock delays the write-back, never more than the
// editor's bound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::PlayerScreenTexts;
using editor::testing::SampleFile;
using editor::testing::SampleMiner;
using editor::testing::ShortStringBytes;

Bytes Integer(std::int64_t value, std::size_t size) {
  Bytes bytes(size);
  editor::testing::PutInteger(bytes, 0, value, size);
  return bytes;
}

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
                                           Integer(777, 4),
                                           {{"9\r", 0}},
                                           [](Miner& m) { m.Gold = 777; },
                                           [](Bytes& f) { PutGold(f, 777); }},
                             OutsideChange{"EditingGoldKeepsTheOtherWritersCarts",
                                           fields::Carts,
                                           Integer(99, 2),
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
                                           Integer(777, 4),
                                           {{"1\r500\r", 0}},
                                           [](Miner& m) { m.Gold = 500; },
                                           [](Bytes& f) { PutGold(f, 500); }},
                             // A string is its length byte and its whole capacity: the longer
                             // name there and the date here are other fields.
                             OutsideChange{"LongerNameThereAndDateHereAreBothKept",
                                           fields::FirstName,
                                           ShortStringBytes("Bartholomew"),
                                           {{"8\r12/31/1999\r", 0}},
                                           [](Miner& m) {
                                             m.FirstName = "Bartholomew";
                                             m.LastPlayed = "12/31/1999";
                                           },
                                           [](Bytes& f) {
                                             editor::testing::PutShortString(
                                                 f, At(0, fields::FirstName), "Bartholomew");
                                             editor::testing::PutShortString(
                                                 f, At(0, fields::LastPlayed), "12/31/1999");
                                           }},
                             // The record left by "]" is written back too, and keeps the change.
                             OutsideChange{"NextPlayerKeepsTheChangeOnTheRecordLeft",
                                           fields::Gold,
                                           Integer(777, 4),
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

// A write lock on the whole file, held by this test process as another
// program would hold it, with a handle of its own.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;  // from the start, length 0: all of it
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &range) == 0;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool Held() const { return held_; }
  // The file read through the lock's own handle: closing any other handle
  // of this process on the file would let the lock go.
  Bytes Contents() const {
    Bytes bytes(64 * 1024);
    const ssize_t n = ::pread(fd_, bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Whether the process sleeps in the lock wait's pause between two tries.
bool Pausing(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  if (!(in >> call)) return false;
#ifdef SYS_nanosleep
  if (call == SYS_nanosleep) return true;
#endif
  return call == SYS_clock_nanosleep;
}

// Never let go: the pass completes all the same once the wait is over, and
// the edit is in the file.
TEST_F(SharingTest, LockHeldLongerThanTheWaitDelaysThePassButLosesNoEdit) {
  PtySession& session = StartOnPlayer0();
  HeldLock lock(File());
  ASSERT_TRUE(lock.Held());
  ASSERT_TRUE(session.Send("1\r500\r"));
  Miner shown = SampleMiner(0);
  shown.Gold = 500;
  EXPECT_TRUE(Shows(session, 0, shown));
  EXPECT_EQ(lock.Contents(), WithInteger(before_, 0, fields::Gold, 500));
  lock.Release();
  EXPECT_TRUE(LeavesTheFile(WithInteger(before_, 0, fields::Gold, 500)));
}

// While the lock is held the editor waits and writes nothing; let go, the
// write-back goes on at once.
TEST_F(SharingTest, WriteBackWaitsForALockLetGo) {
  PtySession& session = StartOnPlayer0();
  HeldLock lock(File());
  ASSERT_TRUE(lock.Held());
  ASSERT_TRUE(session.Send("1\r500\r"));
  ASSERT_TRUE(session.WaitUntil([&] { return Pausing(session.Pid()); }, 10s,
                                "the editor to wait for the lock"));
  EXPECT_EQ(lock.Contents(), before_) << "written while another held the lock";
  lock.Release();
  Miner shown = SampleMiner(0);
  shown.Gold = 500;
  EXPECT_TRUE(Shows(session, 0, shown));
  EXPECT_TRUE(LeavesTheFile(WithInteger(before_, 0, fields::Gold, 500)));
}

}  // namespace
}  // namespace reliability
