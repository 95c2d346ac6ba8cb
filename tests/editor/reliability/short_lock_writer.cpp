// A game's node playing the miners' turns one after another, as fast as it
// can: lock a miner's record (waiting for it), add one to its gold as read
// under the lock, write it, sync, let go; then the next miner, from FIRST
// on through the PLAYERS of the file and round again. Each lock is held for
// about one sync, and at every moment the node holds one record.
//
//   short_lock_writer FILE PLAYERS FIRST
//
// On SIGTERM it ends after the update in hand and prints how many it made
// to standard output: the file's gold, summed over the miners, must then
// have grown by the updates of every node, unless a write undid one.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr off_t RecordSize = 95;
constexpr off_t GoldOffset = 62;
constexpr int CannotRun = 250;

volatile sig_atomic_t stopAsked = 0;

void AskStop(int) { stopAsked = 1; }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "short_lock_writer: %s: %s\n", what, std::strerror(errno));
  std::exit(CannotRun);
}

bool LockRecord(int fd, off_t at, short type) {
  flock range{};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = at;
  range.l_len = RecordSize;
  while (::fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: short_lock_writer FILE PLAYERS FIRST\n", stderr);
    return CannotRun;
  }
  struct sigaction action {};
  action.sa_handler = AskStop;
  ::sigaction(SIGTERM, &action, nullptr);
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail("open");
  const long players = std::atol(argv[2]);
  if (players <= 0) Fail("no players");
  long player = std::atol(argv[3]) % players;
  long updates = 0;
  for (; stopAsked == 0; player = (player + 1) % players) {
    const off_t record = static_cast<off_t>(player) * RecordSize;
    if (!LockRecord(fd, record, F_WRLCK)) Fail("lock");
    unsigned char gold[4];
    if (::pread(fd, gold, sizeof gold, record + GoldOffset) != sizeof gold) Fail("read");
    std::uint32_t value = gold[0] | gold[1] << 8 | gold[2] << 16 | std::uint32_t{gold[3]} << 24;
    ++value;
    for (int i = 0; i < 4; ++i) gold[i] = static_cast<unsigned char>(value >> (8 * i));
    if (::pwrite(fd, gold, sizeof gold, record + GoldOffset) != sizeof gold) Fail("write");
    if (::fdatasync(fd) != 0) Fail("sync");
    if (!LockRecord(fd, record, F_UNLCK)) Fail("unlock");
    ++updates;
  }
  std::printf("%ld\n", updates);
  return 0;
}
