#include "console/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "console/runtime_error.h"
#include "console/tty.h"

namespace console {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
// The most columns and rows the screen is drawn in: a terminal may say up to
// 65535 of each, four billion cells the screen and what the terminal shows
// would each hold in memory. A larger window shows the screen in its top
// left corner.
constexpr int kLargestSide = 1000;

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t NowMs() { return NowNs() / 1000000; }

// Why the terminal could not be had: out of file handles is the same
// failure as for a file; anything else leaves no terminal to use.
std::uint16_t OpenFailure(int error) {
  return error == EMFILE || error == ENFILE ? codes::TooManyOpenFiles : codes::NoTerminal;
}

// NO_COLOR holding anything is a user's standing request to every program
// for no colour; an empty one counts as unset.
Colours RequestedColours() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && noColor[0] != '\0' ? Colours::None : Colours::Pc;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Open(PendingFailure& failure) {
  const Codeset codeset = LocaleCodeset();
  const Colours colours = RequestedColours();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failure.Record(OpenFailure(errno));
    return nullptr;
  }
  return Adopt(fd, failure, codeset, colours);
}

std::unique_ptr<TerminalHost> TerminalHost::Adopt(int fd, PendingFailure& failure, Codeset codeset,
                                                  Colours colours) {
  if (fd < 0) {
    failure.Record(codes::NoTerminal);
    return nullptr;
  }
  termios found{};
  if (::tcgetattr(fd, &found) != 0) {
    ::close(fd);
    failure.Record(codes::NoTerminal);
    return nullptr;
  }
  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = std::min<int>(size.ws_col, kLargestSide);
    rows = std::min<int>(size.ws_row, kLargestSide);
  }
  std::unique_ptr<TerminalHost> host(new TerminalHost(fd, found, columns, rows, codeset, colours));
  if (!tty::Install(fd, found)) {
    failure.Record(OpenFailure(errno));
    return nullptr;
  }
  if (!tty::EnterRawMode(host->raw_)) {
    // The destructor gives back the signals and closes the terminal.
    failure.Record(codes::NoTerminal);
    return nullptr;
  }
  return host;
}

TerminalHost::TerminalHost(int fd, const termios& found, int columns, int rows, Codeset codeset,
                           Colours colours)
    : fd_(fd),
      raw_(tty::RawModes(found)),
      columns_(columns),
      rows_(rows),
      renderer_(columns, rows, codeset, colours),
      decoder_(codeset) {}

TerminalHost::~TerminalHost() {
  Restore();
  ::close(fd_);
}

void TerminalHost::ServiceSignals() {
  ResumeAfterStop();
  if (tty::TakeResized()) renderer_.Invalidate();
}

void TerminalHost::ResumeAfterStop() {
  if (!tty::TakeContinued()) return;
  // The terminal was given back for the stop: take it again, and paint
  // everything at the next frame (the shell may have drawn over it).
  tty::EnterRawMode(raw_);
  renderer_.Invalidate();
}

void TerminalHost::Present(Screen& screen) {
  if (restored_ || lost_) return;
  const int bells = screen.TakeBells();
  // A frame cut short by a stop and continue is made again, whole, for the
  // terminal as the editor then has it.
  do {
    ServiceSignals();
  } while (!WriteTerminal(renderer_.Render(screen, bells)) && !lost_);
}

bool TerminalHost::WriteTerminal(std::string_view bytes) {
  if (bytes.empty()) return true;
  tty::MarkSent();
  while (!bytes.empty() && !lost_) {
    // Who has the terminal is looked at again before each attempt, also
    // after a signal cut one short.
    const ssize_t n = tty::WriteFrame(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == ECANCELED) {
      return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd_, POLLOUT, 0};
      if (::poll(&out, 1, -1) < 0 && errno != EINTR) lost_ = true;
      if ((out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) lost_ = true;
    } else {
      lost_ = true;
    }
  }
  return true;
}

