// One change of the player file and its journal, on file calls told in
// order: the journal tried once under the records' locks; refused, the
// records let go before the first pause, the journal waited for by its name,
// then the records locked and read anew and the change worked out again on
// what they hold then (a game's write meanwhile kept); the journal's lines
// synced before the player file's first byte, the close told after its
// sync. A deadline that passes while the journal is waited for ends the
// change with nothing written and no record locked.

#include "playerfile/change.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "playerfile/forwarding_file_ops.h"
#include "playerfile/journal_file.h"
#include "playerfile/named_file.h"
#include "playerfile/scratch_dir.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;

// The calls in order, by the file they are on; the journal's lock refused
// as often as `Refusals` says, `OnRefusal` run at each refusal.
class RefusingOps final : public ForwardingFileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    const FileResult opened = ForwardingFileOps::Open(name, access);
    if (opened.Error == 0) player_ = static_cast<int>(opened.Value);
    return opened;
  }
  FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    Calls.push_back("journal open");
    return ForwardingFileOps::OpenJournal(name, mode);
  }
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    Calls.push_back(Of(handle) + " read");
    return ForwardingFileOps::ReadAt(handle, buffer, count, offset);
  }
  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    Calls.push_back(Of(handle) + " write");
    return ForwardingFileOps::WriteAt(handle, data, count, offset);
  }
  FileResult Sync(int handle) override {
    Calls.push_back(Of(handle) + " sync");
    return ForwardingFileOps::Sync(handle);
  }
  FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    if (handle != player_ && Refusals > 0) {
      --Refusals;
      Calls.push_back("journal lock refused");
      if (OnRefusal) OnRefusal();
      return {0, EAGAIN};
    }
    Calls.push_back(Of(handle) + " lock");
    return ForwardingFileOps::Lock(handle, offset, count);
  }
  FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back(Of(handle) + " unlock");
    return ForwardingFileOps::Unlock(handle, offset, count);
  }
  FileResult Close(int handle) override {
    Calls.push_back(Of(handle) + " close");
    return ForwardingFileOps::Close(handle);
  }

  int Refusals = 0;
  std::function<void()> OnRefusal;
  std::vector<std::string>& Calls;

  explicit RefusingOps(std::vector<std::string>& calls) : Calls(calls) {}

 private:
  std::string Of(int handle) const { return handle == player_ ? "player" : "journal"; }
  int player_ = -1;
};

// The pauses, as calls beside the files', without sleeping.
class NotedWait final : public LockWait {
 public:
  explicit NotedWait(std::vector<std::string>& calls) : calls_(calls) {}
  void Pause(int) override { calls_.push_back("pause"); }
  void Over() override {}
  void WaitingFor(std::string_view fileName) override {
    calls_.push_back("waiting for " + std::string(fileName.substr(fileName.rfind('/') + 1)));
  }

 private:
  std::vector<std::string>& calls_;
};

// A journal of one line a changed record: its player and gold, before and
// after.
class GoldJournal final : public ChangeJournal {
 public:
  explicit GoldJournal(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }
  void Record(const ChangedRecords& changes, JournalFile& journal) override {
    JournalTail seen;
    const JournalAppend appended = journal.Append(
        [&](std::string& out, std::string_view number) {
          changes.ForEach(
              [&](std::int64_t player, const PlayerRecord& before, const PlayerRecord& after) {
                out += std::string(number) + "\t" + std::to_string(player) + "\t" +
                       std::to_string(before.Gold()) + "\t" + std::to_string(after.Gold()) + "\n";
              });
        },
        seen);
    if (appended.Error != 0) Errors.push_back(appended.Error);
  }
  void Failed(int hostError) override { Errors.push_back(hostError); }
  void Landed(JournalFile&) override { ++Landings; }

  std::vector<int> Errors;
  int Landings = 0;

 private:
  std::string path_;
};

std::vector<std::uint8_t> Golds(std::initializer_list<std::int32_t> golds) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t gold : golds) {
    PlayerRecord record;
    record.SetFirstName("Ada");
    record.SetGold(gold);
    bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
  }
  return bytes;
}

std::int32_t GoldIn(const std::vector<std::uint8_t>& bytes, std::size_t player) {
  PlayerRecord record;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(player * PlayerRecord::Size),
              PlayerRecord::Size, record.Bytes.begin());
  return record.Gold();
}

