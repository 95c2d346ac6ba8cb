#include "console/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/renderer.h"
#include "console/screen.h"
#include "console/tty.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pseudo-terminal of our own: the host gets the slave side, the test
// plays the user's terminal on the master side.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    name_ = ::ptsname(master_);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Slave() const { return slave_; }
  const std::string& Name() const { return name_; }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }
  void Type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the program sent, up to a pause of `quietMs`.
  std::string Output(int quietMs = 100) const {
    std::string out;
    char buffer[4096];
    pollfd in{master_, POLLIN, 0};
    while (::poll(&in, 1, quietMs) > 0 && (in.revents & POLLIN) != 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Reads until `what` has arrived (or a few seconds have passed).
  std::string OutputUntil(std::string_view what) const {
    std::string out;
    const auto start = Clock::now();
    while (out.find(what) == std::string::npos && MsSince(start) < 5000) out += Output(50);
    return out;
  }
  // Whether the program's output is waiting to be read, within `ms`.
  bool OutputWaiting(int ms) const {
    pollfd in{master_, POLLIN, 0};
    return ::poll(&in, 1, ms) > 0 && (in.revents & POLLIN) != 0;
  }
  // Waits until the slave has input waiting (so a flush has something to drop).
  void WaitForInput() const {
    pollfd in{slave_, POLLIN, 0};
    ::poll(&in, 1, 2000);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// The host on the slave side of `pty`; nothing, and a test failure, when
// it cannot be had.
std::unique_ptr<TerminalHost> AdoptSlave(const Pty& pty) {
  PendingFailure failure;
  auto host = TerminalHost::Adopt(::dup(pty.Slave()), failure);
  if (!host) ADD_FAILURE() << "no host on the pseudo-terminal: failure " << failure.Code;
  return host;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool IsRaw(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | IEXTEN)) == 0 &&
         (t.c_lflag & (ISIG | NOFLSH)) == (ISIG | NOFLSH) &&
         (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF)) == 0 && (t.c_oflag & OPOST) == 0 &&
         t.c_cc[VQUIT] == _POSIX_VDISABLE && t.c_cc[VSUSP] == _POSIX_VDISABLE &&
         t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

void DrawSomething(Screen& s) {
  s.ClearScreen();
  s.MoveCursor(10, 5);
  s.SetTextColor(14);
  s.WriteText("Player 3 \xCD\xCD\xCD");
  s.MoveCursor(1, 17);
  s.SetTextColor(1);
  s.WriteText("Enter # you want to edit: ");
}

class TerminalHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok());
    found_ = pty_.Modes();
    // A hung wait must fail the test, not stall the suite.
    alarm(30);
  }
  void TearDown() override { alarm(0); }

  std::unique_ptr<TerminalHost> Host() { return AdoptSlave(pty_); }

  Pty pty_;
  termios found_{};
};

// Nothing drawn, nothing sent: not even the restore of colours, cursor and
// autowrap, which only a frame changes.
TEST_F(TerminalHostTest, TakesRawModesAndGivesBackExactlyThoseItFound) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  const termios raw = pty_.Modes();
  EXPECT_TRUE(IsRaw(raw));
  EXPECT_EQ(raw.c_cc[VINTR], 3);  // Ctrl-C is the break key
  EXPECT_EQ(raw.c_cflag, found_.c_cflag);
  EXPECT_FALSE(SameModes(raw, found_));

  Screen untouched(80, 25, 0x07);
  untouched.MoveCursor(10, 10);
  host->Present(untouched);
  host->Restore();
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
  EXPECT_EQ(pty_.Output(), "");
  // Once only, whatever path leads out.
  host->Restore();
  host.reset();
  EXPECT_EQ(pty_.Output(), "");
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
}

TEST_F(TerminalHostTest, DestroyingTheHostRestoresToo) {
  {
    auto host = Host();
    ASSERT_NE(host, nullptr);
    Screen s(host->Columns(), host->Rows(), 0x07);
    DrawSomething(s);
    host->Present(s);
  }
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
  const std::string out = pty_.Output();
  ASSERT_GE(out.size(), Renderer::kRestore.size());
  EXPECT_EQ(out.substr(out.size() - Renderer::kRestore.size()), Renderer::kRestore);
}

