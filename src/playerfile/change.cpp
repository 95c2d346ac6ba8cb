#include "playerfile/change.h"

#include <algorithm>
#include <cerrno>

#include "playerfile/host_errors.h"

namespace playerfile {

namespace codes = console::codes;

namespace {

// A file put in the player file's place at each last look, again and
// again, is another program busy with it: past this many, each further one
// waits a pause, so that a batch gives up at its deadline.
constexpr int MostReopens = 16;

constexpr auto RecordBytes = static_cast<std::int64_t>(PlayerRecord::Size);

}  // namespace

// The change's records that differ from what was read, each as read and
// as it is to be written.
class Change::Changes final : public ChangedRecords {
 public:
  explicit Changes(const Change& change) : change_(change) {}
  std::int64_t Count() const override {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < change_.written_.size(); ++i) {
      count += change_.read_.Differs(i) ? 1 : 0;
    }
    return count;
  }
  void ForEach(const Each& each) const override {
    PlayerRecord after;
    for (std::size_t i = 0; i < change_.written_.size(); ++i) {
      if (!change_.read_.Differs(i)) continue;
      const std::uint8_t* const now = change_.records_.get() + i * PlayerRecord::Size;
      std::copy_n(now, PlayerRecord::Size, after.Bytes.begin());
      each(change_.first_ + static_cast<std::int64_t>(i), change_.read_.AsRead(i, now), after);
    }
  }

 private:
  const Change& change_;
};

Change::Change(console::PendingFailure& failure, NamedFile& file, Access access, LockPauses& pauses)
    : failure_(failure), file_(file), access_(access), pauses_(pauses) {}

Change::~Change() { LetJournalGo(); }

void Change::RecordHostError(int hostError) {
  // A file refused at the name is told why.
  failure_.Record(FailureCodeForHostError(hostError), hostError,
                  hostError == EACCES ? file_.Refusal() : std::string());
}

RecordSpan Change::SpanOf(std::int64_t first, std::int64_t count, std::int64_t length) const {
  const std::int64_t records = length / RecordBytes;
  // A player past the end is looked for under a lock all the same: the
  // file may have grown by the time it is had.
  if (first >= records) return {first, 1};
  return {first, std::clamp<std::int64_t>(count, 1, records - first)};
}

LockResult Change::Make(std::int64_t first, std::int64_t count, const Work& work) {
  for (;;) {
    LockResult lock = ReadRecords(first, count);
    if (failure_.IsSet() || lock.What == LockOutcome::TimedOut) return lock;
    if (!work()) {
      // Nothing written, and so no last look: the length as it is now (the
      // editor goes on from it).
      if (!looked_) TakeLength();
      return lock;
    }
    if (WriteChanged(lock) != Written::Again) return lock;
  }
}

LockResult Change::ReadRecords(std::int64_t first, std::int64_t count) {
  LockResult lock;
  if (failure_.IsSet()) return lock;
  if (!file_.IsOpen()) {
    failure_.Record(codes::FileNotOpen);
    return lock;
  }
  Release();
  const LockKind kind = access_ == Access::ReadWrite ? LockKind::Exclusive : LockKind::Shared;
  RecordSpan span = SpanOf(first, count, file_.Identity().Length);
  // With a journal to take after the records, the look at the name under
  // every lock comes once that is had (WriteChanged); without, under the
  // records' locks, as they are had.
  looked_ = access_ != Access::ReadWrite || !JournalKept();
  const Follow follow = looked_ ? Follow::AtPausesAndUnderLock : Follow::AtPauses;
  for (;;) {
    lock = HoldRecords(file_, span, kind, pauses_, follow);
    reopened_ = reopened_ || lock.Reopened;
    if (lock.What == LockOutcome::Failed) {
      RecordHostError(lock.Error);
      return lock;
    }
    if (lock.What == LockOutcome::TimedOut) return lock;
    // Another file in the name's place may hold more records or fewer:
    // locked again as it is.
    const RecordSpan now = SpanOf(first, count, looked_ ? lock.Length : file_.Identity().Length);
    if (!lock.Reopened || (now.First == span.First && now.Count == span.Count)) break;
    if (lock.What == LockOutcome::Held) ReleaseRecords(file_, span);
    span = now;
  }
  span_ = span;
  locked_ = lock.What == LockOutcome::Held;
  if (looked_) {
    length_ = lock.Length;
    ReadHeld(span, length_);
  } else {
    // Not looked at yet: as long as the span at least, the read telling
    // where the file ends within it.
    length_ = file_.Identity().Length;
    ReadHeld(span, std::max(length_, (span.First + span.Count) * RecordBytes));
    if (Held() < span.Count) TakeLength();
  }
  return lock;
}

