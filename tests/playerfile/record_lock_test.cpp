// The one lock wait, on file calls that refuse locks as other programs'
// would: the whole span in one call when free, runs and single records when
// not, the deadline and what it names, the name followed at every pause and
// under the locks, and a wait of weeks.

#include "playerfile/record_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "counting_lock_wait.h"
#include "playerfile/named_file.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t Size = 95;

// A file whose locks another program holds as `Held` says, for each try;
// the name leads to inode `NameInode` (the file opened n-th is inode n + 1).
class LockingFileOps final : public FileOps {
 public:
  // Whether another program holds any of the records [first, first +
  // count) at this try; count 0: to the end.
  std::function<bool(std::int64_t first, std::int64_t count)> Held = [](auto, auto) {
    return false;
  };
  int LockError = 0;  // the host's error for a file that takes no locks
  std::uint64_t NameInode = 1;
  std::vector<std::string> Log;

  FileResult Open(const char*, Access) override { return {opened_++ + 3, 0}; }
  FileResult Seekable(int) override { return {}; }
  FileResult ReadAt(int, std::uint8_t*, std::size_t, std::int64_t) override { return {}; }
  FileResult Read(int, std::uint8_t*, std::size_t) override { return {}; }
  FileResult WriteAt(int, const std::uint8_t*, std::size_t count, std::int64_t) override {
    return {static_cast<std::int64_t>(count), 0};
  }
  FileResult Length(int) override { return {}; }
  FileResult Sync(int) override { return {}; }
  FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    return Try("lock", handle, offset, count);
  }
  FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    return Try("shared", handle, offset, count);
  }
  FileResult Unlock(int, std::int64_t offset, std::size_t count) override {
    Log.push_back("unlock " + Span(offset, count));
    return {};
  }
  FileIdentity Identify(int handle) override {
    FileIdentity identity;
    identity.Device = 1;
    identity.Inode = static_cast<std::uint64_t>(handle - 2);
    return identity;
  }
  FileIdentity IdentifyName(const char*) override {
    Log.push_back("name");
    FileIdentity identity;
    identity.Device = 1;
    identity.Inode = NameInode;
    return identity;
  }
  FileResult Close(int handle) override {
    Log.push_back("close " + std::to_string(handle));
    return {};
  }

 private:
  static std::string Span(std::int64_t offset, std::size_t count) {
    const std::int64_t first = offset / Size;
    if (count == 0) return std::to_string(first) + "..";
    return std::to_string(first) + "+" + std::to_string(static_cast<std::int64_t>(count) / Size);
  }
  FileResult Try(const char* what, int handle, std::int64_t offset, std::size_t count) {
    Log.push_back(std::string(what) + " " + std::to_string(handle) + ":" + Span(offset, count));
    if (LockError != 0) return {-1, LockError};
    if (Held(offset / Size, static_cast<std::int64_t>(count) / Size)) return {-1, EAGAIN};
    return {};
  }
  int opened_ = 0;
};

using CountedWait = testing::CountingLockWait;

bool Covers(std::int64_t first, std::int64_t count, std::int64_t record) {
  return record >= first && (count == 0 || record < first + count);
}

class RecordLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(file_.Open(), 0); }
  std::vector<std::string> Locks() const {
    std::vector<std::string> locks;
    for (const std::string& entry : ops_.Log) {
      if (entry.starts_with("lock") || entry.starts_with("shared")) locks.push_back(entry);
    }
    return locks;
  }

  LockingFileOps ops_;
  NamedFile file_{ops_, "PLAYER.DAT", Access::ReadWrite};
  CountedWait wait_;
};

// Nobody holds any of it: one call for the whole span, and the name looked
// at under it.
TEST_F(RecordLockTest, FreeSpanIsOneCall) {
  LockPauses pauses(wait_, 10s);
  const LockResult lock = HoldRecords(file_, {0, 1000}, LockKind::Exclusive, pauses);
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_EQ(ops_.Log, (std::vector<std::string>{"lock 3:0+1000", "name"}));
  EXPECT_TRUE(wait_.Attempts.empty());
}