TEST(TerminalHost, SizeIsTheTerminalsOrEightyByTwentyFive) {
  {
    Pty pty(100, 30);
    ASSERT_TRUE(pty.Ok());
    auto host = AdoptSlave(pty);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Columns(), 100);
    EXPECT_EQ(host->Rows(), 30);
  }
  {
    Pty pty(0, 0);
    ASSERT_TRUE(pty.Ok());
    auto host = AdoptSlave(pty);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Columns(), 80);
    EXPECT_EQ(host->Rows(), 25);
  }
}

// The largest window a terminal can say (65535 by 65535) is drawn in at
// most 1000 by 1000 cells, and a long thin one keeps its short side: the
// screen fits in memory and the first frame goes out.
TEST(TerminalHost, AHugeWindowIsClampedToWhatTheScreenHolds) {
  const struct {
    const char* Name;
    int Columns, Rows;
    int ExpectedColumns, ExpectedRows;
  } cases[] = {
      {"largest there is", 65535, 65535, 1000, 1000},
      {"wide", 65535, 30, 1000, 30},
      {"tall", 90, 5000, 90, 1000},
      {"at the limit", 1000, 1000, 1000, 1000},
  };
  for (const auto& c : cases) {
    Pty pty(c.Columns, c.Rows);
    ASSERT_TRUE(pty.Ok()) << c.Name;
    auto host = AdoptSlave(pty);
    ASSERT_NE(host, nullptr) << c.Name;
    EXPECT_EQ(host->Columns(), c.ExpectedColumns) << c.Name;
    EXPECT_EQ(host->Rows(), c.ExpectedRows) << c.Name;
    Screen screen(host->Columns(), host->Rows(), 0x07);
    screen.WriteText("drawn");
    host->Present(screen);
    EXPECT_NE(pty.OutputUntil("drawn").find("drawn"), std::string::npos) << c.Name;
  }
}

TEST(TerminalHost, RefusesWhatIsNotATerminalWith105) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  PendingFailure failure;
  EXPECT_EQ(TerminalHost::Adopt(fds[0], failure), nullptr);
  EXPECT_EQ(failure.Code, 105);
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // taken over and closed
  ::close(fds[1]);
  PendingFailure none;
  EXPECT_EQ(TerminalHost::Adopt(-1, none), nullptr);
  EXPECT_EQ(none.Code, 105);
}

TEST_F(TerminalHostTest, PresentSendsOnlyTheDifferenceInOneGo) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  Renderer expected(80, 25);
  DrawSomething(s);
  host->Present(s);
  EXPECT_EQ(pty_.Output(), expected.Render(s, 0));
  host->Present(s);
  EXPECT_EQ(pty_.Output(), "");
  s.WriteText("7\a");
  host->Present(s);
  EXPECT_EQ(pty_.Output(), "7\a");
}

TEST_F(TerminalHostTest, KeysArriveDecodedAndUntranslated) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  // Enter as CR (no CR/NL translation), Backspace, an arrow (an extended
  // key, its scan code), UTF-8, and Ctrl-S, Ctrl-Q, Ctrl-Z, Ctrl-\, Ctrl-V,
  // Ctrl-O as plain bytes.
  pty_.Type(
      "a\x1b[Bb\xC3\xA9\r\x7f\x13\x11\x1a\x1c\x16\x0f"
      "z");
  const int expected[] = {'a', -extended_key::Down, 'b', 130, 13, 8, 19, 17, 26, 28, 22, 15, 'z'};
  for (int key : expected) {
    const KeyEvent event = host->WaitKey(s);
    ASSERT_EQ(event.What, key < 0 ? KeyEvent::Kind::Extended : KeyEvent::Kind::Key) << key;
    EXPECT_EQ(event.Code, key < 0 ? -key : key);
  }
}

TEST_F(TerminalHostTest, LoneEscIsTheEscKeyAfterTheTimeout) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  pty_.Type("\x1b");
  const auto start = Clock::now();
  const KeyEvent event = host->WaitKey(s);
  const long waited = MsSince(start);
  EXPECT_EQ(event.What, KeyEvent::Kind::Key);
  EXPECT_EQ(event.Code, 27);
  EXPECT_GE(waited, 45);
  EXPECT_LT(waited, 1000);
}

