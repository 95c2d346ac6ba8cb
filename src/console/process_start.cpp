#include "console/process_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace console {

namespace {

void HoldStandardDescriptors() {
  // One look at all three: a closed one polls as not valid.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(standard, 3, 0) < 0) return;
  for (const pollfd& look : standard) {
    if ((look.revents & POLLNVAL) == 0) continue;
    // Those below are open by now, so the lowest free number is this one.
    const int fd = look.fd;
    const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

void PrepareProcess() {
  HoldStandardDescriptors();
  IgnoreFileSizeSignal();
}

}  // namespace console
