#include "cli/output_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

namespace cli {
namespace {

// LC_ALL for the life of the test, as the test found it after.
class LocaleVariable {
 public:
  explicit LocaleVariable(const char* value) {
    if (const char* found = ::getenv("LC_ALL")) found_ = found;
    ::setenv("LC_ALL", value, 1);
  }
  ~LocaleVariable() {
    if (found_) {
      ::setenv("LC_ALL", found_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> found_;
};

// A pseudo-terminal passing bytes as they are: the stream writes to its
// slave side, the test reads the master.
class RawPty {
 public:
  RawPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (slave_ < 0 || ::tcgetattr(slave_, &modes) != 0) return;
    ::cfmakeraw(&modes);
    ::tcsetattr(slave_, TCSANOW, &modes);
  }
  ~RawPty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Slave() const { return slave_; }
  // What came, up to a pause.
  std::string Received() const {
    std::string out;
    pollfd in{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&in, 1, 200) > 0 && (in.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Hostile bytes of a name in UTF-8: a box glyph holding 0x9B (CSI to a
// terminal of one byte a character), a letter, an ellipsis.
const std::string Text =
    "Bj\xC3\xB6rn \xE2\x95\x9B"
    "2J \xE2\x80\xA6\n";

// To a terminal the text goes out in the terminal's set, also when the
// writer appends to the buffer in place and it is written at a capacity
// in several pieces; to a pipe or a file it stays UTF-8.
TEST(OutputStream, ATerminalGetsItsSetAndAPipeTheUtf8) {
  const struct {
    const char* Name;
    const char* Locale;
    std::string Expected;
  } cases[] = {
      {"Latin-1", "fr_FR.ISO-8859-1", "Bj\xF6rn +2J ...\n"},
      {"ASCII", "xx_XX.US-ASCII", "Bj?rn +2J ...\n"},
      {"UTF-8", "en_US.UTF-8", Text},
  };
  for (const auto& c : cases) {
    const LocaleVariable locale(c.Locale);
    RawPty pty;
    ASSERT_TRUE(pty.Ok()) << c.Name;
    {
      OutputStream out(pty.Slave(), 8);
      for (int i = 0; i < 3; ++i) {
        out.Buffer() += Text;
        out.Commit();
      }
      ASSERT_TRUE(out.Flush()) << c.Name;
    }
    EXPECT_EQ(pty.Received(), c.Expected + c.Expected + c.Expected) << c.Name;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
      OutputStream out(fds[1]);
      out.Write(Text);
      ASSERT_TRUE(out.Flush()) << c.Name;
    }
    ::close(fds[1]);
    std::string piped(Text.size() + 1, '\0');
    piped.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fds[0], piped.data(), piped.size()))));
    ::close(fds[0]);
    EXPECT_EQ(piped, Text) << c.Name;
  }
}

// A descriptor shared with a program that made it non-blocking takes what
// it can and says EAGAIN when full: the stream waits for it to drain, and
// every byte arrives in order. The reader starts only once the pipe is
// full, so the stream meets the full pipe whatever the timing.
TEST(OutputStream, WaitsForANonBlockingDescriptorToDrain) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  std::string sent;
  for (int i = 0; sent.size() < 1024 * 1024; ++i) sent += std::to_string(i) + "\n";

  std::string received;
  std::thread reader([&] {
    int waiting = 0;
    while (waiting < capacity) {
      ::usleep(1000);
      ASSERT_EQ(::ioctl(fds[0], FIONREAD, &waiting), 0);
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  {
    OutputStream out(fds[1]);
    out.Write(sent);
    EXPECT_TRUE(out.Flush());
    EXPECT_EQ(out.Error(), 0);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, sent);
}

TEST(OutputStream, AFailedWriteStopsItAndSaysWhy) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  OutputStream out(full);
  out.Write("lost");
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(out.Error(), ENOSPC);
  out.Write("dropped");
  EXPECT_FALSE(out.Flush());
  ::close(full);
}

}  // namespace
}  // namespace cli