// An ESC read alone, then the program kept busy (here: a repaint waits for
// a terminal whose output is stopped) while the rest of the arrow key comes:
// the bytes already waiting when it looks again finish the key, however long
// the ESC has waited. Only a terminal found with nothing waiting makes a
// lone ESC the Esc key.
TEST_F(TerminalHostTest, BytesWaitingAfterABusyMomentFinishTheKeyBeforeTheEscTimesOut) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  DrawSomething(s);
  pty_.Type("a\x1b");
  const KeyEvent first = host->WaitKey(s);
  ASSERT_EQ(first.Code, 'a');
  pty_.Output();
  // The next wait repaints first, for the resize, into stopped output.
  ::raise(SIGWINCH);
  ASSERT_EQ(::tcflow(pty_.Slave(), TCOOFF), 0);
  std::thread terminal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty_.Type("[Ax");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::tcflow(pty_.Slave(), TCOON);
  });
  const KeyEvent next = host->WaitKey(s);
  terminal.join();
  EXPECT_EQ(next.What, KeyEvent::Kind::Extended) << "the arrow was split into Esc and typed keys";
  EXPECT_EQ(next.Code, extended_key::Up);
  const KeyEvent after = host->WaitKey(s);
  EXPECT_EQ(after.What, KeyEvent::Kind::Key);
  EXPECT_EQ(after.Code, 'x');
}

TEST_F(TerminalHostTest, BreakEndsTheWaitAtOnceAndStays) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  EXPECT_FALSE(host->BreakPending());
  // Sent while the host waits, from another thread: the handler may run on
  // either thread and must still wake the wait.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGINT);
  });
  const auto start = Clock::now();
  const KeyEvent event = host->WaitKey(s);
  sender.join();
  EXPECT_EQ(event.What, KeyEvent::Kind::Break);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_TRUE(host->BreakPending());
  pty_.Type("x");
  EXPECT_EQ(host->WaitKey(s).What, KeyEvent::Kind::Break);
}

TEST_F(TerminalHostTest, ANewHostStartsWithoutABreak) {
  {
    auto host = Host();
    ASSERT_NE(host, nullptr);
    ::raise(SIGINT);
    EXPECT_TRUE(host->BreakPending());
  }
  auto host = Host();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->BreakPending());
}

TEST_F(TerminalHostTest, ResizeRedrawsTheWholeScreenAtTheStartSize) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  DrawSomething(s);
  host->Present(s);
  pty_.Output();

  winsize bigger{};
  bigger.ws_col = 120;
  bigger.ws_row = 40;
  ASSERT_EQ(::ioctl(pty_.Slave(), TIOCSWINSZ, &bigger), 0);
  ::raise(SIGWINCH);
  pty_.Type("k");
  const KeyEvent event = host->WaitKey(s);
  EXPECT_EQ(event.Code, 'k');
  Renderer fresh(80, 25);
  EXPECT_EQ(pty_.Output(), fresh.Render(s, 0));
  EXPECT_EQ(host->Columns(), 80);
  EXPECT_EQ(host->Rows(), 25);
}

TEST_F(TerminalHostTest, TerminalGoneEndsTheWaitWithoutSpinning) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  pty_.Type("q");
  EXPECT_EQ(host->WaitKey(s).Code, 'q');
  pty_.CloseMaster();
  const auto start = Clock::now();
  EXPECT_EQ(host->WaitKey(s).What, KeyEvent::Kind::TerminalLost);
  EXPECT_EQ(host->WaitKey(s).What, KeyEvent::Kind::TerminalLost);
  s.WriteText("not shown");
  host->Present(s);
  EXPECT_LT(MsSince(start), 1000);
}

TEST_F(TerminalHostTest, SleepLastsItsWholeTimeThroughSignalsAndTakesNoKeys) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  std::thread sender([] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(::getpid(), SIGWINCH);
    }
  });
  pty_.Type("x");
  const auto start = Clock::now();
  host->Sleep(300);
  const long slept = MsSince(start);
  sender.join();
  EXPECT_GE(slept, 300);
  EXPECT_LT(slept, 1500);
  const KeyEvent event = host->WaitKey(s);
  EXPECT_EQ(event.What, KeyEvent::Kind::Key);
  EXPECT_EQ(event.Code, 'x');
}

