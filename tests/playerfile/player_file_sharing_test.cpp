// The player file beside other programs on the host's own file system: a
// file put in the name's place, a name taken away, the change notification
// on the file and its folder, the load that takes the record a write-back
// just wrote, and the view's read under a shared lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "other_locker.h"
#include "playerfile/batch_file.h"
#include "playerfile/file_ops.h"
#include "playerfile/forwarding_file_ops.h"
#include "playerfile/player_file.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using playerfile::testing::OtherLocker;
using playerfile::testing::ReadBytes;
using playerfile::testing::ScratchDir;
using playerfile::testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t RecordSize = 95;
constexpr const char* Name = "PLAYER.DAT";

// Three miners with names of their own; `gold` for each.
Bytes Players(std::int32_t gold) {
  Bytes file;
  for (int i = 0; i < 3; ++i) {
    PlayerRecord record;
    record.SetFirstName(std::string(1, static_cast<char>('A' + i)) + "da");
    record.SetLastName("Stone");
    record.SetGold(gold + i);
    record.SetSlot(static_cast<std::int16_t>(i));
    file.insert(file.end(), record.Bytes.begin(), record.Bytes.end());
  }
  return file;
}

PlayerRecord RecordAt(const Bytes& file, int index) {
  PlayerRecord record;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * RecordSize), RecordSize,
              record.Bytes.begin());
  return record;
}

Bytes WithCarts(Bytes file, int index, std::int16_t carts) {
  PlayerRecord record = RecordAt(file, index);
  record.SetCarts(carts);
  std::copy(record.Bytes.begin(), record.Bytes.end(),
            file.begin() + static_cast<std::ptrdiff_t>(index * RecordSize));
  return file;
}

// The host's calls, counted by kind where a test needs to know.
class CountingFileOps final : public ForwardingFileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    ++Opens;
    return ForwardingFileOps::Open(name, access);
  }
  FileResult OpenPlaced(const char* name, Access access) override {
    ++Opens;
    return ForwardingFileOps::OpenPlaced(name, access);
  }
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    ++Reads;
    return ForwardingFileOps::ReadAt(handle, buffer, count, offset);
  }
  FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    ++Reads;
    return ForwardingFileOps::Read(handle, buffer, count);
  }
  FileResult WatchStart() override {
    if (!Watching) return {-1, ENOSYS};
    return ForwardingFileOps::WatchStart();
  }
  FileResult WatchAdd(int watcher, const char* path, std::uint32_t events) override {
    if (RenewalFails) return {-1, ENOSPC};
    return ForwardingFileOps::WatchAdd(watcher, path, events);
  }

  bool Watching = true;
  // No more watches can be had (the host's limit reached).
  bool RenewalFails = false;
  int Opens = 0;
  int Reads = 0;
};

// Lets another process go after a number of pauses, and counts them.
class LettingGo final : public LockWait {
 public:
  explicit LettingGo(std::function<void()> letGo, int after = 3)
      : letGo_(std::move(letGo)), after_(after) {}
  void Pause(int attempt) override {
    Attempts.push_back(attempt);
    if (static_cast<int>(Attempts.size()) == after_) letGo_();
  }
  void Over() override { ++Overs; }
  std::vector<int> Attempts;
  int Overs = 0;

 private:
  std::function<void()> letGo_;
  int after_;
};

class PlayerFileSharingTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(Name, Players(1000)); }

  // Opens the file and loads player `index` as a pass would.
  PlayerRecord Load(PlayerFile& file, int index) {
    file.OpenPlayerFile();
    file.SeekRecord(index);
    PlayerRecord record;
    file.ReadRecord(record);
    EXPECT_EQ(failure_.Code, 0);
    return record;
  }

  ScratchDir dir_;
  console::PendingFailure failure_;
  CountingFileOps ops_;
};

struct PutInPlaceCase {
  const char* Name;
  // Puts a file holding `bytes` where the name leads.
  std::function<void(const Bytes& bytes)> Put;
};

