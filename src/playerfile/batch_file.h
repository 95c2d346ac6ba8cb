#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/failure.h"
#include "playerfile/change_journal.h"
#include "playerfile/file_ops.h"
#include "playerfile/named_file.h"
#include "playerfile/original_bytes.h"
#include "playerfile/player_record.h"
#include "playerfile/record_lock.h"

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

  // Opens the existing file by its name (see NamedFile); one that cannot be
  // sought (a pipe, a FIFO, a terminal) is refused as access denied.
  void Open();
  // Locks the records from `first`, up to `count` of them (as many as the
  // file holds whole), as HoldRecords locks: advisory write locks, which
  // every other program that locks the file (the editor, another batch, the
  // game) respects, or shared ones for a file opened only to be read. Other
  // programs' locks are waited for within `wait` all told, signals or not.
  // Under the locks the name is followed (a file put in place is the one
  // locked and read; one not fit to be taken is the failure 5), and the
  // records are read afresh; the locks are held until Close, so nobody that
  // locks changes them between this read and the write. A lock not had in
  // time (TimedOut, with what could not be locked and how long it was
  // waited for) records no failure: nothing has been written.
  LockResult ReadRecords(std::int64_t first, std::int64_t count, std::chrono::milliseconds wait);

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
  // Who accounts for the changes WriteChanged writes, before the first byte
  // of them (see ChangeJournal); none unless set.
  void SetJournal(ChangeJournal& journal) { journal_ = &journal; }
  // Closes the file, the lock going with it.
  void Close();

 private:
  class Changes;
  void RecordHostError(int hostError);
  std::size_t At(std::int64_t player) const;
  // The records the file held at the last look at its length, from first
  // up to count of them.
  RecordSpan SpanOf(std::int64_t first, std::int64_t count, std::int64_t length) const;
  void ReadHeld(RecordSpan span, std::int64_t length);

  console::PendingFailure& failure_;
  FileOps& ops_;
  Access access_;
  NamedFile file_;
  std::int64_t recordCount_ = 0;
  std::int64_t first_ = 0;
  std::vector<std::uint8_t> records_;
  // What the changed records held as read, for the journal.
  OriginalBytes read_;
  ChangeJournal* journal_ = nullptr;
  std::vector<bool> changed_;
};

}  // namespace playerfile