// A pipe standing in for a file's change notification.
class WatchPipe {
 public:
  WatchPipe() { ok_ = ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0; }
  ~WatchPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  bool Ok() const { return ok_; }
  int Fd() const { return fds_[0]; }
  void Tell() const { ASSERT_EQ(::write(fds_[1], "n", 1), 1); }
  void Drain() const {
    char byte;
    while (::read(fds_[0], &byte, 1) == 1) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

// The watch wakes the key wait when it has news, before and between keys,
// and a key typed meanwhile is still had after it.
TEST_F(TerminalHostTest, WatchWakesTheKeyWaitWhenItHasNews) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  WatchPipe watch;
  ASSERT_TRUE(watch.Ok());
  host->SetWatch({watch.Fd(), 0});
  Screen s(80, 25, 0x07);
  std::thread teller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watch.Tell();
  });
  const auto start = Clock::now();
  EXPECT_EQ(host->WaitKey(s).What, KeyEvent::Kind::Watch);
  teller.join();
  EXPECT_LT(MsSince(start), 2000);
  watch.Drain();
  pty_.Type("k");
  watch.Tell();
  pty_.WaitForInput();
  // Both ready: the key is read and kept, the watch's news told.
  std::vector<KeyEvent::Kind> kinds;
  for (int i = 0; i < 2; ++i) {
    const KeyEvent event = host->WaitKey(s);
    kinds.push_back(event.What);
    if (event.What == KeyEvent::Kind::Watch) watch.Drain();
    if (event.What == KeyEvent::Kind::Key) {
      EXPECT_EQ(event.Code, 'k');
    }
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<KeyEvent::Kind>{KeyEvent::Kind::Key, KeyEvent::Kind::Watch}));
  // With the watch set aside, its news wakes nothing.
  host->SetWatch({});
  watch.Tell();
  pty_.Type("z");
  EXPECT_EQ(host->WaitKey(s).Code, 'z');
}

// A period fires from the last time it fired, keys or no keys: typing
// faster than the period does not put it off.
TEST_F(TerminalHostTest, WatchPeriodFiresEvenWhileKeysCome) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  host->SetWatch({-1, 200});
  Screen s(80, 25, 0x07);
  std::atomic<bool> typing = true;
  std::thread typist([&] {
    while (typing) {
      pty_.Type("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = Clock::now();
  int keys = 0;
  while (host->WaitKey(s).What == KeyEvent::Kind::Key) ++keys;
  const long waited = MsSince(start);
  typing = false;
  typist.join();
  EXPECT_GE(waited, 190);
  EXPECT_LT(waited, 5000);
  EXPECT_GE(keys, 1);
}

// A rest lasts its time through a resize (which repaints) and takes no
// keys; the break key and a lost terminal end it at once.
TEST_F(TerminalHostTest, RestLastsItsTimeThroughSignalsAndLeavesTheKeys) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  DrawSomething(s);
  host->Present(s);
  pty_.Output();
  pty_.Type("x");
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(::getpid(), SIGWINCH);
  });
  const auto start = Clock::now();
  EXPECT_EQ(host->Rest(s, 300), RestEnd::TimeUp);
  const long rested = MsSince(start);
  sender.join();
  EXPECT_GE(rested, 300);
  EXPECT_LT(rested, 2000);
  Renderer fresh(80, 25);
  EXPECT_EQ(pty_.Output(), fresh.Render(s, 0)) << "repainted for the resize";
  EXPECT_EQ(host->WaitKey(s).Code, 'x');

  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGINT);
  });
  const auto broken = Clock::now();
  EXPECT_EQ(host->Rest(s, 20000), RestEnd::Break);
  breaker.join();
  EXPECT_LT(MsSince(broken), 5000);
}

TEST_F(TerminalHostTest, TerminalGoneEndsARestAtOnce) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  pty_.CloseMaster();
  const auto start = Clock::now();
  EXPECT_EQ(host->Rest(s, 20000), RestEnd::TerminalLost);
  EXPECT_LT(MsSince(start), 5000);
}