// The pass's edit goes into the file the name leads to at the write-back,
// merged into its record, and so does every write-back after; the file
// that lost the name (kept here by a hard link) is never written again.
TEST_F(PlayerFileSharingTest, WriteBackFollowsAFilePutInTheNamesPlace) {
  const std::vector<PutInPlaceCase> cases = {
      {"moved over it",
       [](const Bytes& bytes) {
         WriteBytes("restored.dat", bytes);
         std::filesystem::rename("restored.dat", Name);
       }},
      // A symbolic link put in place is refused: named_file_test.cpp.
  };
  for (const PutInPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Name);
    std::filesystem::remove("kept.dat");
    WriteBytes(Name, Players(1000));
    std::filesystem::create_hard_link(Name, "kept.dat");
    failure_.Clear();
    PlayerFile file(failure_, ops_);
    PlayerRecord record = Load(file, 1);
    c.Put(Players(5000));

    record.SetCarts(77);
    file.SeekRecord(1);
    const PlayerFile::WriteBack written = file.WriteBackRecord(record, FieldId::Carts);
    EXPECT_EQ(failure_.Code, 0);
    EXPECT_EQ(written.What, PlayerFile::WriteBack::Outcome::Written);
    EXPECT_EQ(ReadBytes(Name), WithCarts(Players(5000), 1, 77));
    EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));

    // Later passes stay with the new file.
    file.SeekRecord(2);
    PlayerRecord next;
    file.ReadRecord(next);
    EXPECT_EQ(next.Gold(), 5002);
    next.SetCarts(5);
    file.SeekRecord(2);
    file.WriteBackRecord(next, FieldId::Carts);
    EXPECT_EQ(ReadBytes(Name), WithCarts(WithCarts(Players(5000), 1, 77), 2, 5));
    EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
  }
}

// A name that leads nowhere at the write-back: 2, as an open would say,
// nothing written into the file still open and nothing made at the name.
TEST_F(PlayerFileSharingTest, NameThatLeadsNowhereFailsWith2AndMakesNothing) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"deleted", [] { std::filesystem::remove(Name); }},
      {"moved away", [] { std::filesystem::rename(Name, "away.dat"); }},
      {"a link to nothing",
       [] {
         std::filesystem::create_symlink("nowhere.dat", "link.tmp");
         std::filesystem::rename("link.tmp", Name);
       }},
  };
  for (const auto& [name, takeAway] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(Name);
    std::filesystem::remove("kept.dat");
    std::filesystem::remove("away.dat");
    WriteBytes(Name, Players(1000));
    std::filesystem::create_hard_link(Name, "kept.dat");
    failure_.Clear();
    PlayerFile file(failure_, ops_);
    PlayerRecord record = Load(file, 0);
    takeAway();
    record.SetGold(1);
    file.SeekRecord(0);
    file.WriteBackRecord(record, FieldId::Gold);
    EXPECT_EQ(failure_.Code, 2);
    EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
    EXPECT_FALSE(std::filesystem::exists(Name));
    EXPECT_FALSE(std::filesystem::exists("nowhere.dat"));
  }
}

struct NewsCase {
  const char* What;
  std::function<void()> Change;
  bool Content;
  bool NameNews;
};

