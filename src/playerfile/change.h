#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/failure.h"
#include "playerfile/change_journal.h"
#include "playerfile/file_ops.h"
#include "playerfile/journal_file.h"
#include "playerfile/named_file.h"
#include "playerfile/original_bytes.h"
#include "playerfile/player_record.h"
#include "playerfile/record_lock.h"

namespace playerfile {

// One change of the player file, the road every write of it takes (the
// editor's write-back, a batch's set, a table applied, an undo): its two
// files (the player file, opened by its owner, and the journal, opened
// here by its name), their locks and one wait for both, the records read
// afresh under the locks, the journal's lines, the records written, the
// sync and the close. Every operation leaves its outcome in the shared
// PendingFailure; after a failure the later ones do nothing.
//
// The records are locked first and the journal is then tried once; when
// another program holds it, the records are let go before the journal is
// waited for, then locked again (the journal held) and read afresh, and
// the change is worked out anew. So no record stays locked while the
// journal is waited for: the game, which locks only records, is never kept
// waiting on another playeredit's journal; and since no playeredit waits
// for the journal while it holds records, two never wait for each other.
// (Taking the journal first would hold it, and keep every other editor
// waiting, for as long as the game holds a record, and would open the
// journal for passes that change nothing.)
class Change {
 public:
  // `file` is open, and stays its owner's; `pauses` is the one wait of the
  // change, for either file, up to its deadline.
  Change(console::PendingFailure& failure, NamedFile& file, Access access, LockPauses& pauses);
  // Lets the journal go, if held.
  ~Change();
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  // Who accounts for the change (see ChangeJournal); none unless set.
  void SetJournal(ChangeJournal& journal) { journal_ = &journal; }

  // Worked out from the records as read (Record, SetRecord): false when
  // nothing is to be written. Called again each time the records are read
  // afresh, the changes of the last call forgotten.
  using Work = std::function<bool()>;
  // The whole change: the records from `first`, up to `count` of them (as
  // many as the file holds whole), locked as HoldRecords locks (shared ones
  // for a file opened only to be read) and read afresh; `work` done on
  // them; then, for a file opened to be written and records that changed,
  // the journal's lock, a last look at both names with every lock held, the
  // journal's lines, the records and their sync, and the close (see
  // ChangeJournal). A file put in the player file's place and taken, or a
  // journal waited for, has the records read again and `work` done anew.
  // A lock not had by the deadline (TimedOut; Journal: the journal's)
  // records no failure: nothing has been written. The records' locks are
  // held until Release or the file's close.
  LockResult Make(std::int64_t first, std::int64_t count, const Work& work);

  // The steps of Make, for a caller that works out its change between
  // them: the records locked and read (ReadRecords), then written
  // (WriteChanged). Again: the records had to be let go for the journal,
  // which is held now; they are to be read and worked out anew.
  LockResult ReadRecords(std::int64_t first, std::int64_t count);
  enum class Written { Done, Again, TimedOut };
  Written WriteChanged(LockResult& lock);

  // Lets go of the records' locks (the journal's goes at the end of the
  // change).
  void Release();

  // The whole records the file held at the read; a trailing partial one is
  // not counted, and never touched.
  std::int64_t RecordCount() const { return recordCount_; }
  // The records read: from First(), Held() of them.
  std::int64_t First() const { return first_; }
  std::int64_t Held() const { return static_cast<std::int64_t>(written_.size()); }
  // The length of the file the name led to at the last look.
  std::int64_t Length() const { return length_; }
  // Another file was put in the name's place during the change, and is
  // the one open now.
  bool Reopened() const { return reopened_; }
  PlayerRecord Record(std::int64_t player) const;
  // Puts a record back as it is to be written; only one whose bytes differ
  // from what was read is written, and journaled, unless `always`: then it
  // is written back as it is all the same (the editor's pass writes its
  // record straight back), journaled only if it differs.
  void SetRecord(std::int64_t player, const PlayerRecord& record, bool always = false);
  bool AnyChanged() const;

 private:
  class Changes;
  enum class Had { Held, Refused, Failed };

  void RecordHostError(int hostError);
  std::size_t At(std::int64_t player) const;
  RecordSpan SpanOf(std::int64_t first, std::int64_t count, std::int64_t length) const;
  void ReadHeld(RecordSpan span, std::int64_t length);
  // The file's length now, from the open file.
  void TakeLength();
  // A journal is kept; Journaled: and the records read differ from it.
  bool JournalKept() const;
  bool Journaled() const;
  Had HaveJournal();
  bool WaitForJournal(LockResult& lock);
  void WriteHeld();
  void LetJournalGo();

  console::PendingFailure& failure_;
  NamedFile& file_;
  Access access_;
  LockPauses& pauses_;
  ChangeJournal* journal_ = nullptr;
  std::optional<JournalFile> journalFile_;
  bool journalHeld_ = false;
  // The records locked, and whether they are.
  RecordSpan span_;
  bool locked_ = false;
  bool reopened_ = false;
  // The name was looked at under the records' locks.
  bool looked_ = true;
  int reopens_ = 0;
  std::int64_t length_ = 0;
  std::int64_t recordCount_ = 0;
  std::int64_t first_ = 0;
  // The records read, recordBytes_ of them, in room for room_.
  std::unique_ptr<std::uint8_t[]> records_;
  std::size_t recordBytes_ = 0;
  std::size_t room_ = 0;
  // What the changed records held as read, for the journal.
  OriginalBytes read_;
  // The records to be written.
  std::vector<bool> written_;
};

}  // namespace playerfile