TEST_F(TerminalHostTest, DropQueuedKeysEmptiesTheTerminalAndTheDecoder) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  Screen s(80, 25, 0x07);
  pty_.Type("de");
  EXPECT_EQ(host->WaitKey(s).Code, 'd');  // 'e' is read and waits in the decoder
  pty_.Type("abc");
  pty_.WaitForInput();
  host->DropQueuedKeys();
  pty_.Type("z");
  EXPECT_EQ(host->WaitKey(s).Code, 'z');
}

TEST_F(TerminalHostTest, WriteStandardOutputGoesToFileDescriptorOne) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  host->WriteStandardOutput("Runtime error 106 at 0001:0042.\r\n");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buffer[128] = {};
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)),
            "Runtime error 106 at 0001:0042.\r\n");
  EXPECT_EQ(pty_.Output(), "");  // not on the screen
}

// The rest runs the host in a child process: signals that end or stop it,
// and the controlling terminal.

// Child side: no return into the test framework.
[[noreturn]] void Finish(int status) { ::_exit(status); }

// A child never outlives its test, whatever went wrong.
class Child {
 public:
  Child() : pid_(::fork()) {
    if (pid_ == 0) alarm(20);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ >= 0; }
  bool InChild() const { return pid_ == 0; }
  pid_t Pid() const { return pid_; }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  // The status, if the child ends within `ms`.
  std::optional<int> WaitFor(long ms) {
    const auto start = Clock::now();
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      if (MsSince(start) >= ms) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

struct EndingSignal {
  int Signal;
  bool ByAbort;
};

TEST_F(TerminalHostTest, EndingSignalsRestoreThenEndByTheSameSignal) {
  // Every signal whose default action ends the program, real-time ones
  // included.
  const EndingSignal cases[] = {
      {SIGTERM, false},  {SIGHUP, false},       {SIGQUIT, false},   {SIGUSR1, false},
      {SIGUSR2, false},  {SIGALRM, false},      {SIGXCPU, false},   {SIGSEGV, false},
      {SIGBUS, false},   {SIGFPE, false},       {SIGILL, false},    {SIGABRT, true},
      {SIGSYS, false},   {SIGTRAP, false},      {SIGPWR, false},    {SIGVTALRM, false},
      {SIGPROF, false},  {SIGIO, false},        {SIGSTKFLT, false}, {SIGPIPE, false},
      {SIGRTMIN, false}, {SIGRTMIN + 5, false}, {SIGRTMAX, false}};
  for (const EndingSignal& c : cases) {
    Child child;
    ASSERT_TRUE(child.Started());
    if (child.InChild()) {
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
      PendingFailure failure;
      auto host = TerminalHost::Adopt(::dup(pty_.Slave()), failure);
      if (!host) Finish(100);
      Screen s(80, 25, 0x07);
      DrawSomething(s);
      host->Present(s);
      if (c.ByAbort) ::abort();
      ::raise(c.Signal);
      Finish(101);
    }
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(c.Signal) << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.Signal);
    EXPECT_TRUE(SameModes(pty_.Modes(), found_)) << strsignal(c.Signal);
    const std::string out = pty_.Output();
    ASSERT_GE(out.size(), Renderer::kRestore.size());
    EXPECT_EQ(out.substr(out.size() - Renderer::kRestore.size()), Renderer::kRestore);
  }
}

// A signal ignored on arrival (as nohup ignores SIGHUP) stays ignored while
// the host runs and after.
TEST_F(TerminalHostTest, SignalsIgnoredOnArrivalStayIgnored) {
  const int ignored[] = {SIGHUP, SIGTERM, SIGUSR1, SIGPWR, SIGRTMIN, SIGTSTP};
  Child child;
  ASSERT_TRUE(child.Started());
  if (child.InChild()) {
    for (int signal : ignored) ::signal(signal, SIG_IGN);
    PendingFailure failure;
    auto host = TerminalHost::Adopt(::dup(pty_.Slave()), failure);
    if (!host) Finish(100);
    Screen s(80, 25, 0x07);
    DrawSomething(s);
    host->Present(s);
    for (int signal : ignored) ::raise(signal);
    host->Restore();
    for (int signal : ignored) {
      struct sigaction now {};
      if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) Finish(signal);
    }
    Finish(0);
  }
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by " << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no longer ignored: " << strsignal(WEXITSTATUS(status));
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
}

