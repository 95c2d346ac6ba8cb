#pragma once

#include <cstddef>
#include <cstdint>

namespace playerfile {

// The outcome of one host file call: Value (a handle, a byte count or a
// length) when Error is 0, otherwise the host's error number.
struct FileResult {
  std::int64_t Value = 0;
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
  // Releases a lock Lock gave.
  virtual FileResult Unlock(int handle, std::int64_t offset, std::size_t count) = 0;
  // Releases the handle, whatever the result.
  virtual FileResult Close(int handle) = 0;
};

// The host's own file system (POSIX).
FileOps& HostFileOps();

}  // namespace playerfile
