// A game's node playing the miners' turns one after another, as fast as it
// can: lock a miner's record (waiting for it), add one to its gold as read
// under the lock, write it, sync, let go; then the next miner, from FIRST
// on through the PLAYERS of the file and round again. Each lock is held for
// about one sync, and at every moment the node holds one record.
//
//   short_lock_writer FILE PLAYERS FIRST [PAUSE-MS [whole]]
//
// With PAUSE-MS, it pauses that long between turns, as a node waiting for
// its players does; with "whole", each turn reads the whole record under
// the lock and writes it whole back, as a game that keeps its miners as
// records does, so that a stale read undoes every field, not only gold.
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
#include <ctime>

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
  if (argc < 4 || argc > 6) {
    std::fputs("usage: short_lock_writer FILE PLAYERS FIRST [PAUSE-MS [whole]]\n", stderr);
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
  const long pause = argc > 4 ? std::atol(argv[4]) : 0;
  const bool whole = argc > 5 && std::strcmp(argv[5], "whole") == 0;
  // The bytes read and written: the record's gold, or the whole record.
  const off_t from = whole ? 0 : GoldOffset;
  const std::size_t size = whole ? RecordSize : 4;
  unsigned char bytes[RecordSize];
  unsigned char* const gold = bytes + GoldOffset - from;
  long updates = 0;
  for (; stopAsked == 0; player = (player + 1) % players) {
    const off_t record = static_cast<off_t>(player) * RecordSize;
    if (!LockRecord(fd, record, F_WRLCK)) Fail("lock");
    if (::pread(fd, bytes, size, record + from) != static_cast<ssize_t>(size)) Fail("read");
    std::uint32_t value = gold[0] | gold[1] << 8 | gold[2] << 16 | std::uint32_t{gold[3]} << 24;
    ++value;
    for (int i = 0; i < 4; ++i) gold[i] = static_cast<unsigned char>(value >> (8 * i));
    if (::pwrite(fd, bytes, size, record + from) != static_cast<ssize_t>(size)) Fail("write");
    if (::fdatasync(fd) != 0) Fail("sync");
    if (!LockRecord(fd, record, F_UNLCK)) Fail("unlock");
    ++updates;
    if (pause > 0 && stopAsked == 0) {
      const timespec wait{pause / 1000, pause % 1000 * 1000000};
      ::nanosleep(&wait, nullptr);
    }
  }
  std::printf("%ld\n", updates);
  return 0;
}