// What the watch tells: the file's bytes or length changed, or the name may
// lead elsewhere; other names in the folder are no news.
TEST_F(PlayerFileSharingTest, WatchTellsOfTheFileAndItsNameOnly) {
  const std::vector<NewsCase> cases = {
      {"a record written",
       [] {
         const int fd = ::open(Name, O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(::pwrite(fd, "x", 1, 100), 1);
         ::close(fd);
       },
       true, false},
      {"cut short", [] { ASSERT_EQ(::truncate(Name, 100), 0); }, true, false},
      {"another file moved over it",
       [] {
         WriteBytes("new.dat", Players(1));
         std::filesystem::rename("new.dat", Name);
       },
       true, true},
      {"deleted", [] { std::filesystem::remove(Name); }, true, true},
      {"its mode changed", [] { ASSERT_EQ(::chmod(Name, 0600), 0); }, false, true},
      {"another file in the folder", [] { WriteBytes("other.dat", Players(1)); }, false, false},
      {"nothing", [] {}, false, false},
  };
  for (const NewsCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(Name);
    WriteBytes(Name, Players(1000));
    failure_.Clear();
    PlayerFile file(failure_, ops_);
    file.OpenPlayerFile();
    ASSERT_TRUE(file.Watch());
    EXPECT_GE(file.WatchFd(), 0);
    c.Change();
    const WatchNews news = file.TakeNews();
    EXPECT_EQ(news.Content, c.Content);
    EXPECT_EQ(news.Name, c.NameNews);
    // News of the bytes is told once; of the name until a read has looked.
    const WatchNews again = file.TakeNews();
    EXPECT_FALSE(again.Content);
    EXPECT_EQ(again.Name, c.NameNews);
    PlayerRecord shown;
    file.ReadForView(0, shown);
    EXPECT_FALSE(file.TakeNews().Name);
  }
}

// Right after a write-back at the same place, with the file watched, the
// load takes the record written without reading it again, and the
// write-back's own write is no news. News heard meanwhile, another place, or
// no watch: the load reads.
TEST_F(PlayerFileSharingTest, LoadAfterAWriteBackTakesTheRecordWrittenWhileNothingIsHeard) {
  struct Case {
    const char* Name;
    bool Watched;
    int LoadAt;
    bool OtherWrites;
    int Reads;  // by the load
  };
  for (const Case& c : std::vector<Case>{{"watched", true, 1, false, 0},
                                         {"another place", true, 2, false, 1},
                                         {"news meanwhile", true, 1, true, 1},
                                         {"not watched", false, 1, false, 1}}) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Name, Players(1000));
    failure_.Clear();
    ops_.Watching = c.Watched;
    PlayerFile file(failure_, ops_);
    PlayerRecord record = Load(file, 1);
    EXPECT_EQ(file.Watch(), c.Watched);
    record.SetCarts(9);
    file.SeekRecord(1);
    file.WriteBackRecord(record, FieldId::Carts);
    EXPECT_FALSE(file.TakeNews().Content) << "our own write";
    if (c.OtherWrites) {
      const int fd = ::open(Name, O_WRONLY | O_CLOEXEC);
      const Bytes gold = {0x39, 0x05, 0, 0};  // 1337
      ASSERT_EQ(::pwrite(fd, gold.data(), gold.size(), RecordSize + 62), 4);
      ::close(fd);
      EXPECT_TRUE(file.TakeNews().Content);
    }
    const int before = ops_.Reads;
    file.SeekRecord(c.LoadAt);
    PlayerRecord loaded;
    file.ReadRecord(loaded);
    EXPECT_EQ(ops_.Reads - before, c.Reads);
    EXPECT_EQ(loaded, RecordAt(ReadBytes(Name), c.LoadAt));
  }
}

// The watch could not follow a file put in place: it may miss that file's
// changes, so a load after a write-back reads the record rather than take
// the one written.
TEST_F(PlayerFileSharingTest, WatchThatCouldNotFollowTheFileIsTrustedWithNothing) {
  PlayerFile file(failure_, ops_);
  PlayerRecord record = Load(file, 1);
  ASSERT_TRUE(file.Watch());
  ops_.RenewalFails = true;
  WriteBytes("restored.dat", Players(5000));
  std::filesystem::rename("restored.dat", Name);
  EXPECT_TRUE(file.TakeNews().Name);
  file.SeekRecord(1);
  file.ReadRecord(record);
  EXPECT_EQ(record.Gold(), 5001) << "the file put in place";
  file.SeekRecord(1);
  file.WriteBackRecord(record, std::nullopt);
  EXPECT_FALSE(file.TakeNews().Content);
  // Unseen by the watch on the old file.
  const int fd = ::open(Name, O_WRONLY | O_CLOEXEC);
  const Bytes gold = {0x39, 0x05, 0, 0};  // 1337
  ASSERT_EQ(::pwrite(fd, gold.data(), gold.size(), RecordSize + 62), 4);
  ::close(fd);
  const int before = ops_.Reads;
  file.SeekRecord(1);
  PlayerRecord loaded;
  file.ReadRecord(loaded);
  EXPECT_EQ(ops_.Reads - before, 1);
  EXPECT_EQ(loaded.Gold(), 1337);
}