void Change::TakeLength() {
  const FileResult length = file_.Ops().Length(file_.Handle());
  if (length.Error != 0) return;
  length_ = length.Value;
  recordCount_ = std::min(recordCount_, length_ / RecordBytes);
}

void Change::ReadHeld(RecordSpan span, std::int64_t length) {
  recordCount_ = length / RecordBytes;
  // Only the records locked, of those the file holds whole.
  first_ = std::min(span.First, recordCount_);
  const std::int64_t held =
      std::clamp<std::int64_t>(std::min(span.Count, recordCount_ - first_), 0, recordCount_);

  // Not zeroed first: the read fills what is used, and a large file's
  // records would otherwise be written twice over in memory.
  recordBytes_ = static_cast<std::size_t>(held) * PlayerRecord::Size;
  if (recordBytes_ > room_) {
    records_ = std::make_unique_for_overwrite<std::uint8_t[]>(recordBytes_);
    room_ = recordBytes_;
  }
  written_.clear();
  read_.Reset(0);
  const Transfer read = file_.ReadFresh(records_.get(), recordBytes_, first_ * RecordBytes);
  if (read.HostError != 0) {
    recordBytes_ = 0;
    return RecordHostError(read.HostError);
  }
  // Only whole records, as the file holds them now (it may have been cut
  // short since its length was taken).
  const std::size_t done = read.Bytes;
  recordBytes_ = done - done % PlayerRecord::Size;
  recordCount_ =
      std::min(recordCount_, first_ + static_cast<std::int64_t>(recordBytes_ / PlayerRecord::Size));
  written_.assign(recordBytes_ / PlayerRecord::Size, false);
  read_.Reset(written_.size());
}

std::size_t Change::At(std::int64_t player) const {
  return static_cast<std::size_t>(player - first_) * PlayerRecord::Size;
}

PlayerRecord Change::Record(std::int64_t player) const {
  PlayerRecord record;
  std::copy_n(records_.get() + At(player), PlayerRecord::Size, record.Bytes.begin());
  return record;
}

void Change::SetRecord(std::int64_t player, const PlayerRecord& record, bool always) {
  std::uint8_t* const at = records_.get() + At(player);
  const auto index = static_cast<std::size_t>(player - first_);
  if (!std::equal(record.Bytes.begin(), record.Bytes.end(), at)) {
    // What the record held is kept only for the journal's lines.
    if (JournalKept()) read_.Change(index, at, record.Bytes.data());
    std::copy(record.Bytes.begin(), record.Bytes.end(), at);
    written_[index] = true;
  } else if (always) {
    written_[index] = true;
  }
}

bool Change::AnyChanged() const {
  return std::find(written_.begin(), written_.end(), true) != written_.end();
}

bool Change::JournalKept() const { return journal_ != nullptr && !journal_->Path().empty(); }

bool Change::Journaled() const {
  if (!JournalKept()) return false;
  for (std::size_t i = 0; i < written_.size(); ++i) {
    if (read_.Differs(i)) return true;
  }
  return false;
}

