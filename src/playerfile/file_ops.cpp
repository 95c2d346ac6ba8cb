#include "playerfile/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

namespace playerfile {

namespace {

// The whole of a small file the system keeps (at most `limit` bytes), or
// nothing when it cannot be read.
std::optional<std::string> SmallSystemFile(const char* path, std::size_t limit) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char piece[16384];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    text.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The user the login session began as; none outside a login session.
std::optional<uid_t> SessionUser() {
  const std::optional<std::string> text = SmallSystemFile("/proc/self/loginuid", 32);
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t user = 0;
  for (const char c : *text) {
    if (c == '\n') break;
    if (c < '0' || c > '9') return std::nullopt;
    user = user * 10 + static_cast<std::uint64_t>(c - '0');
    if (user > 0xFFFFFFFFu) return std::nullopt;
  }
  // The kernel's "never logged in".
  if (user == 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uid_t>(user);
}

// The name of `user` in /etc/passwd (name:password:uid:...), the first
// line that gives it.
std::optional<std::string> NameInPasswordFile(uid_t user) {
  const std::optional<std::string> text = SmallSystemFile("/etc/passwd", 16u << 20);
  if (!text) return std::nullopt;
  const std::string number = std::to_string(user);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t first = line.find(':');
    if (first == 0 || first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::size_t third = line.find(':', second + 1);
    if (third == std::string_view::npos) continue;
    if (line.substr(second + 1, third - second - 1) == number) {
      return std::string(line.substr(0, first));
    }
  }
  return std::nullopt;
}

constexpr int LongestLockPause = 20;

// The file systems whose other clients write unseen by this machine's
// change notification, and past its page cache (from linux/magic.h, where it
// has them; the others as statfs(2) gives them).
constexpr unsigned long LustreMagic = 0x0BD00BD0UL;
constexpr unsigned long GpfsMagic = 0x47504653UL;
constexpr unsigned long Gfs2Magic = 0x01161970UL;

bool IsNetworked(unsigned long type) {
  switch (type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case V9FS_MAGIC:
    // Every FUSE mount: sshfs, GlusterFS, and bindfs over a folder that
    // others write directly.
    case FUSE_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case LustreMagic:
    case GpfsMagic:
    case Gfs2Magic:
      return true;
    default:
      return false;
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.Device = static_cast<std::uint64_t>(info.st_dev);
  identity.Inode = static_cast<std::uint64_t>(info.st_ino);
  identity.Length = static_cast<std::int64_t>(info.st_size);
  identity.Owner = static_cast<std::uint32_t>(info.st_uid);
  identity.Group = static_cast<std::uint32_t>(info.st_gid);
  identity.Links = static_cast<std::uint64_t>(info.st_nlink);
  identity.Regular = S_ISREG(info.st_mode);
  identity.Mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  return identity;
}

timespec SpanOf(std::chrono::nanoseconds span) {
  const std::chrono::seconds whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<std::time_t>(whole.count()), static_cast<long>((span - whole).count())};
}

flock RangeOf(short type, std::int64_t offset, std::size_t count) {
  flock range{};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(count);
  return range;
}

// Open gives ENXIO for a socket as for a device with no driver behind it;
// only the second is a fault of the device.
bool IsSocket(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 && S_ISSOCK(info.st_mode);
}

class PosixFileOps final : public FileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    // Never O_CREAT: the editor works on the game's file and must not make one.
    int mode = O_RDWR;
    if (access == Access::ReadOnly) mode = O_RDONLY;
    // Non-blocking changes nothing for a file or a disk; a FIFO is opened at
    // once, for Seekable to refuse.
    if (access == Access::ReadRecords) mode = O_RDONLY | O_NONBLOCK;
    return OpenAs(name, mode | O_CLOEXEC);
  }

  FileResult OpenPlaced(const char* name, Access access) override {
    const int mode = access == Access::ReadWrite ? O_RDWR : O_RDONLY;
    return OpenAs(name, mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  }

  FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    // The umask narrows it here; the journal widens it again once made.
    return OpenAs(name,
                  O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                  static_cast<mode_t>(mode & 0666));
  }

