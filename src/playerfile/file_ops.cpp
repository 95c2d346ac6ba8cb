#include "playerfile/file_ops.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

namespace playerfile {

namespace {

constexpr int LongestLockPause = 20;

// What the watch on the file itself reports: its bytes written or cut, and
// what may mean its name leads elsewhere now (a link count or the mode
// changed, the file moved or deleted).
constexpr std::uint32_t FileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// What the watch on the folder reports: the name made, put in place,
// taken away; the folder itself moved or deleted. Never IN_MODIFY: the
// file's own watch has that, and our own writes must raise one event only.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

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
  identity.Links = static_cast<std::uint64_t>(info.st_nlink);
  identity.Regular = S_ISREG(info.st_mode);
  return identity;
}

// The folder part of a name ("." for a bare name) and the name within it.
std::string FolderOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(name.substr(0, slash));
}

std::string BaseNameOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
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

  FileIdentity IdentifyName(const char* name) override {
    struct stat info {};
    if (::stat(name, &info) != 0) return Failed(errno);
    return IdentityOf(info);
  }

  FileResult ForgetCached(int handle, std::int64_t offset, std::size_t count) override {
    // Clean pages only: everything written here was synced before.
    const int error = ::posix_fadvise(handle, static_cast<off_t>(offset), static_cast<off_t>(count),
                                      POSIX_FADV_DONTNEED);
    return {error == 0 ? 0 : -1, error};
  }

  std::uint32_t RunningUser() override { return static_cast<std::uint32_t>(::geteuid()); }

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

  FileWatch OpenWatch(const char* name) override {
    FileWatch watch;
    // Out of handles or of watches, or no notification at all: no watch.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return {};
    watch.Fd = fd;
    watch.BaseName = BaseNameOf(name);
    watch.FileId = ::inotify_add_watch(fd, name, FileEvents);
    watch.FolderId = ::inotify_add_watch(fd, FolderOf(name).c_str(), FolderEvents);
    if (watch.FileId < 0 || watch.FolderId < 0) {
      ::close(fd);
      return {};
    }
    return watch;
  }

  bool RenewWatch(FileWatch& watch, const char* name) override {
    if (watch.Fd < 0) return false;
    if (watch.FileId >= 0) ::inotify_rm_watch(watch.Fd, watch.FileId);
    watch.FileId = ::inotify_add_watch(watch.Fd, name, FileEvents);
    // The same folder gives the same watch back; another one a new watch,
    // the old one's ended.
    const int folder = ::inotify_add_watch(watch.Fd, FolderOf(name).c_str(), FolderEvents);
    if (folder >= 0 && folder != watch.FolderId) {
      if (watch.FolderId >= 0) ::inotify_rm_watch(watch.Fd, watch.FolderId);
      watch.FolderId = folder;
    }
    return watch.FileId >= 0 && folder >= 0;
  }

  WatchNews ReadWatch(const FileWatch& watch) override {
    WatchNews news;
    if (watch.Fd < 0) return news;
    // Room for many events with the longest name, so one read takes all
    // that a pass's own write and a writer beside it raise.
    alignas(inotify_event) char buffer[8192];
    constexpr std::size_t Longest = sizeof(inotify_event) + NAME_MAX + 1;
    for (;;) {
      const ssize_t n = ::read(watch.Fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) news.Error = errno;
        return news;
      }
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const std::string_view named =
            event.len == 0 ? std::string_view()
                           : std::string_view(buffer + at + sizeof event,
                                              ::strnlen(buffer + at + sizeof event, event.len));
        Note(watch, event, named, news);
        at += sizeof event + event.len;
      }
      // A full buffer may have left events behind.
      if (static_cast<std::size_t>(n) + Longest <= sizeof buffer) return news;
    }
  }

  void CloseWatch(FileWatch& watch) override {
    if (watch.Fd >= 0) ::close(watch.Fd);
    watch = FileWatch{};
  }

 private:
  static FileResult OpenAs(const char* name, int mode) {
    for (;;) {
      const int fd = ::open(name, mode);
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

  static void Note(const FileWatch& watch, const inotify_event& event, std::string_view named,
                   WatchNews& news) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: anything may have happened.
      news.Content = news.Name = true;
    } else if (event.wd == watch.FileId) {
      if ((event.mask & IN_MODIFY) != 0) news.Content = true;
      if ((event.mask & (IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0) {
        news.Name = true;
      }
    } else if (event.wd == watch.FolderId) {
      // The folder itself gone or moved, or our name made, replaced or
      // taken away; other names in the folder do not matter.
      const bool self = (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0;
      if (self || named == watch.BaseName) news.Content = news.Name = true;
    }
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

FileWatch FileOps::OpenWatch(const char*) { return {}; }

bool FileOps::RenewWatch(FileWatch&, const char*) { return false; }

WatchNews FileOps::ReadWatch(const FileWatch&) { return {}; }

void FileOps::CloseWatch(FileWatch& watch) { watch = FileWatch{}; }

FileResult FileOps::OpenPlaced(const char* name, Access access) { return Open(name, access); }

FileResult FileOps::ForgetCached(int, std::int64_t, std::size_t) { return {}; }

std::uint32_t FileOps::RunningUser() { return 0; }

std::string FileOps::WorkingFolder() { return {}; }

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