// A terminal that takes no output (stopped, as by XOFF, or a stalled link)
// must not hold the program at an ending signal: the restore is tried for
// a bounded time, the modes are given back, and the signal ends it.
TEST_F(TerminalHostTest, EndingSignalOnAStalledTerminalStillEndsItInBoundedTime) {
  Child child;
  ASSERT_TRUE(child.Started());
  if (child.InChild()) {
    PendingFailure failure;
    auto host = TerminalHost::Adopt(::dup(pty_.Slave()), failure);
    if (!host) Finish(100);
    Screen s(80, 25, 0x07);
    DrawSomething(s);
    host->WaitKey(s);
    Finish(101);
  }
  ASSERT_NE(pty_.OutputUntil("edit: ").find("edit: "), std::string::npos);
  ASSERT_EQ(::tcflow(pty_.Slave(), TCOOFF), 0);
  const auto start = Clock::now();
  ::kill(child.Pid(), SIGTERM);
  const std::optional<int> status = child.WaitFor(3000);
  ::tcflow(pty_.Slave(), TCOON);
  ASSERT_TRUE(status.has_value()) << "still running 3 s after SIGTERM";
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
}

// The program is out of file handles for the terminal itself, or for its
// wake-up pipe: the same failure as for a file (4), and the terminal is
// neither sent anything nor left in other modes.
//
// A sanitizer build checks memory through a pipe of its own: short of
// handles it fails there first, and then the case cannot be shown.
TEST_F(TerminalHostTest, OutOfFileHandlesIsCode4AndLeavesTheTerminalAlone) {
  for (const int spare : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(spare) + " handles to spare");
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    Child child;
    ASSERT_TRUE(child.Started());
    if (child.InChild()) {
      ::dup2(errors[1], STDERR_FILENO);
      ::setsid();
      const int terminal = ::open(pty_.Name().c_str(), O_RDWR | O_CLOEXEC);
      if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) Finish(100);
      ::close(terminal);
      const int lowestFree = ::fcntl(0, F_DUPFD, 0);
      ::close(lowestFree);
      const rlimit limit{static_cast<rlim_t>(lowestFree + spare),
                         static_cast<rlim_t>(lowestFree + spare)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Finish(101);
      PendingFailure failure;
      auto host = TerminalHost::Open(failure);
      Finish(host ? 102 : failure.Code);
    }
    ::close(errors[1]);
    const int status = child.Wait();
    char text[4096] = {};
    const ssize_t got = ::read(errors[0], text, sizeof text - 1);
    ::close(errors[0]);
    const std::string said(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 4) &&
        said.find("runtime error:") != std::string::npos) {
      GTEST_SKIP() << "the sanitizer's own checks ran out of file handles first\n" << said;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << said;
    EXPECT_EQ(WEXITSTATUS(status), 4) << said;
    EXPECT_EQ(pty_.Output(), "");
    EXPECT_TRUE(SameModes(pty_.Modes(), found_));
  }
}

// No signal a handler takes can land between a change of the modes and the
// flag that says a restore is due, nor between a handler's restore and its
// end: all are held off there. Only SIGTTIN and SIGTTOU stay open, so that
// a program in the background is stopped rather than let at the terminal.
TEST_F(TerminalHostTest, EverySignalTakenIsHeldOffWhileTheModesChangeAndInAHandler) {
  auto host = Host();
  ASSERT_NE(host, nullptr);
  const auto expectHeld = [](const sigset_t& set, const char* where) {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &action) != 0) {
        continue;  // cannot be held, or kept by the C library
      }
      const bool open = signal == SIGTTIN || signal == SIGTTOU;
      EXPECT_EQ(sigismember(&set, signal) == 1, !open) << where << ": " << strsignal(signal);
    }
  };
  sigset_t before;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  {
    tty::SignalBlock block;
    sigset_t held;
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &held), 0);
    expectHeld(held, "while the modes change");
  }
  sigset_t after;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << strsignal(signal);
  }
  for (int signal : {SIGTERM, SIGQUIT, SIGUSR1, SIGRTMIN, SIGTSTP, SIGTTIN, SIGTTOU, SIGINT}) {
    struct sigaction action {};
    ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
    expectHeld(action.sa_mask, strsignal(signal));
  }
}

