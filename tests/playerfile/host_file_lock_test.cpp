// The host's record locks and syncs, against another process that holds a
// lock: the bounded wait, a lock let go during it, a signal cutting it
// short, and the range a lock covers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "playerfile/file_ops.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t RecordSize = 95;

// A child process that write-locks a range of the file, says so, and holds
// the lock until it is told to go (or for `hold`, if given), then ends.
class OtherLocker {
 public:
  OtherLocker(const char* name, std::int64_t offset, std::size_t count,
              std::chrono::milliseconds hold = std::chrono::milliseconds::max()) {
    int locked[2];
    int go[2];
    if (::pipe(locked) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(locked[0]);
      ::close(go[1]);
      const int fd = ::open(name, O_RDWR);
      flock range{};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = static_cast<off_t>(offset);
      range.l_len = static_cast<off_t>(count);
      if (fd < 0 || ::fcntl(fd, F_SETLK, &range) != 0) ::_exit(1);
      if (::write(locked[1], "L", 1) != 1) ::_exit(1);
      if (hold != std::chrono::milliseconds::max()) {
        std::this_thread::sleep_for(hold);
      } else {
        char byte;
        while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
      }
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    held_ = ::read(locked[0], &byte, 1) == 1;
    ::close(locked[0]);
  }
  ~OtherLocker() {
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  OtherLocker(const OtherLocker&) = delete;
  OtherLocker& operator=(const OtherLocker&) = delete;

  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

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
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize, 0).Error, 0);
  EXPECT_EQ(ops_.Unlock(fd_, RecordSize, RecordSize).Error, 0);
  // Let go: another process takes it.
  OtherLocker other("PLAYER.DAT", RecordSize, RecordSize, 0ms);
  EXPECT_TRUE(other.Held());
}

// Held for longer than the wait: the call gives up with EAGAIN.
TEST_F(HostFileLockTest, LockHeldThroughTheWaitIsNotHad) {
  OtherLocker other("PLAYER.DAT", 0, 0);  // the whole file
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize, 200).Error, EAGAIN);
}

// Let go during the wait: the call has it.
TEST_F(HostFileLockTest, LockLetGoDuringTheWaitIsHad) {
  OtherLocker other("PLAYER.DAT", RecordSize, RecordSize, 150ms);
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize, 20000).Error, 0);
}

// Another record's lock is no hindrance.
TEST_F(HostFileLockTest, LockCoversOnlyItsRange) {
  OtherLocker other("PLAYER.DAT", 0, RecordSize);
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(ops_.Lock(fd_, RecordSize, RecordSize, 0).Error, 0);
  EXPECT_EQ(ops_.Lock(fd_, 0, RecordSize, 0).Error, EAGAIN);
}

void Ignore(int) {}

// A signal caught during the wait (the break key is one) ends it at once:
// without that the call would sit out its whole minute and give EAGAIN.
TEST_F(HostFileLockTest, SignalEndsTheWait) {
  OtherLocker other("PLAYER.DAT", 0, 0);
  ASSERT_TRUE(other.Held());
  struct sigaction action {};
  action.sa_handler = Ignore;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  const pthread_t waiter = ::pthread_self();
  std::atomic<bool> done = false;
  // Again and again, in case one lands between two of the call's pauses.
  std::thread signaller([&] {
    while (!done) {
      std::this_thread::sleep_for(100ms);
      if (!done) ::pthread_kill(waiter, SIGUSR1);
    }
  });
  const FileResult locked = ops_.Lock(fd_, RecordSize, RecordSize, 60000);
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(locked.Error, EINTR);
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

}  // namespace
}  // namespace playerfile
