// The host's record locks and syncs, against another process that holds a
// lock: each lock tried once, the range a lock covers, and shared locks
// beside readers and writers; and a read of a non-blocking handle.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "other_locker.h"
#include "playerfile/file_ops.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t RecordSize = 95;

using testing::OtherLocker;

class HostFileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteBytes("PLAYER.DAT", std::vector<std::uint8_t>(3 * RecordSize, 7));
    const FileResult opened = ops_.Open("PLAYER.DAT", Access::ReadWrite);
    ASSERT_EQ(opened.Error, 0);
    fd_ = static_cast<int>(opened.Value);
  }
  void TearDown() override { ops_.Close(fd_); }

  testing::ScratchDir dir_;
  FileOps& ops_ = HostFileOps();
  int fd_ = -1;
};

TEST_F(HostFileLockTest, FreeRecordIsLockedAndLetGoAtOnce) {
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize).Error, 0);
  EXPECT_EQ(ops_.Unlock(fd_, RecordSize, RecordSize).Error, 0);
  // Let go: another process takes it.
  OtherLocker other("PLAYER.DAT", RecordSize, RecordSize, 0ms);
  EXPECT_TRUE(other.Held());
}

// Another record's lock is no hindrance; a lock held is refused at once.
TEST_F(HostFileLockTest, LockCoversOnlyItsRange) {
  OtherLocker other("PLAYER.DAT", 0, RecordSize);
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize).Error, 0);
  EXPECT_EQ(ops_.Lock(fd_, 0, RecordSize).Error, EAGAIN);
}

// Readers share a record; a writer keeps them out, and they keep out a
// writer; each try is one, with no wait.
TEST_F(HostFileLockTest, SharedLockIsHadBesideReadersButNotBesideAWriter) {
  {
    OtherLocker reader("PLAYER.DAT", 0, 0, std::chrono::milliseconds::max(), F_RDLCK);
    ASSERT_TRUE(reader.Held());
    EXPECT_EQ(ops_.LockShared(fd_, RecordSize, RecordSize).Error, 0);
    EXPECT_EQ(ops_.Unlock(fd_, RecordSize, RecordSize).Error, 0);
    EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize).Error, EAGAIN);
  }
  OtherLocker writer("PLAYER.DAT", RecordSize, RecordSize);
  ASSERT_TRUE(writer.Held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ops_.LockShared(fd_, RecordSize, RecordSize).Error, EAGAIN);
  EXPECT_EQ(ops_.LockShared(fd_, 0, RecordSize).Error, 0) << "another record";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a try waits for nothing";
}

// The pause between two tries grows from a millisecond to its bound.
TEST(LockPauseTest, GrowsFromOneMillisecondToTwenty) {
  std::vector<int> pauses;
  for (int attempt = 0; attempt < 8; ++attempt) pauses.push_back(LockPauseMilliseconds(attempt));
  EXPECT_EQ(pauses, (std::vector<int>{1, 2, 4, 8, 16, 20, 20, 20}));
  EXPECT_EQ(LockPauseMilliseconds(100000), 20);
}

// A regular file syncs; a device answers EINVAL, which the player file
// counts as synced.
TEST_F(HostFileLockTest, RegularFileSyncsAndADeviceAnswersEinval) {
  EXPECT_EQ(ops_.Sync(fd_).Error, 0);
  const FileResult device = ops_.Open("/dev/null", Access::ReadWrite);
  ASSERT_EQ(device.Error, 0);
  EXPECT_EQ(ops_.Sync(static_cast<int>(device.Value)).Error, EINVAL);
  ops_.Close(static_cast<int>(device.Value));
}

// A standard input handed over non-blocking (`--apply -` after a program
// that set it so): a read waits for the bytes, as on a blocking one.
TEST(HostReadTest, NonBlockingHandleIsWaitedOnForItsBytes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(::write(ends[1], "tab", 3), 3);
    ::close(ends[1]);
  });
  std::uint8_t buffer[8];
  const FileResult read = HostFileOps().Read(ends[0], buffer, sizeof buffer);
  writer.join();
  EXPECT_EQ(read.Error, 0);
  EXPECT_EQ(read.Value, 3);
  EXPECT_EQ(HostFileOps().Read(ends[0], buffer, sizeof buffer).Value, 0) << "then the end";
  ::close(ends[0]);
}

}  // namespace
}  // namespace playerfile
