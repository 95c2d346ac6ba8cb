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
#include <cstdlib>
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
  identity.Link = S_ISLNK(info.st_mode);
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

// More symbolic links than this in a row at a name is a loop (ELOOP).
constexpr int MostLinks = 8;

int OpenAt(int at, const std::string& path, int flags, mode_t created = 0) {
  for (;;) {
    const int fd = ::openat(at, path.c_str(), flags, created);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The link is the kernel's own (/proc/self/fd/0, which /dev/stdin leads
// to): its target is no path, and only the kernel can follow it. Nobody but
// the process's own user puts one there.
constexpr int KernelsLink = -1;

// A symbolic link at `path` (taken against `at`), followed one step: the
// folder that holds it opened (O_PATH) in `at`'s place, the link itself held
// while its owner is judged and its target read, so that the link judged is
// the one followed; `path` becomes the target. 0, EACCES for a link
// TrustedOwner does not take, KernelsLink, or the host's error. Something
// else put at the name meanwhile is simply looked at afresh.
int FollowOneLink(int& at, std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  const int dir = OpenAt(at, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  if (at != AT_FDCWD) ::close(at);
  at = dir;
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const int link = OpenAt(dir, path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return errno;
  struct stat linkInfo {};
  struct stat folderInfo {};
  int error = 0;
  if (::fstat(link, &linkInfo) != 0 || ::fstat(dir, &folderInfo) != 0) {
    error = errno;
  } else if (S_ISLNK(linkInfo.st_mode)) {
    if (!TrustedOwner(static_cast<std::uint32_t>(linkInfo.st_uid),
                      static_cast<std::uint32_t>(::geteuid()),
                      static_cast<std::uint32_t>(folderInfo.st_uid))) {
      error = EACCES;
    } else if (struct statfs system{};
               ::fstatfs(dir, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
      error = KernelsLink;
    } else {
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(link, "", target, sizeof target);
      if (length < 0) {
        error = errno;
      } else if (static_cast<std::size_t>(length) >= sizeof target) {
        error = ENAMETOOLONG;
      } else {
        path.assign(target, static_cast<std::size_t>(length));
      }
    }
  }
  ::close(link);
  return error;
}

// What opening a name with its links judged came to.
struct Walked {
  int Fd = -1;
  int Error = 0;
  // The file found, for an open that opens nothing (O_PATH).
  struct stat Found {};
  bool Made = false;
};

// Opens `name` with `flags`, never following a symbolic link at the last
// component unless FollowOneLink takes it. With O_PATH in `flags` the file
// found is told in Found. `createFlags`: when nothing is at the name, it is
// made with them (O_CREAT|O_EXCL: Made tells this open made it, and
// whatever came first is looked at again).
Walked OpenJudgingLinks(const char* name, int flags, int createFlags = 0, mode_t created = 0) {
  Walked walked;
  std::string path = name;
  int at = AT_FDCWD;
  for (int hop = 0;; ++hop) {
    int fd = OpenAt(at, path, flags | O_NOFOLLOW);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && (flags & O_PATH) != 0) {
      // O_PATH with O_NOFOLLOW opens a link itself.
      if (::fstat(fd, &walked.Found) != 0) {
        error = errno;
      } else if (S_ISLNK(walked.Found.st_mode)) {
        error = ELOOP;
      }
      if (error != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (error == ENOENT && createFlags != 0) {
      fd = OpenAt(at, path, createFlags | O_CREAT | O_EXCL | O_NOFOLLOW, created);
      error = fd < 0 ? errno : 0;
      if (error == 0) walked.Made = true;
      // Made meanwhile, or a link that leads nowhere: looked at again.
      if (error == EEXIST && hop < MostLinks) continue;
    }
    if (error == ELOOP && hop < MostLinks) error = FollowOneLink(at, path);
    if (error == KernelsLink) {
      // Judged already: followed by the kernel, the last one of the chain.
      fd = OpenAt(at, path, flags);
      error = fd < 0 ? errno : 0;
      if (fd >= 0 && (flags & O_PATH) != 0 && ::fstat(fd, &walked.Found) != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
      }
    }
    if (error == 0 && fd < 0) continue;
    if (at != AT_FDCWD) ::close(at);
    walked.Fd = error == 0 ? fd : -1;
    walked.Error = error;
    return walked;
  }
}

class PosixFileOps final : public FileOps {
 public:
  FileResult Open(const char* name, Access access) override {
    return OpenAs(name, OpenMode(access) | O_CLOEXEC);
  }

  FileResult OpenNamed(const char* name, Access access) override {
    return Judged(name, OpenMode(access) | O_CLOEXEC);
  }

  FileResult OpenPlaced(const char* name, Access access) override {
    const int mode = access == Access::ReadWrite ? O_RDWR : O_RDONLY;
    return Judged(name, mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }

  FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    bool made = false;
    return OpenJournalJudged(
        name, false, mode, [](const FileIdentity&) { return 0; }, made);
  }

  FileResult OpenJournalJudged(const char* name, bool toRead, std::uint32_t mode,
                               const FileJudge& judge, bool& made) override {
    made = false;
    const int use = (toRead ? O_RDONLY : O_RDWR | O_APPEND) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // The umask narrows the bits here; the journal widens them again once
    // made.
    const Walked walked = OpenJudgingLinks(name, O_PATH | O_CLOEXEC, toRead ? 0 : use,
                                           static_cast<mode_t>(mode & 0666));
    if (walked.Error != 0) return {-1, walked.Error};
    if (walked.Made) {
      made = true;
      return {walked.Fd, 0};
    }
    if (const int refused = judge(IdentityOf(walked.Found)); refused != 0) {
      ::close(walked.Fd);
      return {-1, refused};
    }
    // The very file judged, opened for use through the handle that holds it.
    const std::string held = "/proc/self/fd/" + std::to_string(walked.Fd);
    const FileResult opened = OpenAs(held.c_str(), use);
    ::close(walked.Fd);
    return opened;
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
    bool made = false;
    return OpenJournalJudged(
        name, true, 0, [](const FileIdentity&) { return 0; }, made);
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

  FileResult Truncate(int handle, std::int64_t length) override {
    for (;;) {
      if (::ftruncate(handle, static_cast<off_t>(length)) == 0) return {0, 0};
      if (errno != EINTR) return {-1, errno};
    }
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
    if (const int error = SetLock(handle, range); error != 0) return {-1, error};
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

  FileIdentity IdentifyLink(const char* name) override {
    struct stat info {};
    if (::lstat(name, &info) != 0) return Failed(errno);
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

  std::string UserNameOf(std::uint32_t user) override {
    if (std::optional<std::string> name = NameInPasswordFile(user)) return *std::move(name);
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
    // As `pwd -L`: the shell's path, when it still names this folder.
    const char* logical = std::getenv("PWD");
    if (logical != nullptr && PlainAbsolute(logical)) {
      struct stat named {};
      struct stat here {};
      if (::stat(logical, &named) == 0 && ::stat(".", &here) == 0 && named.st_dev == here.st_dev &&
          named.st_ino == here.st_ino) {
        return logical;
      }
    }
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

  bool IsSymbolicLink(const char* name) override {
    struct stat info {};
    return ::lstat(name, &info) == 0 && S_ISLNK(info.st_mode);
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

  // Locks of the open file, not of the process (F_OFD_SETLK): closing
  // another handle of the same file, which drops every classic lock the
  // process holds on it, leaves them; a game's classic locks and these
  // still keep each other out. A file system without them (EINVAL): the
  // classic ones, where Lock and Unlock alike fall back.
  static int SetLock(int handle, flock& range) {
    if (::fcntl(handle, F_OFD_SETLK, &range) == 0) return 0;
    if (errno != EINVAL) return errno;
    return ::fcntl(handle, F_SETLK, &range) == 0 ? 0 : errno;
  }

  static FileResult TryLock(int handle, flock range) {
    const int error = SetLock(handle, range);
    if (error == 0) return {0, 0};
    // Either number means another program holds the range.
    if (error == EAGAIN || error == EACCES) return {-1, EAGAIN};
    return {-1, error};
  }

  static int OpenMode(Access access) {
    // Never O_CREAT: the editor works on the game's file and must not make
    // one. Non-blocking changes nothing for a file or a disk; a FIFO is
    // opened at once, for Seekable to refuse.
    if (access == Access::ReadOnly) return O_RDONLY;
    if (access == Access::ReadRecords) return O_RDONLY | O_NONBLOCK;
    return O_RDWR;
  }

  static FileResult Judged(const char* name, int flags) {
    const Walked walked = OpenJudgingLinks(name, flags);
    if (walked.Error == ENXIO && IsSocket(name)) return {-1, ESPIPE};
    if (walked.Error != 0) return {-1, walked.Error};
    return {walked.Fd, 0};
  }

  // An absolute path without "." or ".." components, as `pwd -L` takes $PWD.
  static bool PlainAbsolute(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t next = std::min(path.find('/', at + 1), path.size());
      const std::string_view part = path.substr(at + 1, next - at - 1);
      if (part == "." || part == "..") return false;
      at = next;
    }
    return true;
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

bool FileOps::IsSymbolicLink(const char*) { return false; }

FileResult FileOps::OpenPlaced(const char* name, Access access) { return Open(name, access); }

FileResult FileOps::OpenNamed(const char* name, Access access) { return Open(name, access); }

FileResult FileOps::OpenJournalJudged(const char* name, bool toRead, std::uint32_t mode,
                                      const FileJudge& judge, bool& made) {
  made = false;
  const FileResult opened = toRead ? OpenJournalToRead(name) : OpenJournal(name, mode);
  if (opened.Error != 0) return opened;
  const int fd = static_cast<int>(opened.Value);
  const FileIdentity found = IdentifyLocal(fd);
  int refused = found.Error != 0 ? found.Error : 0;
  if (refused == 0 && !toRead && found.Length == 0 && found.Owner == RunningUser()) {
    made = true;
  } else if (refused == 0) {
    refused = judge(found);
  }
  if (refused == 0) return opened;
  Close(fd);
  return {-1, refused};
}

FileIdentity FileOps::IdentifyLink(const char* name) { return IdentifyName(name); }

std::string FileOps::UserNameOf(std::uint32_t user) { return std::to_string(user); }

bool TrustedOwner(std::uint32_t owner, std::uint32_t runningUser, std::uint32_t other) {
  return owner == runningUser || owner == 0 || owner == other;
}

bool TrustedFile(const FileIdentity& file, std::uint32_t runningUser, std::uint32_t other) {
  return file.Regular && file.Links == 1 && TrustedOwner(file.Owner, runningUser, other);
}

std::string FileRefusal(FileOps& ops, const FileIdentity& file, std::uint32_t other) {
  if (!file.Regular) return "not a regular file (a FIFO, a device, a socket or a folder)";
  if (file.Links != 1) return "a file of " + std::to_string(file.Links) + " names; not taken";
  if (!TrustedOwner(file.Owner, ops.RunningUser(), other)) {
    return "a file of user " + ops.UserNameOf(file.Owner) + "; not taken";
  }
  return {};
}

std::string LinkRefusal(FileOps& ops, const char* name) {
  const FileIdentity link = ops.IdentifyLink(name);
  if (link.Error != 0 || !link.Link) return {};
  return "a symbolic link of user " + ops.UserNameOf(link.Owner) + "; not followed";
}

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

FileResult FileOps::Truncate(int, std::int64_t) { return {-1, ENOSYS}; }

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
