// gluster_freshness [--trials N]
//
// Which reads of a record are fresh on one machine after another machine
// wrote it, on a GlusterFS volume of this machine mounted twice (A and B,
// each a client of its own with its own caches; support/gluster_volume.h).
// For each setting of the volume and the mount, N times: B reads the
// record (its caches now hold it), A locks it, writes new bytes, syncs and
// lets go, as a game node does; then B locks it and reads it, plainly,
// after dropping its cached pages (POSIX_FADV_DONTNEED) and through a
// handle opened with O_DIRECT; and the same with A and B swapped round, a
// node's read after the editor's write. Prints, per setting and read, how
// many of the N reads gave the new bytes, and whether a lock held through
// one mount is refused through the other. Needs root and FUSE; judges
// nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/gluster_volume.h"

namespace {

using testsupport::GlusterSetting;
using testsupport::GlusterVolume;

constexpr off_t RecordSize = 95;
constexpr int Records = 64;
// O_DIRECT wants its buffer, offset and count aligned to the block.
constexpr std::size_t Block = 4096;

bool LockRecord(int fd, int index, short type, int command) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = index * RecordSize;
  lock.l_len = RecordSize;
  return ::fcntl(fd, command, &lock) == 0;
}

enum class ReadKind { Plain, Dropped, Direct };
constexpr const char* KindNames[] = {"plain read", "POSIX_FADV_DONTNEED, read", "O_DIRECT read",
                                     "O_DIRECT set by fcntl, read"};

// The record's first byte read as `kind` says, or -1.
int ReadFirstByte(int fd, int directFd, int index, ReadKind kind) {
  const off_t at = index * RecordSize;
  if (kind == ReadKind::Direct) {
    void* block = nullptr;
    if (::posix_memalign(&block, Block, 2 * Block) != 0) return -1;
    const off_t start = at / static_cast<off_t>(Block) * static_cast<off_t>(Block);
    const ssize_t n = ::pread(directFd, block, 2 * Block, start);
    const int byte = n > at - start ? static_cast<std::uint8_t*>(block)[at - start] : -1;
    std::free(block);
    return byte;
  }
  // The whole file's pages: the host drops only pages wholly inside the
  // range given.
  if (kind == ReadKind::Dropped) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::uint8_t record[RecordSize];
  return ::pread(fd, record, RecordSize, at) == RecordSize ? record[0] : -1;
}

struct Side {
  int Fd = -1;
  int DirectFd = -1;
};

Side OpenSide(const std::string& path) {
  return {::open(path.c_str(), O_RDWR | O_CLOEXEC),
          ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC)};
}

// Fresh reads out of `trials`, the reader on `reader` after the writer's
// write on `writer`.
int FreshReads(Side writer, Side reader, ReadKind kind, bool sync, int trials, int& value) {
  int fresh = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const int index = trial % Records;
    std::uint8_t record[RecordSize];
    // The reader's caches hold the record as it is.
    if (::pread(reader.Fd, record, RecordSize, index * RecordSize) != RecordSize) return -1;
    value = (value + 1) % 250 + 1;
    std::memset(record, value, sizeof record);
    LockRecord(writer.Fd, index, F_WRLCK, F_SETLKW);
    if (::pwrite(writer.Fd, record, RecordSize, index * RecordSize) != RecordSize) return -1;
    if (sync) ::fdatasync(writer.Fd);
    LockRecord(writer.Fd, index, F_UNLCK, F_SETLK);
    LockRecord(reader.Fd, index, F_WRLCK, F_SETLKW);
    if (ReadFirstByte(reader.Fd, reader.DirectFd, index, kind) == value) ++fresh;
    LockRecord(reader.Fd, index, F_UNLCK, F_SETLK);
  }
  return fresh;
}

// Lengths told right on B out of `trials`, after A added a record at the
// end under its lock (unsynced, as a game adding a miner may), B's fstat
// under a lock on the end.
int FreshLengths(Side writer, Side reader, int trials) {
  int fresh = 0;
  for (int trial = 0; trial < trials; ++trial) {
    struct stat before {};
    if (::fstat(reader.Fd, &before) != 0) return -1;
    const int index = static_cast<int>(before.st_size / RecordSize);
    std::uint8_t record[RecordSize] = {};
    LockRecord(writer.Fd, index, F_WRLCK, F_SETLKW);
    if (::pwrite(writer.Fd, record, RecordSize, index * RecordSize) != RecordSize) return -1;
    LockRecord(writer.Fd, index, F_UNLCK, F_SETLK);
    LockRecord(reader.Fd, index, F_WRLCK, F_SETLKW);
    struct stat after {};
    if (::fstat(reader.Fd, &after) == 0 && after.st_size == (index + 1) * RecordSize) ++fresh;
    LockRecord(reader.Fd, index, F_UNLCK, F_SETLK);
  }
  return fresh;
}

