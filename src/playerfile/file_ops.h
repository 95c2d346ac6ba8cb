#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playerfile {

// The outcome of one host file call: Value (a handle, a byte count or a
// length) when Error is 0, otherwise the host's error number.
struct FileResult {
  std::int64_t Value = 0;
  int Error = 0;
};

// Which file a handle or a name leads to (its device and inode), and its
// length; Error is the host's error number when it cannot be told.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Length = 0;
  // The file lies on a network file system (NFS, SMB, a FUSE mount, a
  // cluster file system): another machine's writes raise no change
  // notification here, and this machine's cache may hold bytes the server
  // no longer has. Told for a handle only.
  bool Networked = false;
  int Error = 0;
  // The file's owner, its number of names (hard links), and whether it is a
  // plain file (not a device, a FIFO, a socket or a folder).
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint64_t Links = 1;
  bool Regular = true;
  // A symbolic link itself (IdentifyLink), not the file it leads to.
  bool Link = false;
  // The permission bits (read, write, run for the owner, the group and
  // others).
  std::uint32_t Mode = 0644;

  bool SameFile(const FileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
};

// How a file is opened.
enum class Access {
  // For the editor and the scripted edits, which write records back.
  ReadWrite,
  // Only to be read, as a read-only file allows: front to back (a listing),
  // which a FIFO allows too, once something writes to it.
  ReadOnly,
  // Only to be read, at the records' places (a dry run): a FIFO, which has
  // none, is not waited on to be opened.
  ReadRecords,
};

// The handful of file-system calls the player file makes. The real one is
// HostFileOps(); tests put their own in its place to make a call fail.
// Each call is made once: an interrupted call is restarted inside, but a
// failure is never retried.
class FileOps {
 public:
  virtual ~FileOps() = default;