// SIGTSTP, SIGTTIN or SIGTTOU from outside: the terminal is given back,
// then the program stops; continued, it takes raw mode again and paints all.
TEST_F(TerminalHostTest, StopFromOutsideRestoresAndContinueTakesTheTerminalAgain) {
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    Child child;
    ASSERT_TRUE(child.Started());
    if (child.InChild()) {
      // A process group of its own whose parent is in the same session, as a
      // shell's job is: stop signals are not ignored for it.
      ::setpgid(0, 0);
      PendingFailure failure;
      auto host = TerminalHost::Adopt(::dup(pty_.Slave()), failure);
      if (!host) Finish(100);
      Screen s(80, 25, 0x07);
      DrawSomething(s);
      const KeyEvent event = host->WaitKey(s);
      if (event.What != KeyEvent::Kind::Key || event.Code != 'q') Finish(102);
      host->Exit(0);
    }
    const std::string first = pty_.OutputUntil("edit: ");
    ASSERT_NE(first.find("edit: "), std::string::npos);

    ::kill(child.Pid(), stop);
    int status = 0;
    ASSERT_EQ(::waitpid(child.Pid(), &status, WUNTRACED), child.Pid());
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(WSTOPSIG(status), stop);
    EXPECT_TRUE(SameModes(pty_.Modes(), found_));
    EXPECT_EQ(pty_.Output(), Renderer::kRestore);

    ::kill(child.Pid(), SIGCONT);
    const std::string again = pty_.OutputUntil("edit: ");
    EXPECT_NE(again.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(again.find("Player 3"), std::string::npos);
    EXPECT_TRUE(IsRaw(pty_.Modes()));

    pty_.Type("q");
    status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameModes(pty_.Modes(), found_));
  }
}

// SIGTTIN and SIGTTOU are never held off (the terminal must be able to stop
// a program in the background). One that comes from outside while the
// modes change waits until they are whole: the program goes on to the end
// of the change, then gives the terminal back and stops.
TEST_F(TerminalHostTest, AStopWhileTheModesChangeWaitsForTheChangeToEnd) {
  int marks[2];
  ASSERT_EQ(::pipe2(marks, O_CLOEXEC), 0);
  Child child;
  ASSERT_TRUE(child.Started());
  if (child.InChild()) {
    ::setpgid(0, 0);
    PendingFailure failure;
    auto host = TerminalHost::Adopt(::dup(pty_.Slave()), failure);
    if (!host) Finish(100);
    Screen s(80, 25, 0x07);
    DrawSomething(s);
    host->Present(s);
    {
      tty::SignalBlock changing;
      ::raise(SIGTTOU);
      // Not stopped yet: this is written before the stop.
      if (::write(marks[1], "a", 1) != 1) Finish(101);
    }
    if (::write(marks[1], "b", 1) != 1) Finish(102);
    host->Exit(0);
  }
  ::close(marks[1]);
  std::string sent = pty_.OutputUntil("edit: ");
  ASSERT_NE(sent.find("edit: "), std::string::npos);
  int status = 0;
  ASSERT_EQ(::waitpid(child.Pid(), &status, WUNTRACED), child.Pid());
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  // Written before the stop, so there without waiting.
  char mark = 0;
  pollfd written{marks[0], POLLIN, 0};
  ASSERT_EQ(::poll(&written, 1, 0), 1) << "stopped in the middle of the change";
  ASSERT_EQ(::read(marks[0], &mark, 1), 1);
  EXPECT_EQ(mark, 'a');
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
  sent += pty_.Output();
  EXPECT_TRUE(sent.ends_with(Renderer::kRestore)) << sent;
  ::kill(child.Pid(), SIGCONT);
  ASSERT_EQ(::read(marks[0], &mark, 1), 1);
  EXPECT_EQ(mark, 'b');
  ::close(marks[0]);
  status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(pty_.Modes(), found_));
}

