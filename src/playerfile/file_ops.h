#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
  // The file lies on a network file system (NFS, SMB): another machine's
  // writes raise no change notification here. Told for a handle only.
  bool Networked = false;
  int Error = 0;

  bool SameFile(const FileIdentity& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
};

// The kernel's change notification on a file and on the folder that holds
// its name. Fd is readable when something happened; -1: no watch.
struct FileWatch {
  int Fd = -1;
  int FileId = -1;       // the watch on the file itself
  int FolderId = -1;     // the watch on its folder
  std::string BaseName;  // the name within the folder
};

// What a watch saw since it was last read.
struct WatchNews {
  // The file's bytes or length may have changed.
  bool Content = false;
  // The name may lead to another file now, or to none.
  bool Name = false;
  int Error = 0;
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
  // Whether the file can be read and written at any offset, as records are:
  // Error 0 for a file or a disk, ESPIPE for a pipe, a FIFO or a terminal.
  virtual FileResult Seekable(int handle) = 0;
  // At most count bytes at offset; Value 0 means the end of the file.
  virtual FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                            std::int64_t offset) = 0;
  // At most count bytes from the handle's own position, which moves on by
  // what was read; Value 0 means the end of the file. For reading front to
  // back, which any readable file allows, a pipe too.
  virtual FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) = 0;
  // At most count bytes at offset, straight to the file (no buffer between).
  virtual FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                             std::int64_t offset) = 0;
  // The file's length in bytes.
  virtual FileResult Length(int handle) = 0;
  // Makes the file's data written so far durable, so that it survives a
  // crash or a power loss (the data and the length, not the times).
  virtual FileResult Sync(int handle) = 0;
  // An advisory write lock on count bytes at offset, which other programs
  // that lock the file respect. A lock another program holds is waited for at
  // most waitMilliseconds, and a signal that reaches the process ends the
  // wait; the lock is then not had: Error EAGAIN (still held by another),
  // EINTR (a signal), or the host's own error for a file that cannot be
  // locked.
  virtual FileResult Lock(int handle, std::int64_t offset, std::size_t count,
                          int waitMilliseconds) = 0;
  // An advisory read lock on count bytes at offset, tried once: Error
  // EAGAIN when another program holds a write lock on any of them (readers
  // share), or the host's own error for a file that cannot be locked.
  virtual FileResult LockShared(int handle, std::int64_t offset, std::size_t count) = 0;
  // Releases a lock Lock or LockShared gave.
  virtual FileResult Unlock(int handle, std::int64_t offset, std::size_t count) = 0;
  // The file the handle is open on, and whether it lies on a network file
  // system.
  virtual FileIdentity Identify(int handle) = 0;
  // The file the name leads to now (links followed, as Open follows them);
  // Error ENOENT when it leads nowhere.
  virtual FileIdentity IdentifyName(const char* name) = 0;
  // Releases the handle, whatever the result.
  virtual FileResult Close(int handle) = 0;

  // Change notification on the file the name leads to and on its folder.
  // A file system (or a test's file calls) without it keeps these as they
  // are: no watch can be had, and the player file reads afresh whatever it
  // shows, as it always did.
  virtual FileWatch OpenWatch(const char* name);
  // Moves the watch on the file to the file the name leads to now (the
  // folder's stays); false when the name leads nowhere watchable.
  virtual bool RenewWatch(FileWatch& watch, const char* name);
  // Everything the watch saw since the last call, and empties it.
  virtual WatchNews ReadWatch(const FileWatch& watch);
  // Ends the watch (none: nothing happens).
  virtual void CloseWatch(FileWatch& watch);
};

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
};

// Sleeps through each pause, signals or not; for a player file with no
// screen to say it waits.
LockWait& SleepingLockWait();

// The host's own file system (POSIX).
FileOps& HostFileOps();

}  // namespace playerfile