  // Opens an existing file, never creating it; the handle is not inherited
  // by programs started later. A socket, which has no contents to open,
  // gives ESPIPE, as a file that cannot be sought does below.
  virtual FileResult Open(const char* name, Access access) = 0;
  // The opens by name below follow a symbolic link at the name's last
  // component only when TrustedOwner takes the link's owner, against the
  // owner of the folder that holds it (a link of another's is refused as
  // EACCES, a chain of more than 8 as ELOOP); the link judged is the one
  // followed, held while it is read.
  //
  // Opens an existing file the operator named, as Open does. Tests: Open.
  virtual FileResult OpenNamed(const char* name, Access access);
  // Opens an existing file as a careful tool opens a name another user may
  // have put in place: a FIFO is not waited on, and a terminal does not
  // become the controlling one. Whether the file is fit to be used is the
  // caller's to tell, from Identify. Tests without links: as Open.
  virtual FileResult OpenPlaced(const char* name, Access access);
  // Opens a journal to be read and appended to, creating it with the
  // permission bits `mode` when there is none: a FIFO is not waited on, a
  // terminal does not become the controlling one; every write lands at the
  // end. Tests without journals: ENOSYS.
  virtual FileResult OpenJournal(const char* name, std::uint32_t mode);
  // Opens an existing journal only to be read, taken as OpenJournal takes
  // it but never made: ENOENT when there is none. Tests without journals:
  // ENOSYS.
  virtual FileResult OpenJournalToRead(const char* name);
  // Whether a file found at a name may be opened: 0, or the error it is
  // refused with.
  using FileJudge = std::function<int(const FileIdentity& found)>;
  // Opens a journal as OpenJournal does (or, `toRead`, as OpenJournalToRead
  // does), judging the file found there before anything opens it for use,
  // from a handle that opens nothing (O_PATH): a FIFO or a device is never
  // read, and a second name of a file whose locks are held is never opened
  // and closed, which would drop them. `made`: this open made the journal
  // (O_CREAT|O_EXCL), and so nobody judged it. Tests: OpenJournal (or
  // OpenJournalToRead), then Identify and `judge`; made when found empty
  // and the running user's.
  virtual FileResult OpenJournalJudged(const char* name, bool toRead, std::uint32_t mode,
                                       const FileJudge& judge, bool& made);
  // Gives the file the group `group` (EPERM for a group the running user is
  // not in), and the permission bits `mode`. Tests: done, as nothing.
  virtual FileResult SetGroup(int handle, std::uint32_t group);
  virtual FileResult SetMode(int handle, std::uint32_t mode);
  // Whether the file can be read and written at any offset, as records are:
  // Error 0 for a file or a disk, ESPIPE for a pipe, a FIFO or a terminal.
  virtual FileResult Seekable(int handle) = 0;
  // At most count bytes at offset; Value 0 means the end of the file.
  virtual FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                            std::int64_t offset) = 0;
  // At most count bytes from the handle's own position, which moves on by
  // what was read; Value 0 means the end of the file. For reading front to
  // back, which any readable file allows, a pipe too; a handle made
  // non-blocking by whoever handed it over is waited on until it has bytes.
  virtual FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) = 0;
  // At most count bytes at offset, straight to the file (no buffer between).
  virtual FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                             std::int64_t offset) = 0;
  // The file's length in bytes.
  virtual FileResult Length(int handle) = 0;
  // Cuts the file back to `length` bytes (what an append that failed half
  // way left is taken away). Tests without it: ENOSYS.
  virtual FileResult Truncate(int handle, std::int64_t length);
  // Makes the file's data written so far durable, so that it survives a
  // crash or a power loss (the data and the length, not the times).
  virtual FileResult Sync(int handle) = 0;
  // Makes the folder that holds the file `name` durable as it stands, so
  // that a file just made there keeps its name through a power loss, which
  // the file's own Sync does not promise. Tests: nothing happens.
  virtual FileResult SyncFolderOf(const char* name);
  // An advisory write lock on count bytes at offset (count 0: to the end of
  // the file, however long it grows), which other programs that lock the
  // file respect, tried once: Error EAGAIN when another program holds a lock
  // on any of them, or the host's own error for a file that cannot be
  // locked. Waiting is the caller's (record_lock.h).
  virtual FileResult Lock(int handle, std::int64_t offset, std::size_t count) = 0;
  // An advisory read lock on count bytes at offset, tried once: Error
  // EAGAIN when another program holds a write lock on any of them (readers
  // share), or the host's own error for a file that cannot be locked.
  virtual FileResult LockShared(int handle, std::int64_t offset, std::size_t count) = 0;
  // Releases a lock Lock or LockShared gave.
  virtual FileResult Unlock(int handle, std::int64_t offset, std::size_t count) = 0;
  // The file the handle is open on, and whether it lies on a network file
  // system.
  virtual FileIdentity Identify(int handle) = 0;
  // What Identify tells but whether the file is on a network file system,
  // in one call fewer. Tests: Identify.
  virtual FileIdentity IdentifyLocal(int handle);
  // The file the name leads to now (links followed, as Open follows them);
  // Error ENOENT when it leads nowhere.
  virtual FileIdentity IdentifyName(const char* name) = 0;
  // The symbolic link at the name itself (Regular false), or the file when
  // there is no link; for what a refusal says. Tests: IdentifyName.
  virtual FileIdentity IdentifyLink(const char* name);
  // Releases the handle, whatever the result.
  virtual FileResult Close(int handle) = 0;
  // Drops this machine's cached copy of count bytes at offset, so that the
  // next read of them asks the file system (on a network one, the server).
  // Tests, which cache nothing: nothing happens.
  virtual FileResult ForgetCached(int handle, std::int64_t offset, std::size_t count);
  // The user the program runs as (its effective user), who may own a file
  // put in place. Tests: 0, the owner their files have.
  virtual std::uint32_t RunningUser();
  // The login name of whoever runs the program: the login session's name
  // where there is one, else the real user's name, else that user's number.
  // Tests: empty.
  virtual std::string UserName();
  // The login name of the user numbered `user`, else the number. Tests: the
  // number.
  virtual std::string UserNameOf(std::uint32_t user);
  // The working folder's path, which a relative name is taken against: the
  // logical one the shell keeps in $PWD, through the links the operator
  // went by, when it is absolute and names the working folder; else the
  // physical one. Empty when it cannot be told (the name is then used as
  // given). Tests: empty.
  virtual std::string WorkingFolder();
  // The whole of a small file the system keeps (its mount table, a
  // process's command line), at most `limit` bytes; none when it cannot be
  // read or is longer. Tests: none.
  virtual std::optional<std::string> SystemText(const char* path, std::size_t limit);
  // The names in a folder the system keeps (the running processes' numbers
  // in /proc), "." and ".." left out; empty when it cannot be read. Tests:
  // empty.
  virtual std::vector<std::string> SystemFolder(const char* path);

  // The kernel's change notification (change_watch.h says what is watched
  // and what the events mean). A file system (or a test's file calls)
  // without it keeps these as they are: no watch can be had (ENOSYS), and
  // the player file reads afresh whatever it shows, as it always did.
  //
  // A new notification handle, non-blocking, not inherited.
  virtual FileResult WatchStart();
  // Watches the file or folder a path leads to for `events` (the kernel's
  // event bits); Value: the watch's number, which the same file gives again.
  virtual FileResult WatchAdd(int watcher, const char* path, std::uint32_t events);
  // Ends one watch.
  virtual FileResult WatchRemove(int watcher, int watch);
  // Whether the name is itself a symbolic link (not followed). Tests: no.
  virtual bool IsSymbolicLink(const char* name);
  // At most count bytes of events there are now; EAGAIN when there are
  // none, never a wait.
  virtual FileResult WatchRead(int watcher, std::uint8_t* buffer, std::size_t count);
};

