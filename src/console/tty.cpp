#include "console/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "console/renderer.h"

namespace console::tty {

namespace {

// Reached from signal handlers: flags, the terminal and its modes on
// arrival, the wake-up pipe. Set up by Install before any handler is armed.
volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gRaw = 0;
int gFd = -1;
termios gFound{};
int gWake[2] = {-1, -1};

// Signals that end the program: the terminal is given back first, then the
// program dies by the signal as it would have.
constexpr std::array<int, 12> kEnding = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                         SIGXCPU, SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT, SIGILL};
// Every signal whose action is changed, to be put back as found.
constexpr std::array<int, 17> kSignals = {SIGINT,  SIGWINCH, SIGCONT, SIGTSTP, SIGXFSZ, SIGTERM,
                                          SIGHUP,  SIGQUIT,  SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                                          SIGSEGV, SIGBUS,   SIGFPE,  SIGABRT, SIGILL};
// The asynchronous ones, held off while another handler runs and while the
// modes change.
constexpr std::array<int, 6> kAsynchronous = {SIGINT, SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP};
std::array<struct sigaction, kSignals.size()> gPrevious{};
bool gInstalled = false;

void Wake() {
  const char byte = 0;
  // Non-blocking: a full pipe already wakes the waiter.
  [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
}

void WriteAllSafe(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

sigset_t AsynchronousSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kAsynchronous) sigaddset(&set, s);
  return set;
}

// SIG_DFL or SIG_IGN, with nothing held off.
void SetPlain(int signal, void (*disposition)(int)) {
  struct sigaction action {};
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void SetDefault(int signal) { SetPlain(signal, SIG_DFL); }

void Unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void Arm(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = AsynchronousSet();
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void OnBreak(int) {
  const int saved = errno;
  gBreak = 1;
  Wake();
  errno = saved;
}

void OnResize(int) {
  const int saved = errno;
  gResized = 1;
  Wake();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  gContinued = 1;
  Wake();
  errno = saved;
}

void OnStop(int);

// Ends the program by the signal that came, the terminal given back first.
void OnEnd(int signal) {
  RestoreTerminal();
  SetDefault(signal);
  // Blocked while this handler runs: delivered, with its default action, as
  // soon as it returns (a fault repeats and is then deadly).
  raise(signal);
}

void OnStop(int) {
  const int saved = errno;
  RestoreTerminal();
  SetDefault(SIGTSTP);
  raise(SIGTSTP);
  // Stops here until SIGCONT.
  Unblock(SIGTSTP);
  Arm(SIGTSTP, OnStop);
  gContinued = 1;
  Wake();
  errno = saved;
}

}  // namespace

termios RawModes(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP |
                                        BRKINT | PARMRK | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read after poll reports input returns what is there, at least a byte.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool Install(int fd, const termios& found) {
  if (gInstalled) Uninstall();
  if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWake[0] = gWake[1] = -1;
    return false;
  }
  gFd = fd;
  gFound = found;
  gBreak = 0;
  gResized = 0;
  gContinued = 0;
  gRaw = 0;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &gPrevious[i]);
  }
  Arm(SIGINT, OnBreak);
  Arm(SIGWINCH, OnResize);
  Arm(SIGCONT, OnContinue);
  Arm(SIGTSTP, OnStop);
  for (int s : kEnding) Arm(s, OnEnd);
  // A write beyond the file-size limit must fail as a short write (101), not
  // kill the editor with the terminal left raw.
  SetPlain(SIGXFSZ, SIG_IGN);
  gInstalled = true;
  return true;
}

void Uninstall() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  ::close(gWake[0]);
  ::close(gWake[1]);
  gWake[0] = gWake[1] = -1;
  gInstalled = false;
}

bool EnterRawMode(const termios& raw) {
  SignalBlock block;
  if (::tcsetattr(gFd, TCSANOW, &raw) != 0) return false;
  gRaw = 1;
  return true;
}

void RestoreTerminal() {
  if (!gRaw) return;
  gRaw = 0;
  WriteAllSafe(gFd, Renderer::kRestore.data(), Renderer::kRestore.size());
  ::tcsetattr(gFd, TCSANOW, &gFound);
}

bool BreakRequested() { return gBreak != 0; }

bool TakeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

bool TakeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

int WakeFd() { return gWake[0]; }

void DrainWake() {
  char buffer[64];
  while (::read(gWake[0], buffer, sizeof buffer) > 0) {
  }
}

SignalBlock::SignalBlock() {
  const sigset_t set = AsynchronousSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace console::tty