// The view's read waits while another program holds a write lock on the
// record (it may be half written), but not beside a reader.
TEST_F(PlayerFileSharingTest, ViewReadWaitsForAWriterButNotForAReader) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  {
    OtherLocker reader(Name, RecordSize, RecordSize, std::chrono::milliseconds::max(), F_RDLCK);
    ASSERT_TRUE(reader.Held());
    LettingGo wait([&] { reader.LetGo(); });
    file.SetLockWait(wait);
    PlayerRecord shown;
    EXPECT_TRUE(file.ReadForView(1, shown));
    EXPECT_TRUE(wait.Attempts.empty());
    EXPECT_EQ(shown, RecordAt(Players(1000), 1));
  }
  OtherLocker writer(Name, 0, 0);
  ASSERT_TRUE(writer.Held());
  LettingGo wait([&] {
    // The rest of the record goes in before the writer lets go.
    WriteBytes(Name, Players(2000));
    writer.LetGo();
  });
  file.SetLockWait(wait);
  PlayerRecord shown;
  EXPECT_TRUE(file.ReadForView(1, shown));
  EXPECT_EQ(wait.Attempts, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(wait.Overs, 1);
  EXPECT_EQ(shown.Gold(), 2001);
  EXPECT_EQ(failure_.Code, 0);
}

// The write-back's own lock waits for a reader too, and for a writer.
TEST_F(PlayerFileSharingTest, WriteBackWaitsForAnyOtherLockOnTheRecord) {
  for (const short type : {F_RDLCK, F_WRLCK}) {
    SCOPED_TRACE(type == F_RDLCK ? "reader" : "writer");
    WriteBytes(Name, Players(1000));
    PlayerFile file(failure_, ops_);
    PlayerRecord record = Load(file, 1);
    OtherLocker other(Name, RecordSize, RecordSize, std::chrono::milliseconds::max(), type);
    ASSERT_TRUE(other.Held());
    LettingGo wait([&] {
      // Nothing is written while the other holds the record.
      EXPECT_EQ(ReadBytes(Name), Players(1000));
      other.LetGo();
    });
    file.SetLockWait(wait);
    record.SetCarts(3);
    file.SeekRecord(1);
    file.WriteBackRecord(record, FieldId::Carts);
    EXPECT_EQ(wait.Attempts.size(), 3u);
    EXPECT_EQ(ReadBytes(Name), WithCarts(Players(1000), 1, 3));
  }
}

// A file put in place while the write-back waits for another program's
// lock ends the wait on the old file: the edit goes into the new one at
// once, though the old one's lock is never let go.
TEST_F(PlayerFileSharingTest, FilePutInPlaceDuringTheLockWaitTakesTheEdit) {
  PlayerFile file(failure_, ops_);
  PlayerRecord record = Load(file, 1);
  std::filesystem::create_hard_link(Name, "kept.dat");
  OtherLocker other(Name, RecordSize, RecordSize);
  ASSERT_TRUE(other.Held());
  LettingGo wait(
      [] {
        WriteBytes("restored.dat", Players(5000));
        std::filesystem::rename("restored.dat", Name);
      },
      2);
  file.SetLockWait(wait);
  record.SetCarts(3);
  file.SeekRecord(1);
  const PlayerFile::WriteBack written = file.WriteBackRecord(record, FieldId::Carts);
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(written.What, PlayerFile::WriteBack::Outcome::Written);
  EXPECT_EQ(wait.Attempts.size(), 2u);
  EXPECT_EQ(ReadBytes(Name), WithCarts(Players(5000), 1, 3));
  EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
}

// A symbolic link put in the name's place (to a file only root may read,
// say) is refused at the write-back: access denied, and neither the file
// that lost the name nor the link's target is written.
// A symbolic link of a user playeredit does not trust, to `target`, put in
// the player file's place; false where it cannot be made (not root).
bool PlantStrangersLink(const char* target) {
  if (::geteuid() != 0) return false;
  std::filesystem::create_symlink(target, "link.tmp");
  if (::lchown("link.tmp", 54321, 54321) != 0) return false;
  std::filesystem::rename("link.tmp", Name);
  return true;
}

TEST_F(PlayerFileSharingTest, LinkPutInPlaceIsAccessDeniedAndNothingIsWritten) {
  PlayerFile file(failure_, ops_);
  PlayerRecord record = Load(file, 1);
  std::filesystem::create_hard_link(Name, "kept.dat");
  WriteBytes("secret.dat", Players(5000));
  if (!PlantStrangersLink("secret.dat")) GTEST_SKIP() << "needs root to make another's link";
  record.SetCarts(3);
  file.SeekRecord(1);
  const PlayerFile::WriteBack written = file.WriteBackRecord(record, FieldId::Carts);
  EXPECT_EQ(failure_.Code, 5);
  EXPECT_EQ(written.What, PlayerFile::WriteBack::Outcome::Failed);
  EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
  EXPECT_EQ(ReadBytes("secret.dat"), Players(5000));
}

