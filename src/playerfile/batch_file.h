#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/failure.h"
#include "playerfile/change.h"
#include "playerfile/change_journal.h"
#include "playerfile/file_ops.h"
#include "playerfile/named_file.h"
#include "playerfile/player_record.h"
#include "playerfile/record_lock.h"

namespace playerfile {

// The player file for changes made without the editor, to many records at
// once, as one Change: the records read afresh in a few large reads,
// changed in memory, and the changed ones written back in as few writes as
// their runs allow, then made durable with one sync. Every operation
// leaves its outcome in the shared PendingFailure, as the player file's
// operations do; after a failure the later ones do nothing.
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

  // The change worked out by `work` from the records read (see
  // Change::Make): the records from `first`, up to `count` of them, locked
  // (advisory write locks, which every other program that locks the file
  // respects, or shared ones for a file opened only to be read) and read
  // afresh, worked on, then, opened to be written, journaled, written and
  // synced. Other programs' locks on the records and on the journal are
  // waited for within `wait` all told, signals or not. The records' locks
  // are held until Close.
  using Work = std::function<bool(BatchFile& file)>;
  LockResult Make(std::int64_t first, std::int64_t count, std::chrono::milliseconds wait,
                  const Work& work);
  // Its steps (see Change): the records locked and read, the wait
  // starting; then the changed ones journaled and written, Again when they
  // were let go for the journal and are to be read anew.
  LockResult ReadRecords(std::int64_t first, std::int64_t count, std::chrono::milliseconds wait);
  Change::Written WriteChanged();

  // The whole records the file held at the read; a trailing partial one is
  // not counted, and never touched.
  std::int64_t RecordCount() const { return change_ ? change_->RecordCount() : 0; }
  // The records read: from First(), Held() of them.
  std::int64_t First() const { return change_ ? change_->First() : 0; }
  std::int64_t Held() const { return change_ ? change_->Held() : 0; }
  PlayerRecord Record(std::int64_t player) const { return change_->Record(player); }
  // Puts a record back as it is to be written; only one whose bytes differ
  // from what was read is written.
  void SetRecord(std::int64_t player, const PlayerRecord& record) {
    change_->SetRecord(player, record);
  }
  bool AnyChanged() const { return change_ && change_->AnyChanged(); }

  // Who accounts for the changes written, before the first byte of them
  // (see ChangeJournal); none unless set.
  void SetJournal(ChangeJournal& journal) { journal_ = &journal; }
  // Closes the file, the lock going with it.
  void Close();

 private:
  void Start(std::chrono::milliseconds wait);

  console::PendingFailure& failure_;
  Access access_;
  NamedFile file_;
  ChangeJournal* journal_ = nullptr;
  std::optional<LockPauses> pauses_;
  std::optional<Change> change_;
  LockResult lock_;
};

}  // namespace playerfile
