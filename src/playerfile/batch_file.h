#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/failure.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace playerfile {

// The player file for changes made without the editor, to many records at
// once: the records read afresh in a few large reads, changed in memory, and
// the changed ones written back in as few writes as their runs allow, then
// made durable with one sync. Every operation leaves its outcome in the
// shared PendingFailure, as the player file's operations do; after a
// failure the later ones do nothing.
class BatchFile {
 public:
  BatchFile(console::PendingFailure& failure, FileOps& ops, std::string fileName, Access access);
  // Lets the file go, and its lock with it, if Close has not.
  ~BatchFile();
  BatchFile(const BatchFile&) = delete;
  BatchFile& operator=(const BatchFile&) = delete;

  // Opens the existing file; one that cannot be sought (a pipe, a FIFO, a
  // terminal) is refused as access denied.
  void Open();
  // An advisory write lock on the whole file, which every other program that
  // locks the file (the editor, another batch) respects. Another writer is
  // waited for up to `wait`, signals or not. 0 once it is had, else the
  // host's error: EAGAIN for a lock still held at the end of the wait. A
  // lock that cannot be had records no failure: nothing has been written.
  int LockWholeFile(std::chrono::milliseconds wait);
  // Reads the records from `first` up to `count` of them, as many as the
  // file holds whole, afresh from the file.
  void ReadRecords(std::int64_t first, std::int64_t count);

  // The whole records the file held at the read; a trailing partial one is
  // not counted, and never touched.
  std::int64_t RecordCount() const { return recordCount_; }
  // The records read: from First(), Held() of them.
  std::int64_t First() const { return first_; }
  std::int64_t Held() const { return static_cast<std::int64_t>(changed_.size()); }
  PlayerRecord Record(std::int64_t player) const;
  // Puts a record back as it is to be written; only one whose bytes differ
  // from what was read is written.
  void SetRecord(std::int64_t player, const PlayerRecord& record);
  bool AnyChanged() const;

  // Writes every changed record at its place, a run of neighbouring ones in
  // one call (or in as many as the host takes it in), then makes the file
  // durable with one sync (a device, which cannot be synced, counts as
  // synced). With nothing changed nothing is written or synced.
  void WriteChanged();
  // Closes the file, the lock going with it.
  void Close();

 private:
  void RecordHostError(int hostError);
  std::size_t At(std::int64_t player) const;

  console::PendingFailure& failure_;
  FileOps& ops_;
  std::string fileName_;
  Access access_;
  int fd_ = -1;
  std::int64_t recordCount_ = 0;
  std::int64_t first_ = 0;
  std::vector<std::uint8_t> records_;
  std::vector<bool> changed_;
};

}  // namespace playerfile
