#include "playerfile/batch_file.h"

#include <utility>

#include "playerfile/host_errors.h"

namespace playerfile {

BatchFile::BatchFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
                     Access access)
    : failure_(failure), access_(access), file_(ops, std::move(fileName), access) {}

BatchFile::~BatchFile() = default;

void BatchFile::Open() {
  if (failure_.IsSet()) return;
  if (const int error = file_.Open(); error != 0) {
    // A file refused at the name is told why.
    failure_.Record(FailureCodeForHostError(error), error,
                    error == EACCES ? file_.Refusal() : std::string());
  }
}

void BatchFile::Start(std::chrono::milliseconds wait) {
  change_.reset();
  pauses_.emplace(SleepingLockWait(), wait);
  change_.emplace(failure_, file_, access_, *pauses_);
  if (journal_ != nullptr) change_->SetJournal(*journal_);
}

LockResult BatchFile::Make(std::int64_t first, std::int64_t count, std::chrono::milliseconds wait,
                           const Work& work) {
  Start(wait);
  return change_->Make(first, count, [&] { return work(*this); });
}

LockResult BatchFile::ReadRecords(std::int64_t first, std::int64_t count,
                                  std::chrono::milliseconds wait) {
  Start(wait);
  lock_ = change_->ReadRecords(first, count);
  return lock_;
}

Change::Written BatchFile::WriteChanged() {
  if (!change_) return Change::Written::Done;
  return change_->WriteChanged(lock_);
}

void BatchFile::Close() {
  // The locks go with the handle.
  if (const int error = file_.Close(); error != 0) {
    // A file refused at the name is told why.
    failure_.Record(FailureCodeForHostError(error), error,
                    error == EACCES ? file_.Refusal() : std::string());
  }
}

}  // namespace playerfile
