// The player file on a FUSE mount (bindfs over a folder that another
// program writes directly, as another node would through its own server):
// taken as a network file system, and the write-back's fresh read comes
// from the file as the folder holds it, not from this machine's cache, so
// the other program's write survives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playerfile/batch_file.h"
#include "playerfile/player_file.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t FuseMagic = 0x65735546;

bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string paths = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= paths.size();) {
    const std::size_t end = std::min(paths.find(':', at), paths.size());
    if (::access((paths.substr(at, end - at) + "/" + tool).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

Bytes Players(int count, std::int32_t gold) {
  Bytes file;
  for (int i = 0; i < count; ++i) {
    PlayerRecord record;
    record.SetFirstName("Ada");
    record.SetLastName("Stone");
    record.SetGold(gold);
    record.SetSlot(static_cast<std::int16_t>(i));
    file.insert(file.end(), record.Bytes.begin(), record.Bytes.end());
  }
  return file;
}

PlayerRecord RecordOf(const Bytes& file, int index) {
  PlayerRecord record;
  std::copy_n(file.begin() + index * static_cast<std::ptrdiff_t>(PlayerRecord::Size),
              PlayerRecord::Size, record.Bytes.begin());
  return record;
}

// Another node's write: straight into the backing folder, past the mount.
void WriteCartsBehind(int index, std::int16_t carts) {
  const int fd = ::open("backing/PLAYER.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(carts),
                                 static_cast<std::uint8_t>(carts >> 8)};
  ASSERT_EQ(::pwrite(fd, bytes, 2, index * static_cast<off_t>(PlayerRecord::Size) + 76), 2);
  ::close(fd);
}

class FuseMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to mount with";
    if (!OnPath("bindfs")) GTEST_SKIP() << "bindfs is not installed";
    fs::create_directory("backing");
    fs::create_directory("mount");
    testing::WriteBytes("backing/PLAYER.DAT", Players(4, 100));
    if (std::system("bindfs backing mount 2>/dev/null") != 0) {
      GTEST_SKIP() << "bindfs cannot mount here";
    }
    mounted_ = true;
    struct statfs system {};
    ASSERT_EQ(::statfs("mount", &system), 0);
    ASSERT_EQ(static_cast<std::uint32_t>(system.f_type), FuseMagic);
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(std::system("fusermount -u mount 2>/dev/null || umount mount"), 0);
    }
  }

  testing::ScratchDir dir_;
  bool mounted_ = false;
};

// Read through the mount, written behind it, then a pass written back
// through the mount: the other write is kept, with the pass's edit.
TEST_F(FuseMountTest, WriteBackKeepsAWriteMadeBehindTheMount) {
  console::PendingFailure failure;
  PlayerFile file(failure, HostFileOps(), "mount/PLAYER.DAT");
  file.OpenPlayerFile();
  EXPECT_EQ(file.RereadMilliseconds(), PlayerFile::NetworkRereadMilliseconds);
  PlayerRecord record;
  file.SeekRecord(1);
  file.ReadRecord(record);
  WriteCartsBehind(1, 42);
  record.SetGold(7);
  file.SeekRecord(1);
  file.WriteBackRecord(record, FieldId::Gold);
  file.ClosePlayerFile();
  ASSERT_EQ(failure.Code, 0);
  const PlayerRecord now = RecordOf(testing::ReadBytes("backing/PLAYER.DAT"), 1);
  EXPECT_EQ(now.Carts(), 42) << "the write behind the mount was undone";
  EXPECT_EQ(now.Gold(), 7);
}

// The same for a batch: its fresh read under the locks is the file's. (An
// open on FUSE drops the cache, so the stale bytes are read after it.)
TEST_F(FuseMountTest, BatchKeepsAWriteMadeBehindTheMount) {
  console::PendingFailure failure;
  BatchFile batch(failure, HostFileOps(), "mount/PLAYER.DAT", Access::ReadWrite);
  batch.Open();
  {
    // This machine's cache holds the file as it was.
    BatchFile warm(failure, HostFileOps(), "mount/PLAYER.DAT", Access::ReadRecords);
    warm.Open();
    warm.ReadRecords(0, 4, 1s);
    warm.Close();
  }
  WriteCartsBehind(2, 42);
  batch.ReadRecords(0, 4, 1s);
  for (std::int64_t player = 0; player < batch.Held(); ++player) {
    PlayerRecord record = batch.Record(player);
    record.SetGold(9);
    batch.SetRecord(player, record);
  }
  batch.WriteChanged();
  batch.Close();
  ASSERT_EQ(failure.Code, 0);
  const PlayerRecord now = RecordOf(testing::ReadBytes("backing/PLAYER.DAT"), 2);
  EXPECT_EQ(now.Carts(), 42) << "the write behind the mount was undone";
  EXPECT_EQ(now.Gold(), 9);
}

}  // namespace
}  // namespace playerfile