// A player file of two records, the change's files and its one wait.
struct ChangeFixture {
  explicit ChangeFixture(std::optional<std::chrono::milliseconds> limit)
      : ops(calls), wait(calls), pauses(wait, limit) {
    testing::WriteBytes("PLAYER.DAT", Golds({10, 20}));
    EXPECT_EQ(file.Open(), 0);
    change.SetJournal(journal);
    calls.clear();
  }
  // Adds one to each record's gold, noting the gold of player 1 as read.
  bool AddOne() {
    for (std::int64_t player = change.First(); player < change.First() + change.Held(); ++player) {
      PlayerRecord record = change.Record(player);
      if (player == 1) seen.push_back(record.Gold());
      record.SetGold(record.Gold() + 1);
      change.SetRecord(player, record);
    }
    return true;
  }

  testing::ScratchDir dir;
  std::vector<std::string> calls;
  RefusingOps ops;
  NotedWait wait;
  LockPauses pauses;
  console::PendingFailure failure;
  NamedFile file{ops, "PLAYER.DAT", Access::ReadWrite};
  GoldJournal journal{PathFromWorkingFolder(ops, "PLAYER.DAT.journal")};
  Change change{failure, file, Access::ReadWrite, pauses};
  std::vector<std::int32_t> seen;
};

TEST(ChangeTest, JournalRefusedLetsTheRecordsGoAndTheChangeIsMadeAfreshOnceHad) {
  ChangeFixture fixture(std::nullopt);
  // The game writes player 1 while the journal is another program's.
  fixture.ops.Refusals = 1;
  fixture.ops.OnRefusal = [] {
    const int fd = ::open("PLAYER.DAT", O_WRONLY | O_CLOEXEC);
    const std::vector<std::uint8_t> bytes = Golds({10, 25});
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  const LockResult lock = fixture.change.Make(0, 2, [&] { return fixture.AddOne(); });
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_FALSE(fixture.failure.IsSet());
  EXPECT_EQ(fixture.seen, (std::vector<std::int32_t>{20, 25}));
  EXPECT_EQ(fixture.calls,
            (std::vector<std::string>{
                "player lock", "player read", "journal open", "journal lock refused",
                // No record locked while the journal is waited for.
                "player unlock", "waiting for PLAYER.DAT.journal", "pause",
                // By its name again at the pause.
                "journal close", "journal open", "journal lock", "waiting for PLAYER.DAT",
                "player lock", "player read",
                // Write-ahead: the lines synced first, the journal held to
                // the end.
                "journal write", "journal sync", "player write", "player sync", "journal close"}));
  fixture.change.Release();
  fixture.file.Close();
  const std::vector<std::uint8_t> now = testing::ReadBytes("PLAYER.DAT");
  EXPECT_EQ(GoldIn(now, 0), 11);
  EXPECT_EQ(GoldIn(now, 1), 26) << "the game's write undone";
  const std::vector<std::uint8_t> lines = testing::ReadBytes("PLAYER.DAT.journal");
  EXPECT_EQ(std::string(lines.begin(), lines.end()),
            std::string(JournalHeader) + "1\t0\t10\t11\n1\t1\t25\t26\n");
  EXPECT_EQ(fixture.journal.Landings, 1);
  EXPECT_TRUE(fixture.journal.Errors.empty());
}

TEST(ChangeTest, DeadlinePassingWhileTheJournalIsWaitedForWritesNothing) {
  ChangeFixture fixture(0ms);
  fixture.ops.Refusals = 1000;
  const LockResult lock = fixture.change.Make(0, 2, [&] { return fixture.AddOne(); });
  EXPECT_EQ(lock.What, LockOutcome::TimedOut);
  EXPECT_TRUE(lock.Journal);
  EXPECT_FALSE(fixture.failure.IsSet());
  EXPECT_EQ(fixture.calls, (std::vector<std::string>{"player lock", "player read", "journal open",
                                                     "journal lock refused", "player unlock",
                                                     "waiting for PLAYER.DAT.journal",
                                                     "waiting for PLAYER.DAT", "journal close"}));
  EXPECT_EQ(testing::ReadBytes("PLAYER.DAT"), Golds({10, 20}));
  EXPECT_EQ(fixture.journal.Landings, 0);
}

}  // namespace
}  // namespace playerfile
