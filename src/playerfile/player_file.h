#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/failure.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace playerfile {

// The game's player file, "PLAYER.DAT" in the working directory unless
// another name is given: 95-byte records, no header. Every operation leaves its outcome in the
// shared PendingFailure instead of returning an error; the caller checks after each.
class PlayerFile {
 public:
  static constexpr const char* DefaultFileName = "PLAYER.DAT";
  // How long a write-back waits for a record another program has locked
  // before it goes on without the lock.
  static constexpr int LockWaitMilliseconds = 2000;

  explicit PlayerFile(console::PendingFailure& failure);
  // The same on other file calls than the host's (tests make them fail).
  PlayerFile(console::PendingFailure& failure, FileOps& ops);
  // The file by another name (a path), opened as `access` says.
  PlayerFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
             Access access = Access::ReadWrite);
  ~PlayerFile();
  PlayerFile(const PlayerFile&) = delete;
  PlayerFile& operator=(const PlayerFile&) = delete;

  // Opens the existing file (for reading and writing, unless made to read
  // only); never creates it. One that cannot be sought (a pipe, a FIFO, a
  // terminal) is refused as access denied.
  void OpenPlayerFile();
  // Position := index * 95 in 32-bit arithmetic (not compared with the
  // record count). A position before the start of the file cannot be reached:
  // that fails like a host seek would, and the position stays where it was.
  void SeekRecord(std::int32_t index);
  void ReadRecord(PlayerRecord& record);
  // One write of the whole record, reaching the file at once, then made
  // durable (a file that cannot be synced by its nature, a device, counts
  // as synced).
  void WriteRecord(const PlayerRecord& record);
  // Writes `record`, read at this position earlier, back there without
  // undoing what other programs wrote meanwhile. Under a write lock on the
  // record (waited for LockWaitMilliseconds at most, then done without), the
  // record is read afresh and only the `edited` field is taken from
  // `record` (none: nothing is); that is written as WriteRecord writes. When
  // fewer than a whole record can be read afresh, `record` is written whole.
  // A lock that cannot be had, for whatever reason, is done without: the
  // read and the write report the faults.
  void WriteBackRecord(const PlayerRecord& record, std::optional<FieldId> edited);
  // File length div 95; leaves the position alone. Only failure: 103.
  std::int32_t RecordCount();
  void ClosePlayerFile();

 private:
  bool CheckOpen();
  // Advances the position by the bytes moved and records the failure, if
  // any: the host's error, or `shortCode` for a record moved only in part.
  void FinishTransfer(std::size_t moved, int hostError, std::uint16_t shortCode);
  void RecordHostError(int hostError);
  // After a whole record was written: makes it durable.
  void SyncWritten();

  console::PendingFailure& failure_;
  FileOps& ops_;
  std::string fileName_;
  Access access_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

}  // namespace playerfile