// Another program's short locks on a few records: the span is locked in
// ascending runs, a refused run halved down to the record held, which alone
// is waited for; nothing already locked is let go meanwhile.
TEST_F(RecordLockTest, ShortLocksOnSomeRecordsAreWaitedForOneByOne) {
  int tries300 = 0;
  ops_.Held = [&](std::int64_t first, std::int64_t count) {
    // Record 300 is held for its first three tries of its own; record 700
    // whenever the whole span is tried.
    if (count == 1 && first == 300) return ++tries300 <= 3;
    return Covers(first, count, 300) || (count == 1000 && Covers(first, count, 700));
  };
  LockPauses pauses(wait_, 10s);
  const LockResult lock = HoldRecords(file_, {0, 1000}, LockKind::Shared, pauses);
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_EQ(Locks(),
            (std::vector<std::string>{
                "shared 3:0+1000", "shared 3:0+256",   "shared 3:256+256", "shared 3:256+128",
                "shared 3:256+64", "shared 3:256+32",  "shared 3:288+32",  "shared 3:288+16",
                "shared 3:288+8",  "shared 3:296+8",   "shared 3:296+4",   "shared 3:300+4",
                "shared 3:300+2",  "shared 3:300+1",   "shared 3:300+1",   "shared 3:300+1",
                "shared 3:300+1",  "shared 3:301+1",   "shared 3:302+2",   "shared 3:304+16",
                "shared 3:320+64", "shared 3:384+128", "shared 3:512+256", "shared 3:768+232"}));
  EXPECT_EQ(wait_.Attempts, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(wait_.Overs, 1);
  EXPECT_EQ(std::count(ops_.Log.begin(), ops_.Log.end(), "unlock 0+1000"), 0);
}

// A record kept locked past the deadline: TimedOut, naming it and how long
// it was waited for.
TEST_F(RecordLockTest, DeadlineNamesTheRecordKeptLocked) {
  ops_.Held = [](std::int64_t first, std::int64_t count) { return Covers(first, count, 40); };
  // Pauses that take no time: the deadline comes from the clock.
  LockPauses pauses(wait_, 30ms);
  const auto start = std::chrono::steady_clock::now();
  const LockResult lock = HoldRecords(file_, {0, 100}, LockKind::Exclusive, pauses);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(lock.What, LockOutcome::TimedOut);
  EXPECT_EQ(lock.Refused.First, 40);
  EXPECT_EQ(lock.Refused.Count, 1);
  EXPECT_GE(lock.Waited, 30ms);
}

// A file system without locks: done without them, at the first try.
TEST_F(RecordLockTest, FileWithoutLocksGoesOnWithout) {
  ops_.LockError = ENOLCK;
  LockPauses pauses(wait_, 10s);
  EXPECT_EQ(HoldRecords(file_, {0, 1000}, LockKind::Exclusive, pauses).What, LockOutcome::NoLocks);
  EXPECT_EQ(Locks().size(), 1u);
}

// A file put in place during the wait ends the wait on the old one: the
// new one is locked, and its lock had at once.
TEST_F(RecordLockTest, FilePutInPlaceDuringTheWaitEndsTheWaitOnTheOldOne) {
  ops_.Held = [&](std::int64_t, std::int64_t) { return ops_.NameInode == 1; };
  int pausesMade = 0;
  class Replacing final : public LockWait {
   public:
    Replacing(LockingFileOps& ops, int& made) : ops_(ops), made_(made) {}
    void Pause(int) override {
      if (++made_ == 2) ops_.NameInode = 2;
    }
    void Over() override {}

   private:
    LockingFileOps& ops_;
    int& made_;
  } replacing(ops_, pausesMade);
  LockPauses pauses(replacing, std::nullopt);
  const LockResult lock = HoldRecords(file_, {5, 1}, LockKind::Exclusive, pauses);
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_TRUE(lock.Reopened);
  EXPECT_EQ(file_.Handle(), 4);
  EXPECT_EQ(ops_.Log, (std::vector<std::string>{"lock 3:5+1", "name", "lock 3:5+1", "name",
                                                "close 3", "lock 4:5+1", "name"}));
}

// A name that leads to yet another file at every look: never a write into
// a file that lost the name; after a few reopens each one waits a pause,
// and a batch gives up at its deadline.
TEST_F(RecordLockTest, NameReplacedAtEveryLookEndsAtTheDeadline) {
  std::uint64_t next = 2;
  ops_.Held = [&](std::int64_t, std::int64_t) {
    ops_.NameInode = next++;
    return false;
  };
  LockPauses pauses(wait_, 30ms);
  const LockResult lock = HoldRecords(file_, {0, 10}, LockKind::Exclusive, pauses);
  EXPECT_EQ(lock.What, LockOutcome::TimedOut);
  EXPECT_GT(wait_.Attempts.size(), 0u);
  EXPECT_GT(std::count(ops_.Log.begin(), ops_.Log.end(), "name"), 16);
}

// The pauses of a wait of weeks: the count stops at its bound, and every
// pause is the longest.
TEST(LockPausesTest, CountStopsGrowingSoAWaitOfWeeksStaysDefined) {
  CountedWait wait;
  LockPauses pauses(wait, std::nullopt);
  // Weeks of 20 ms pauses are some 100 million; the bound is reached far
  // sooner, and nothing past it changes.
  for (int i = 0; i < (1 << 20) + 10; ++i) ASSERT_TRUE(pauses.Pause());
  EXPECT_EQ(pauses.Attempt(), 1 << 20);
  EXPECT_EQ(wait.Attempts.back(), 1 << 20);
  EXPECT_EQ(LockPauseMilliseconds(wait.Attempts.back()), 20);
  pauses.Over();
  EXPECT_EQ(pauses.Attempt(), 0);
  EXPECT_EQ(wait.Overs, 1);
}

}  // namespace
}  // namespace playerfile