// Names told right on B out of `trials`: A puts another file in the
// name's place (written, then renamed over it, as a backup is restored),
// and B looks the name up (stat) right after.
int FreshNames(const std::string& onA, const std::string& onB, int trials) {
  int fresh = 0;
  const std::string spare = onA + ".new";
  for (int trial = 0; trial < trials; ++trial) {
    struct stat before {};
    if (::stat(onB.c_str(), &before) != 0) return -1;
    const int fd = ::open(spare.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::close(fd);
    struct stat placed {};
    if (::stat(spare.c_str(), &placed) != 0 || ::rename(spare.c_str(), onA.c_str()) != 0) return -1;
    struct stat after {};
    if (::stat(onB.c_str(), &after) == 0 && after.st_ino == placed.st_ino) ++fresh;
  }
  return fresh;
}

struct Named {
  const char* Name;
  GlusterSetting Setting;
};

std::vector<testsupport::VolumeOption> CachesOff() {
  return {{"performance.quick-read", "off"},    {"performance.io-cache", "off"},
          {"performance.read-ahead", "off"},    {"performance.write-behind", "off"},
          {"performance.stat-prefetch", "off"}, {"performance.open-behind", "off"},
          {"performance.readdir-ahead", "off"}, {"performance.nl-cache", "off"}};
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) trials = std::atoi(argv[++i]);
  }
  const std::vector<Named> settings = {
      {"defaults", {}},
      {"mount -o direct-io-mode=enable", {{}, "direct-io-mode=enable"}},
      {"volume: client caches off", {CachesOff(), ""}},
      {"volume: performance.quick-read off", {{{"performance.quick-read", "off"}}, ""}},
      {"volume: client caches off; mount -o direct-io-mode=enable",
       {CachesOff(), "direct-io-mode=enable"}},
      {"volume: performance.io-cache off; mount -o direct-io-mode=enable",
       {{{"performance.io-cache", "off"}}, "direct-io-mode=enable"}},
      {"volume: performance.quick-read off; mount -o direct-io-mode=enable",
       {{{"performance.quick-read", "off"}}, "direct-io-mode=enable"}},
      {"volume: io-cache, quick-read off; mount -o direct-io-mode=enable",
       {{{"performance.io-cache", "off"}, {"performance.quick-read", "off"}},
        "direct-io-mode=enable"}},
      {"volume: performance.strict-o-direct on", {{{"performance.strict-o-direct", "on"}}, ""}},
      {"volume: quick-read off; mount -o direct-io-mode=enable,attribute-timeout=0",
       {{{"performance.quick-read", "off"}}, "direct-io-mode=enable,attribute-timeout=0"}},
      {"volume: quick-read, stat-prefetch off; mount -o direct-io-mode=enable",
       {{{"performance.quick-read", "off"}, {"performance.stat-prefetch", "off"}},
        "direct-io-mode=enable"}},
      {"the documented setting: volume: quick-read, stat-prefetch off; "
       "mount -o direct-io-mode=enable,attribute-timeout=0",
       testsupport::DocumentedGlusterSetting()},
  };
  GlusterVolume volume;
  if (!volume.Unavailable().empty()) {
    std::fprintf(stderr, "gluster_freshness: %s\n", volume.Unavailable().c_str());
    return 1;
  }
  std::printf(
      "%d trials each; a record written, synced and let go under its lock through one\n"
      "mount, then locked and read through the other: the reads that gave the new bytes\n\n",
      trials);
  for (const Named& named : settings) {
    if (!volume.Configure(named.Setting)) {
      std::printf("%s: %s\n", named.Name, volume.Unavailable().c_str());
      continue;
    }
    const std::string file = "PLAYER.DAT";
    {
      const int fd = ::open((volume.A() / "name.dat").c_str(), O_RDWR | O_CREAT, 0644);
      ::close(fd);
    }
    {
      const std::vector<std::uint8_t> zero(Records * RecordSize, 0);
      const int fd = ::open((volume.A() / file).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      if (::write(fd, zero.data(), zero.size()) != static_cast<ssize_t>(zero.size()) ||
          ::fsync(fd) != 0) {
        std::perror("gluster_freshness: the file on mount A");
        return 1;
      }
      ::close(fd);
    }
    Side a = OpenSide(volume.A() / file);
    Side b = OpenSide(volume.B() / file);
    LockRecord(a.Fd, 0, F_WRLCK, F_SETLK);
    const bool refused = !LockRecord(b.Fd, 0, F_WRLCK, F_SETLK);
    LockRecord(a.Fd, 0, F_UNLCK, F_SETLK);
    std::printf("%s (a lock held on A is %s on B)\n", named.Name,
                refused ? "refused" : "NOT refused");
    int value = 0;
    for (const bool sync : {true, false}) {
      std::printf("  after a write %s\n", sync ? "synced (fdatasync) before the unlock"
                                               : "not synced (lock, write, unlock)");
      for (const ReadKind kind : {ReadKind::Plain, ReadKind::Dropped, ReadKind::Direct}) {
        const int onB = FreshReads(a, b, kind, sync, trials, value);
        const int onA = FreshReads(b, a, kind, sync, trials, value);
        std::printf("    %-29s fresh on B after A's write: %3d/%d   on A after B's: %3d/%d\n",
                    KindNames[static_cast<int>(kind)], onB, trials, onA, trials);
      }
    }
    std::printf("  the length (fstat) after a record added on A: right on B %d/%d\n",
                FreshLengths(a, b, trials), trials);
    std::printf("  the name (stat) after a file put in its place on A: right on B %d/%d\n",
                FreshNames(volume.A() / "name.dat", volume.B() / "name.dat", trials), trials);
    for (const Side side : {a, b}) {
      ::close(side.Fd);
      ::close(side.DirectFd);
    }
    volume.Clear();
  }
  return 0;
}