// A file put in place while a batch waits for a record of the old one,
// which is never let go: the wait ends there, and the batch reads and
// writes the new file; the old one is never written.
TEST_F(PlayerFileSharingTest, FilePutInPlaceDuringABatchsLockWaitTakesTheBatch) {
  BatchFile batch(failure_, ops_, Name, Access::ReadWrite);
  batch.Open();
  std::filesystem::create_hard_link(Name, "kept.dat");
  OtherLocker other(Name, RecordSize, RecordSize);
  ASSERT_TRUE(other.Held());
  std::thread restorer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteBytes("restored.dat", Players(5000));
    std::filesystem::rename("restored.dat", Name);
  });
  const LockResult lock = batch.ReadRecords(0, 3, std::chrono::seconds(10));
  restorer.join();
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_TRUE(lock.Reopened);
  ASSERT_EQ(batch.Held(), 3);
  EXPECT_EQ(batch.Record(1).Gold(), 5001);
  PlayerRecord record = batch.Record(1);
  record.SetCarts(3);
  batch.SetRecord(1, record);
  batch.WriteChanged();
  batch.Close();
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(ReadBytes(Name), WithCarts(Players(5000), 1, 3));
  EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
}

// The same for a batch, before its first byte.
TEST_F(PlayerFileSharingTest, LinkPutInPlaceStopsABatchBeforeItsFirstByte) {
  BatchFile batch(failure_, ops_, Name, Access::ReadWrite);
  batch.Open();
  std::filesystem::create_hard_link(Name, "kept.dat");
  WriteBytes("secret.dat", Players(5000));
  if (!PlantStrangersLink("secret.dat")) GTEST_SKIP() << "needs root to make another's link";
  batch.ReadRecords(0, 3, std::chrono::seconds(1));
  EXPECT_EQ(failure_.Code, 5);
  batch.WriteChanged();
  batch.Close();
  EXPECT_EQ(ReadBytes("kept.dat"), Players(1000));
  EXPECT_EQ(ReadBytes("secret.dat"), Players(5000));
}

// Without a wait of its own the player file sleeps between the tries, for
// as long as the other program holds the lock, and writes only then.
TEST_F(PlayerFileSharingTest, WriteBackSleepsWhileTheLockIsHeldWithoutAWaitOfItsOwn) {
  PlayerFile file(failure_, ops_);
  PlayerRecord record = Load(file, 1);
  const auto start = std::chrono::steady_clock::now();
  OtherLocker other(Name, RecordSize, RecordSize, std::chrono::milliseconds(300));
  ASSERT_TRUE(other.Held());
  record.SetCarts(3);
  file.SeekRecord(1);
  file.WriteBackRecord(record, FieldId::Carts);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_EQ(ReadBytes(Name), WithCarts(Players(1000), 1, 3));
}

// Where the view reads: the file the name leads to after news of it; a
// name that leads nowhere is not the view's to report.
TEST_F(PlayerFileSharingTest, ViewReadsTheFileTheNameLeadsToAfterNewsOfIt) {
  PlayerFile file(failure_, ops_);
  file.OpenPlayerFile();
  ASSERT_TRUE(file.Watch());
  WriteBytes("restored.dat", Players(5000));
  std::filesystem::rename("restored.dat", Name);
  EXPECT_TRUE(file.TakeNews().Name);
  PlayerRecord shown;
  EXPECT_TRUE(file.ReadForView(2, shown));
  EXPECT_EQ(shown.Gold(), 5002);

  std::filesystem::remove(Name);
  EXPECT_TRUE(file.TakeNews().Name);
  EXPECT_TRUE(file.ReadForView(2, shown)) << "the file still open";
  EXPECT_EQ(shown.Gold(), 5002);
  EXPECT_EQ(failure_.Code, 0);
  EXPECT_FALSE(file.ReadForView(3, shown)) << "past the end";
  EXPECT_EQ(failure_.Code, 0);
}

}  // namespace
}  // namespace playerfile
