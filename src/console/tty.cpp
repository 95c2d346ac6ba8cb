#include "console/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "console/control_codes.h"
#include "console/renderer.h"

namespace console::tty {

namespace {

// Reached from signal handlers: flags, the terminal and its modes on
// arrival, the wake-up pipe. Set up by Install before any handler is armed.
volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gRaw = 0;
volatile sig_atomic_t gSent = 0;
// How deep the program is in changing the modes or the restore flag (a
// SignalBlock, a restore), and a job-control stop that came meanwhile and
// waits for the change to end. SIGTTIN and SIGTTOU are never held off (see
// HeldSet), so their handler looks at this instead.
volatile sig_atomic_t gChanging = 0;
volatile sig_atomic_t gStopLater = 0;
// A frame's bytes are on their way to the terminal (see WriteFrame).
volatile sig_atomic_t gWriting = 0;
int gFd = -1;
termios gFound{};
int gWake[2] = {-1, -1};

// What each signal did before Install, for those Install changed.
struct sigaction gPrevious[NSIG] {};
bool gTaken[NSIG]{};
bool gInstalled = false;

// How long a handler waits for a terminal that does not take the restore
// bytes (output stopped, a stalled link): the program still ends or stops.
constexpr long kHandlerWriteMs = 250;

// Whether a signal's default action ends the program: all but the
// job-control signals and those ignored by default. Real-time signals and
// any the system may add end it too, so none is missed.
bool EndsByDefault(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

void Wake() {
  const char byte = 0;
  // Non-blocking: a full pipe already wakes the waiter.
  [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
}

long MsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Every byte the terminal takes, with only calls that are safe in a signal
// handler. `bounded` (in a handler): within kHandlerWriteMs, never blocking
// on a terminal that does not read; the descriptor is the program's own
// opening of the terminal, made non-blocking for this attempt only.
void WriteSafe(int fd, const char* data, std::size_t size, bool bounded) {
  const int flags = bounded ? ::fcntl(fd, F_GETFL) : -1;
  const bool changed =
      flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (bounded && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long left = kHandlerWriteMs - MsSince(start);
      pollfd out{fd, POLLOUT, 0};
      if (left > 0 && ::poll(&out, 1, static_cast<int>(left)) > 0 &&
          (out.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
        continue;
      }
    }
    break;
  }
  if (changed) ::fcntl(fd, F_SETFL, flags);
}

// The modes back, and what frames changed if any was sent; `bounded` in a
// handler, which must not wait for a terminal that never reads.
void Restore(bool bounded) {
  gChanging = gChanging + 1;
  if (gRaw) {
    gRaw = 0;
    if (gSent) {
      gSent = 0;
      WriteSafe(gFd, Renderer::kRestore.data(), Renderer::kRestore.size(), bounded);
    }
    ::tcsetattr(gFd, TCSANOW, &gFound);
  }
  gChanging = gChanging - 1;
}

// Whether the program's process group has the terminal. A terminal that is
// not the controlling one has no foreground to lose.
bool InForeground() {
  const pid_t foreground = ::tcgetpgrp(gFd);
  return foreground < 0 || foreground == ::getpgrp();
}

// Every signal a handler could take, so none lands while another handler or
// a change of the modes runs; SIGTTIN and SIGTTOU stay open, so that a
// program in the background is stopped rather than let through to the
// terminal.
sigset_t HeldSet() {
  sigset_t set;
  sigfillset(&set);
  sigdelset(&set, SIGTTIN);
  sigdelset(&set, SIGTTOU);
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
  action.sa_mask = HeldSet();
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

// Stops the program by `signal` as its default action would, then takes
// the signal again. SIGCONT continues it here.
void StopBy(int signal) {
  SetDefault(signal);
  raise(signal);
  // Held off while its own handler runs: it stops the program here.
  Unblock(signal);
  Arm(signal, OnStop);
}

// Whether a stop signal stops the program: one sent to a process group that
// no parent outside it in the session looks after (an orphaned group) is
// dropped by the system, since nobody could continue it.
bool StopsTake() {
  const pid_t parent = ::getppid();
  return ::getsid(parent) == ::getsid(0) && ::getpgid(parent) != ::getpgrp();
}

// Whether a signal that ends the program waits, held off by the handler
// that runs (a shell's kill of a stopped job sends SIGTERM, then SIGCONT):
// it must end the program, not wait with it for the terminal. The break
// key is the foreground's.
bool EndingSignalWaits() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int s = 1; s < NSIG; ++s) {
    if (gTaken[s] && EndsByDefault(s) && s != SIGINT && sigismember(&pending, s) == 1) return true;
  }
  return false;
}

// Ends the program by the signal that came, the terminal given back first.
void OnEnd(int signal) {
  Restore(true);
  SetDefault(signal);
  // Blocked while this handler runs: delivered, with its default action, as
  // soon as it returns (a fault repeats and is then deadly).
  raise(signal);
}

// SIGTSTP, SIGTTIN and SIGTTOU: in the foreground the terminal is given
// back, then the program stops as by default. In the background it stops
// at once and tries no change of the modes: that would only stop it again
// (SIGTTOU), and those modes are the foreground job's now. Continued, the
// key wait takes raw mode again and repaints.
void OnStop(int signal) {
  const int saved = errno;
  const bool foreground = InForeground();
  if (foreground && gChanging) {
    // The modes are half changed: stop once the change is done.
    gStopLater = signal;
    errno = saved;
    return;
  }
  if (foreground) Restore(true);
  gStopLater = 0;
  StopBy(signal);
  // Continued. A frame that was on its way out goes on when this handler
  // returns (its write taken up again, or about to be made): while the
  // shell has the terminal, that would draw on the shell's screen. So the
  // program stops again, as the terminal would stop it for the modes,
  // until it has the terminal; but not with an ending signal waiting, nor
  // where no stop can take.
  while (gWriting && !InForeground() && !EndingSignalWaits() && StopsTake()) StopBy(SIGTTOU);
  gContinued = 1;
  Wake();
  errno = saved;
}

bool IgnoredNow(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

termios RawModes(const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP |
                                        BRKINT | PARMRK | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // The break key must not make the terminal drop what was drawn and not
  // yet shown: the screen would no longer be what the program thinks. The
  // keys typed ahead the console drops itself.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VINTR] = control::CtrlC;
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
    const int error = errno;
    gWake[0] = gWake[1] = -1;
    errno = error;
    return false;
  }
  gFd = fd;
  gFound = found;
  gBreak = 0;
  gResized = 0;
  gContinued = 0;
  gRaw = 0;
  gSent = 0;
  for (int s = 1; s < NSIG; ++s) {
    gTaken[s] = false;
    if (s == SIGKILL || s == SIGSTOP) continue;
    // The C library keeps a few real-time signals to itself.
    if (sigaction(s, nullptr, &gPrevious[s]) != 0) continue;
    const bool ignored = IgnoredNow(gPrevious[s]);
    if (s == SIGINT) {
      Arm(s, OnBreak);
    } else if (s == SIGWINCH) {
      Arm(s, OnResize);
    } else if (s == SIGCONT) {
      Arm(s, OnContinue);
    } else if ((s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) && !ignored) {
      Arm(s, OnStop);
    } else if (s == SIGXFSZ) {
      // A write beyond the file-size limit must fail as a short write
      // (101), not kill the editor with the terminal left raw.
      SetPlain(s, SIG_IGN);
    } else if (EndsByDefault(s) && !ignored) {
      Arm(s, OnEnd);
    } else {
      continue;
    }
    gTaken[s] = true;
  }
  gInstalled = true;
  return true;
}

void Uninstall() {
  if (!gInstalled) return;
  for (int s = 1; s < NSIG; ++s) {
    if (gTaken[s]) sigaction(s, &gPrevious[s], nullptr);
    gTaken[s] = false;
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

void MarkSent() { gSent = 1; }

ssize_t WriteFrame(int fd, const char* data, std::size_t size) {
  gWriting = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A continue since the frame was made: its bytes were made for a
  // terminal that has changed hands since (and given back its modes).
  ssize_t n = -1;
  if (gContinued) {
    errno = ECANCELED;
  } else {
    n = ::write(fd, data, size);
  }
  const int error = errno;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gWriting = 0;
  errno = error;
  return n;
}

void RestoreTerminal() {
  SignalBlock block;
  Restore(false);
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
  const sigset_t set = HeldSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
  gChanging = gChanging + 1;
}

SignalBlock::~SignalBlock() {
  gChanging = gChanging - 1;
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
  // A stop that came while the modes changed, now that they are whole.
  if (gChanging == 0 && gStopLater != 0) {
    const int signal = gStopLater;
    gStopLater = 0;
    raise(signal);
  }
}

}  // namespace console::tty