KeyEvent TerminalHost::WaitKey(Screen& screen) {
  for (;;) {
    if (tty::BreakRequested()) return KeyEvent{KeyEvent::Kind::Break, 0};
    if (lost_ || restored_) return KeyEvent{KeyEvent::Kind::TerminalLost, 0};

    // Keys already typed go first: a paste is taken whole and drawn once,
    // not a frame per key.
    if (const auto key = decoder_.TakeAnyKey()) {
      return KeyEvent{key->Extended ? KeyEvent::Kind::Extended : KeyEvent::Kind::Key, key->Code};
    }

    const int period = watch_.PeriodMilliseconds;
    if (period > 0 && NowMs() >= nextPeriod_) {
      nextPeriod_ = NowMs() + period;
      return KeyEvent{KeyEvent::Kind::Watch, 0};
    }
    if (pacing_.Due(NowMs())) return KeyEvent{KeyEvent::Kind::Watch, 0};

    Present(screen);
    if (lost_) continue;

    const std::int64_t before = NowMs();
    int timeout = -1;
    if (const auto deadline = decoder_.Deadline()) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(*deadline - before, 0, 1000));
    }
    if (period > 0) {
      const int untilPeriod =
          static_cast<int>(std::clamp<std::int64_t>(nextPeriod_ - before, 0, period));
      timeout = timeout < 0 ? untilPeriod : std::min(timeout, untilPeriod);
    }
    // News held back need not be looked for again until it is due.
    const std::optional<std::int64_t> held = pacing_.HeldUntil();
    if (held) {
      const int untilDue =
          static_cast<int>(std::clamp<std::int64_t>(*held - before, 0, watch_.HoldOffMilliseconds));
      timeout = timeout < 0 ? untilDue : std::min(timeout, untilDue);
    }
    // The terminal, the signals' wake-up pipe and the watch, in one wait:
    // nothing wakes the program but one of them.
    pollfd fds[3] = {{fd_, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}, {watch_.Fd, POLLIN, 0}};
    const nfds_t watched = watch_.Fd >= 0 && !held ? 3 : 2;
    const int ready = ::poll(fds, watched, timeout);
    if (ready < 0) {
      if (errno != EINTR && errno != EAGAIN) lost_ = true;
      continue;
    }
    if (fds[1].revents != 0) tty::DrainWake();
    if ((fds[0].revents & POLLIN) != 0) {
      ReadKeys();
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      lost_ = true;
    } else {
      // The terminal had nothing waiting when the poll looked: at its
      // timeout, or, woken by a signal, some time after it began. Only now
      // can a lone ESC that has waited its time be the Esc key, so a busy
      // moment never splits a key whose bytes had already come.
      decoder_.Tick(ready == 0 ? NowMs() : before);
    }
    if (watched == 3 && (fds[2].revents & (POLLERR | POLLNVAL)) != 0) {
      // A watch that can no longer be read would wake the wait for ever.
      watch_.Fd = -1;
    } else if (watched == 3 && (fds[2].revents & POLLIN) != 0 && pacing_.Readable(NowMs())) {
      return KeyEvent{KeyEvent::Kind::Watch, 0};
    }
  }
}

void TerminalHost::SetWatch(const WaitWatch& watch) {
  watch_ = watch;
  pacing_ = WatchPacing(watch.HoldOffMilliseconds);
  nextPeriod_ = NowMs() + watch.PeriodMilliseconds;
}

RestEnd TerminalHost::Rest(Screen& screen, int milliseconds) {
  const std::int64_t deadline = NowNs() + std::int64_t{milliseconds} * 1000000;
  for (;;) {
    if (tty::BreakRequested()) return RestEnd::Break;
    if (lost_ || restored_) return RestEnd::TerminalLost;
    // A resize or a continue since the last look repaints here.
    Present(screen);
    if (lost_) continue;
    const std::int64_t left = deadline - NowNs();
    if (left <= 0) return RestEnd::TimeUp;
    // Keys typed meanwhile stay in the terminal for the line they begin:
    // only its hangup is looked for, and the signals. The poll's whole
    // milliseconds are rounded up, so the rest is never short.
    pollfd fds[2] = {{fd_, 0, 0}, {tty::WakeFd(), POLLIN, 0}};
    const auto timeout = static_cast<int>(std::min<std::int64_t>((left + 999999) / 1000000, 1000));
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno != EINTR && errno != EAGAIN) lost_ = true;
      continue;
    }
    if (fds[1].revents != 0) tty::DrainWake();
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost_ = true;
  }
}

void TerminalHost::ReadKeys() {
  // As many bytes as are there, in one read: a paste costs few calls.
  char buffer[4096];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), NowMs());
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of file or an I/O error: the terminal is gone.
    lost_ = true;
  }
}

bool TerminalHost::BreakPending() const { return tty::BreakRequested(); }

void TerminalHost::DropQueuedKeys() {
  ::tcflush(fd_, TCIFLUSH);
  decoder_.Reset();
}

void TerminalHost::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // A signal cuts the sleep short; sleep on to the same deadline. Back from
  // a stop, the keys typed meanwhile must not be echoed: raw mode at once.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (!restored_) ResumeAfterStop();
  }
}

void TerminalHost::WriteStandardOutput(std::string_view text) {
  console::WriteStandardOutput(text);
}

void TerminalHost::WriteStandardError(std::string_view text) { console::WriteStandardError(text); }

void TerminalHost::Restore() {
  if (restored_) return;
  restored_ = true;
  tty::SignalBlock block;
  tty::RestoreTerminal();
  tty::Uninstall();
}

void TerminalHost::Exit(int status) {
  Restore();
  std::exit(status);
}

}  // namespace console