// Whom a symbolic link or a file found at a name may come from: the running
// user, root, or `other` (for a link, the owner of the folder that holds
// it, as the kernel's protected_symlinks has it; for a file put in the
// player file's place, the owner of the file it replaces; for the journal,
// the player file's owner).
bool TrustedOwner(std::uint32_t owner, std::uint32_t runningUser, std::uint32_t other);
// A file found at a name that someone else may have put there: a regular
// file of one name, of a TrustedOwner.
bool TrustedFile(const FileIdentity& file, std::uint32_t runningUser, std::uint32_t other);
// Why such a file is refused, in words for the operator ("a FIFO, not a
// regular file", "a file of user mallory; not taken"); empty when it is
// not.
std::string FileRefusal(FileOps& ops, const FileIdentity& file, std::uint32_t other);
// Why the name was refused as EACCES where a symbolic link stands at it
// ("a symbolic link of user mallory; not followed"); empty when none does.
std::string LinkRefusal(FileOps& ops, const char* name);

// Bytes moved in as many pieces as the host hands over: short only at the
// end of the file, for a host that moves nothing, or at an error.
struct Transfer {
  std::size_t Bytes = 0;
  int HostError = 0;
};
Transfer ReadFully(FileOps& ops, int handle, std::uint8_t* buffer, std::size_t count,
                   std::int64_t offset);
Transfer WriteFully(FileOps& ops, int handle, const std::uint8_t* data, std::size_t count,
                    std::int64_t offset);

// The error a sync's outcome stands for: none for EINVAL, which a device
// gives, having no storage of its own to make durable.
int SyncError(const FileResult& synced);

// How long to pause before the next try of a lock another program holds,
// for the attempt-th try in a row (from 0): short at first, as a game
// writing one record lets go within microseconds, then growing to a bound,
// so that a long wait costs few calls and a lock let go is had soon after.
int LockPauseMilliseconds(int attempt);

// What the player file does while another program holds a lock it needs.
class LockWait {
 public:
  virtual ~LockWait() = default;
  // The lock was refused for the attempt-th time in a row (from 0): returns
  // after about LockPauseMilliseconds(attempt), when it is tried again; or
  // ends the program (the break key). Signals that do not end the program
  // do not end the wait.
  virtual void Pause(int attempt) = 0;
  // The wait is over: the lock was had, or cannot be had at all.
  virtual void Over() = 0;
  // The pauses from now on wait for the file of this name (a change waits
  // for the player file's records, then perhaps for its journal).
  virtual void WaitingFor(std::string_view /*fileName*/) {}
};

// Sleeps through each pause, signals or not; for a player file with no
// screen to say it waits.
LockWait& SleepingLockWait();

// The host's own file system (POSIX).
FileOps& HostFileOps();

}  // namespace playerfile