Change::Had Change::HaveJournal() {
  if (journalHeld_) {
    // Held since before the records were locked again: still the journal
    // only if the name leads to it (one rotated meanwhile takes no line).
    if (journalFile_->AtItsName()) return Had::Held;
    journalHeld_ = false;
  }
  // Judged against the player file open now: one put in place since is
  // the file the journal must not be.
  journalFile_.emplace(file_.Ops(), journal_->Path(), JournalAccess(file_.Identity()));
  // By its name each time: a journal put in place or rotated is the one
  // the lines go to.
  if (const int error = journalFile_->Open(); error != 0) {
    journal_->Failed(error);
    return Had::Failed;
  }
  const int locked = journalFile_->TryLock();
  if (locked == EAGAIN) return Had::Refused;
  if (locked != 0) {
    journalFile_->Close();
    journal_->Failed(locked);
    return Had::Failed;
  }
  journalHeld_ = true;
  return Had::Held;
}

bool Change::WaitForJournal(LockResult& lock) {
  pauses_.WaitingFor(journal_->Path());
  bool had = false;
  while (!had && pauses_.Pause()) had = HaveJournal() != Had::Refused;
  pauses_.Over();
  pauses_.WaitingFor(file_.Name());
  if (had) return true;
  LetJournalGo();
  lock = {LockOutcome::TimedOut, 0, {}, pauses_.Waited(), reopened_};
  lock.Journal = true;
  return false;
}

Change::Written Change::WriteChanged(LockResult& lock) {
  if (failure_.IsSet()) return Written::Done;
  if (!file_.IsOpen()) {
    failure_.Record(codes::FileNotOpen);
    return Written::Done;
  }
  if (access_ != Access::ReadWrite || !AnyChanged()) return Written::Done;
  if (Journaled() && HaveJournal() == Had::Refused) {
    Release();
    return WaitForJournal(lock) ? Written::Again : Written::TimedOut;
  }
  if (!looked_ || journalHeld_) {
    // Every lock held, the journal's last: a last look at the player file's
    // name before the first byte of either file. (Without a journal, the
    // look under the records' locks was that look.)
    const NamedFile::Followed followed = file_.FollowName();
    if (followed.Error != 0) {
      Release();
      LetJournalGo();
      RecordHostError(followed.Error);
      return Written::Done;
    }
    if (followed.Reopened) {
      // The locks went with the old file's handle.
      locked_ = false;
      reopened_ = true;
      if (++reopens_ > MostReopens && !pauses_.Pause()) {
        pauses_.Over();
        LetJournalGo();
        lock = {LockOutcome::TimedOut, 0, span_, pauses_.Waited(), true};
        return Written::TimedOut;
      }
      return Written::Again;
    }
    length_ = followed.Length;
  }
  WriteHeld();
  LetJournalGo();
  return Written::Done;
}

void Change::WriteHeld() {
  if (journalHeld_) journal_->Record(Changes(*this), *journalFile_);
  FileOps& ops = file_.Ops();
  bool wrote = false;
  for (std::size_t start = 0; start < written_.size();) {
    if (!written_[start]) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < written_.size() && written_[end]) ++end;
    const std::size_t size = (end - start) * PlayerRecord::Size;
    const std::uint8_t* data = records_.get() + start * PlayerRecord::Size;
    const std::int64_t offset = (first_ + static_cast<std::int64_t>(start)) * RecordBytes;
    const Transfer written = WriteFully(ops, file_.Handle(), data, size, offset);
    if (written.HostError != 0) return RecordHostError(written.HostError);
    if (written.Bytes < size) return failure_.Record(codes::DiskWrite);
    wrote = true;
    start = end;
  }
  if (!wrote) return;
  if (const int error = SyncError(ops.Sync(file_.Handle())); error != 0) {
    return RecordHostError(error);
  }
  if (journalHeld_) journal_->Landed(*journalFile_);
}

void Change::LetJournalGo() {
  journalHeld_ = false;
  if (!journalFile_ || !journalFile_->IsOpen()) return;
  // Its lock goes with the handle.
  if (const int error = journalFile_->Close(); error != 0 && journal_ != nullptr) {
    journal_->Failed(error);
  }
}

void Change::Release() {
  if (locked_) ReleaseRecords(file_, span_);
  locked_ = false;
}

}  // namespace playerfile