// On the controlling terminal, the way the program really runs: Ctrl-Z,
// Ctrl-\\ and Backspace arrive as keys and Ctrl-C is the break key, whatever
// the interrupt character was on arrival (Backspace, none at all, Ctrl-C);
// Exit gives back the modes, that interrupt character among them.
TEST_F(TerminalHostTest, OnTheControllingTerminalCtrlCIsTheBreakKeyWhateverTheInterruptWas) {
  struct Case {
    cc_t Interrupt;
    std::string Typed;
    std::vector<std::uint8_t> Keys;  // what the typed bytes must arrive as
  };
  const std::vector<Case> cases = {
      {found_.c_cc[VINTR], "\x1a\x1c", {26, 28}},
      {cc_t{0x7f}, "\x7f", {8}},
      {cc_t{_POSIX_VDISABLE}, "\x7f", {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("interrupt character " + std::to_string(int{c.Interrupt}));
    termios modes = found_;
    modes.c_cc[VINTR] = c.Interrupt;
    ASSERT_EQ(::tcsetattr(pty_.Slave(), TCSANOW, &modes), 0);
    Child child;
    ASSERT_TRUE(child.Started());
    if (child.InChild()) {
      ::setsid();
      const int terminal = ::open(pty_.Name().c_str(), O_RDWR);  // the controlling terminal
      if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) Finish(100);
      PendingFailure failure;
      auto host = TerminalHost::Open(failure);
      if (!host) Finish(101);
      Screen s(host->Columns(), host->Rows(), 0x07);
      s.WriteText("raw now");
      for (const std::uint8_t key : c.Keys) {
        const KeyEvent event = host->WaitKey(s);
        if (event.What != KeyEvent::Kind::Key || event.Code != key) Finish(102);
      }
      s.WriteText("ready");
      const KeyEvent event = host->WaitKey(s);
      if (event.What != KeyEvent::Kind::Break || !host->BreakPending()) Finish(103);
      host->Exit(55);
    }
    // Typed only once the child has the terminal in raw mode.
    ASSERT_NE(pty_.OutputUntil("raw now").find("raw now"), std::string::npos);
    pty_.Type(c.Typed);
    ASSERT_NE(pty_.OutputUntil("ready").find("ready"), std::string::npos);
    pty_.Type("\x03");
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 55);
    EXPECT_TRUE(SameModes(pty_.Modes(), modes));
  }
}

// Ctrl-C typed while a frame is still on its way through the terminal does
// not make the terminal drop it: the break's "^C" then lands where the
// screen the program drew says.
TEST(TerminalHost, TheBreakKeyLeavesWhatWasDrawnOnItsWay) {
  // A frame of some 6 KB: more than the terminal passes on to its reader
  // at once (4 KB), less than it holds, so that its end still waits in the
  // terminal when Ctrl-C comes.
  Pty pty(100, 60);
  ASSERT_TRUE(pty.Ok());
  Child child;
  ASSERT_TRUE(child.Started());
  if (child.InChild()) {
    ::setsid();
    const int terminal = ::open(pty.Name().c_str(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) Finish(100);
    PendingFailure failure;
    auto host = TerminalHost::Open(failure);
    if (!host) Finish(101);
    Screen s(host->Columns(), host->Rows(), 0x07);
    for (int row = 1; row < host->Rows(); ++row) {
      s.MoveCursor(1, row);
      s.WriteText(std::string(static_cast<std::size_t>(host->Columns()), 'a' + row % 26));
    }
    s.MoveCursor(1, host->Rows());
    s.WriteText("drawn before the break");
    const KeyEvent event = host->WaitKey(s);
    host->Exit(event.What == KeyEvent::Kind::Break ? 55 : 102);
  }
  ASSERT_TRUE(pty.OutputWaiting(5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pty.Type("\x03");
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 55);
  EXPECT_NE(pty.Output().find("drawn before the break"), std::string::npos);
}

TEST(TerminalHost, NoControllingTerminalGivesNothingAnd105) {
  Child child;
  ASSERT_TRUE(child.Started());
  if (child.InChild()) {
    ::setsid();
    PendingFailure failure;
    Finish(TerminalHost::Open(failure) == nullptr && failure.Code == 105 ? 0 : 1);
  }
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace console