  FileResult SetGroup(int handle, std::uint32_t group) override {
    if (::fchown(handle, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
      return {-1, errno};
    }
    return {0, 0};
  }

  FileResult SetMode(int handle, std::uint32_t mode) override {
    if (::fchmod(handle, static_cast<mode_t>(mode & 07777)) != 0) return {-1, errno};
    return {0, 0};
  }

  FileResult OpenJournalToRead(const char* name) override {
    return OpenAs(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  }

  FileResult Seekable(int handle) override {
    if (::lseek(handle, 0, SEEK_CUR) < 0) return {-1, errno};
    return {0, 0};
  }

  FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = ::read(handle, buffer, count);
      if (n >= 0) return {n, 0};
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A standard input inherited non-blocking: wait for its bytes, as a
        // blocking one would.
        pollfd readable{handle, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return {-1, errno};
        continue;
      }
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    for (;;) {
      const ssize_t n = ::pread(handle, buffer, count, static_cast<off_t>(offset));
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    for (;;) {
      const ssize_t n = ::pwrite(handle, data, count, static_cast<off_t>(offset));
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult Length(int handle) override {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return {-1, errno};
    return {static_cast<std::int64_t>(info.st_size), 0};
  }

  FileResult Sync(int handle) override {
    // A failed sync is never tried again: after an I/O error the host may
    // already have dropped the data, and a second sync would report success.
    for (;;) {
      if (::fdatasync(handle) == 0) return {0, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

  FileResult SyncFolderOf(const char* name) override {
    const std::string_view path(name);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string(".")
                               : slash == 0                    ? std::string("/")
                                                               : std::string(path.substr(0, slash));
    const FileResult opened = OpenAs(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened.Error != 0) return opened;
    const int fd = static_cast<int>(opened.Value);
    FileResult synced{0, 0};
    for (;;) {
      if (::fsync(fd) == 0) break;
      if (errno != EINTR) {
        synced = {-1, errno};
        break;
      }
    }
    ::close(fd);
    return synced;
  }

  // Never the blocking form of the call: a program that never lets go would
  // hold the caller for ever, and a signal could not cut it short without a
  // timer of its own.
  FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    return TryLock(handle, RangeOf(F_WRLCK, offset, count));
  }

  FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    return TryLock(handle, RangeOf(F_RDLCK, offset, count));
  }

  FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    flock range = RangeOf(F_UNLCK, offset, count);
    if (::fcntl(handle, F_SETLK, &range) != 0) return {-1, errno};
    return {0, 0};
  }

  FileIdentity Identify(int handle) override {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return Failed(errno);
    FileIdentity identity = IdentityOf(info);
    struct statfs system {};
    if (::fstatfs(handle, &system) == 0) {
      identity.Networked = IsNetworked(static_cast<unsigned long>(system.f_type));
    }
    return identity;
  }

  FileIdentity IdentifyLocal(int handle) override {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return Failed(errno);
    return IdentityOf(info);
  }

  FileIdentity IdentifyName(const char* name) override {
    struct stat info {};
    if (::stat(name, &info) != 0) return Failed(errno);
    return IdentityOf(info);
  }

  FileResult ForgetCached(int handle, std::int64_t offset, std::size_t count) override {
    // Clean pages only: everything written here was synced before. The host
    // drops only pages wholly inside the range, and a record lies inside
    // one: the range is widened to the pages it touches.
    const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    const std::int64_t first = offset / page * page;
    const std::int64_t end = (offset + static_cast<std::int64_t>(count) + page - 1) / page * page;
    const int error = ::posix_fadvise(handle, static_cast<off_t>(first),
                                      static_cast<off_t>(end - first), POSIX_FADV_DONTNEED);
    return {error == 0 ? 0 : -1, error};
  }

  std::uint32_t RunningUser() override { return static_cast<std::uint32_t>(::geteuid()); }

  std::string UserName() override {
    // The login session's user first: the kernel keeps it across su and
    // sudo, so the operator who logged in is named, not root.
    const uid_t user = SessionUser().value_or(::getuid());
    if (std::optional<std::string> name = NameInPasswordFile(user)) return *std::move(name);
    // Accounts the password file does not hold (a directory service): the
    // system's lookup, whose modules cost the program memory, only then.
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> room{};
    if (::getpwuid_r(user, &entry, room.data(), room.size(), &found) == 0 && found != nullptr) {
      return found->pw_name;
    }
    return std::to_string(user);
  }

  std::optional<std::string> SystemText(const char* path, std::size_t limit) override {
    return SmallSystemFile(path, limit);
  }

  std::vector<std::string> SystemFolder(const char* path) override {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
  }

  std::string WorkingFolder() override {
    // PATH_MAX is enough for any path getcwd gives without growing.
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr) return {};
    return path;
  }

  FileResult Close(int handle) override {
    // On Linux the handle is gone even when close reports EINTR; closing
    // again could hit a handle opened meanwhile, so EINTR counts as done.
    if (::close(handle) != 0 && errno != EINTR) return {-1, errno};
    return {0, 0};
  }

  FileResult WatchStart() override {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  }

  FileResult WatchAdd(int watcher, const char* path, std::uint32_t events) override {
    const int watch = ::inotify_add_watch(watcher, path, events);
    if (watch < 0) return {-1, errno};
    return {watch, 0};
  }

  FileResult WatchRemove(int watcher, int watch) override {
    if (::inotify_rm_watch(watcher, watch) != 0) return {-1, errno};
    return {0, 0};
  }

  FileResult WatchRead(int watcher, std::uint8_t* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = ::read(watcher, buffer, count);
      if (n >= 0) return {n, 0};
      if (errno != EINTR) return {-1, errno};
    }
  }

 private:
  static FileResult OpenAs(const char* name, int mode, mode_t created = 0) {
    for (;;) {
      const int fd = ::open(name, mode, created);
      if (fd >= 0) return {fd, 0};
      if (errno == ENXIO && IsSocket(name)) return {-1, ESPIPE};
      if (errno != EINTR) return {-1, errno};
    }
  }

  static FileResult TryLock(int handle, flock range) {
    if (::fcntl(handle, F_SETLK, &range) == 0) return {0, 0};
    // Either number means another program holds the range.
    if (errno == EAGAIN || errno == EACCES) return {-1, EAGAIN};
    return {-1, errno};
  }

  static FileIdentity Failed(int error) {
    FileIdentity identity;
    identity.Error = error;
    return identity;
  }
};

class Sleeping final : public LockWait {
 public:
  void Pause(int attempt) override {
    timespec left = SpanOf(std::chrono::milliseconds(LockPauseMilliseconds(attempt)));
    // A signal cuts the sleep short: sleep on for the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  void Over() override {}
};

}  // namespace

namespace {

template <typename Piece>
Transfer TransferFully(std::size_t count, Piece piece) {
  std::size_t done = 0;
  while (done < count) {
    const FileResult moved = piece(done);
    if (moved.Error != 0) return {done, moved.Error};
    // Nothing moved: the end of the file, or a host that would make us
    // loop for ever.
    if (moved.Value == 0) break;
    done += static_cast<std::size_t>(moved.Value);
  }
  return {done, 0};
}

}  // namespace

Transfer ReadFully(FileOps& ops, int handle, std::uint8_t* buffer, std::size_t count,
                   std::int64_t offset) {
  return TransferFully(count, [&](std::size_t done) {
    return ops.ReadAt(handle, buffer + done, count - done,
                      offset + static_cast<std::int64_t>(done));
  });
}

Transfer WriteFully(FileOps& ops, int handle, const std::uint8_t* data, std::size_t count,
                    std::int64_t offset) {
  return TransferFully(count, [&](std::size_t done) {
    return ops.WriteAt(handle, data + done, count - done, offset + static_cast<std::int64_t>(done));
  });
}

int SyncError(const FileResult& synced) { return synced.Error == EINVAL ? 0 : synced.Error; }

int LockPauseMilliseconds(int attempt) {
  return attempt >= 5 ? LongestLockPause : std::min(1 << attempt, LongestLockPause);
}

FileResult FileOps::WatchStart() { return {-1, ENOSYS}; }

FileResult FileOps::WatchAdd(int, const char*, std::uint32_t) { return {-1, ENOSYS}; }

FileResult FileOps::WatchRemove(int, int) { return {-1, ENOSYS}; }

FileResult FileOps::WatchRead(int, std::uint8_t*, std::size_t) { return {-1, EAGAIN}; }

FileResult FileOps::OpenPlaced(const char* name, Access access) { return Open(name, access); }

FileResult FileOps::ForgetCached(int, std::int64_t, std::size_t) { return {}; }

std::uint32_t FileOps::RunningUser() { return 0; }

std::string FileOps::WorkingFolder() { return {}; }

std::optional<std::string> FileOps::SystemText(const char*, std::size_t) { return std::nullopt; }

std::vector<std::string> FileOps::SystemFolder(const char*) { return {}; }

FileResult FileOps::SetGroup(int, std::uint32_t) { return {0, 0}; }

FileResult FileOps::SetMode(int, std::uint32_t) { return {0, 0}; }

FileResult FileOps::OpenJournal(const char*, std::uint32_t) { return {-1, ENOSYS}; }
FileResult FileOps::OpenJournalToRead(const char*) { return {-1, ENOSYS}; }

FileResult FileOps::SyncFolderOf(const char*) { return {}; }

std::string FileOps::UserName() { return {}; }

FileIdentity FileOps::IdentifyLocal(int handle) { return Identify(handle); }

LockWait& SleepingLockWait() {
  // Stateless: the pause comes from the attempt.
  static Sleeping wait;
  return wait;
}

FileOps& HostFileOps() {
  // Stateless: one shared instance serves every player file.
  static PosixFileOps ops;
  return ops;
}

}  // namespace playerfile
