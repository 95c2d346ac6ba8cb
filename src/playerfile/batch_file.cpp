#include "playerfile/batch_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "playerfile/host_errors.h"

namespace playerfile {

namespace codes = console::codes;

// The batch's changed records, each as read and as it is to be written.
class BatchFile::Changes final : public ChangedRecords {
 public:
  explicit Changes(const BatchFile& file) : file_(file) {}
  std::int64_t Count() const override {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < file_.changed_.size(); ++i) count += file_.read_.Differs(i) ? 1 : 0;
    return count;
  }
  void ForEach(const Each& each) const override {
    PlayerRecord after;
    for (std::size_t i = 0; i < file_.changed_.size(); ++i) {
      if (!file_.read_.Differs(i)) continue;
      const std::uint8_t* const now = file_.records_.data() + i * PlayerRecord::Size;
      std::copy_n(now, PlayerRecord::Size, after.Bytes.begin());
      each(file_.first_ + static_cast<std::int64_t>(i), file_.read_.AsRead(i, now), after);
    }
  }

 private:
  const BatchFile& file_;
};

BatchFile::BatchFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
                     Access access)
    : failure_(failure), ops_(ops), access_(access), file_(ops, std::move(fileName), access) {}

BatchFile::~BatchFile() = default;

void BatchFile::RecordHostError(int hostError) {
  // A file refused at the name is told why.
  failure_.Record(FailureCodeForHostError(hostError), hostError,
                  hostError == EACCES ? file_.Refusal() : std::string());
}

void BatchFile::Open() {
  if (failure_.IsSet()) return;
  if (const int error = file_.Open(); error != 0) RecordHostError(error);
}

RecordSpan BatchFile::SpanOf(std::int64_t first, std::int64_t count, std::int64_t length) const {
  const std::int64_t records = length / static_cast<std::int64_t>(PlayerRecord::Size);
  // A player past the end is looked for under a lock all the same: the
  // file may have grown by the time it is had.
  if (first >= records) return {first, 1};
  return {first, std::clamp<std::int64_t>(count, 1, records - first)};
}

LockResult BatchFile::ReadRecords(std::int64_t first, std::int64_t count,
                                  std::chrono::milliseconds wait) {
  LockResult lock;
  if (failure_.IsSet()) return lock;
  if (!file_.IsOpen()) {
    failure_.Record(codes::FileNotOpen);
    return lock;
  }
  const LockKind kind = access_ == Access::ReadWrite ? LockKind::Exclusive : LockKind::Shared;
  LockPauses pauses(SleepingLockWait(), wait);
  RecordSpan span = SpanOf(first, count, file_.Identity().Length);
  for (;;) {
    lock = HoldRecords(file_, span, kind, pauses);
    if (lock.What == LockOutcome::Failed) {
      RecordHostError(lock.Error);
      return lock;
    }
    if (lock.What == LockOutcome::TimedOut) return lock;
    // Another file in the name's place may hold more records or fewer:
    // locked again as it is.
    const RecordSpan now = SpanOf(first, count, lock.Length);
    if (!lock.Reopened || (now.First == span.First && now.Count == span.Count)) break;
    if (lock.What == LockOutcome::Held) ReleaseRecords(file_, span);
    span = now;
  }
  ReadHeld(span, lock.Length);
  return lock;
}

void BatchFile::ReadHeld(RecordSpan span, std::int64_t length) {
  recordCount_ = length / static_cast<std::int64_t>(PlayerRecord::Size);
  // Only the records locked, of those the file holds whole.
  first_ = std::min(span.First, recordCount_);
  const std::int64_t held =
      std::clamp<std::int64_t>(std::min(span.Count, recordCount_ - first_), 0, recordCount_);

  records_.assign(static_cast<std::size_t>(held) * PlayerRecord::Size, 0);
  const std::int64_t offset = first_ * static_cast<std::int64_t>(PlayerRecord::Size);
  const Transfer read = file_.ReadFresh(records_.data(), records_.size(), offset);
  if (read.HostError != 0) return RecordHostError(read.HostError);
  // Only whole records, as the file holds them now (it may have been cut
  // short since its length was taken).
  const std::size_t done = read.Bytes;
  records_.resize(done - done % PlayerRecord::Size);
  recordCount_ = std::min(recordCount_,
                          first_ + static_cast<std::int64_t>(records_.size() / PlayerRecord::Size));
  changed_.assign(records_.size() / PlayerRecord::Size, false);
  read_.Reset(changed_.size());
}

std::size_t BatchFile::At(std::int64_t player) const {
  return static_cast<std::size_t>(player - first_) * PlayerRecord::Size;
}

PlayerRecord BatchFile::Record(std::int64_t player) const {
  PlayerRecord record;
  std::copy_n(records_.begin() + static_cast<std::ptrdiff_t>(At(player)), PlayerRecord::Size,
              record.Bytes.begin());
  return record;
}

void BatchFile::SetRecord(std::int64_t player, const PlayerRecord& record) {
  const auto at = records_.begin() + static_cast<std::ptrdiff_t>(At(player));
  if (std::equal(record.Bytes.begin(), record.Bytes.end(), at)) return;
  const std::size_t index = static_cast<std::size_t>(player - first_);
  read_.Change(index, &*at, record.Bytes.data());
  std::copy(record.Bytes.begin(), record.Bytes.end(), at);
  changed_[index] = true;
}

bool BatchFile::AnyChanged() const {
  return std::find(changed_.begin(), changed_.end(), true) != changed_.end();
}

void BatchFile::WriteChanged() {
  if (failure_.IsSet()) return;
  if (!file_.IsOpen()) return failure_.Record(codes::FileNotOpen);
  if (journal_ != nullptr && AnyChanged()) {
    journal_->Record(Changes(*this), file_.Identity(), SleepingLockWait());
  }
  bool wrote = false;
  for (std::size_t start = 0; start < changed_.size();) {
    if (!changed_[start]) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < changed_.size() && changed_[end]) ++end;
    const std::size_t size = (end - start) * PlayerRecord::Size;
    const std::uint8_t* data = records_.data() + start * PlayerRecord::Size;
    const std::int64_t offset =
        (first_ + static_cast<std::int64_t>(start)) * static_cast<std::int64_t>(PlayerRecord::Size);
    const Transfer written = WriteFully(ops_, file_.Handle(), data, size, offset);
    if (written.HostError != 0) return RecordHostError(written.HostError);
    if (written.Bytes < size) return failure_.Record(codes::DiskWrite);
    wrote = true;
    start = end;
  }
  if (!wrote) return;
  if (const int error = SyncError(ops_.Sync(file_.Handle())); error != 0) {
    return RecordHostError(error);
  }
  if (journal_ != nullptr) journal_->Landed();
}

void BatchFile::Close() {
  // The locks go with the handle.
  if (const int error = file_.Close(); error != 0) RecordHostError(error);
}

}  // namespace playerfile
