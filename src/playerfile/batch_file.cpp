#include "playerfile/batch_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "playerfile/host_errors.h"

namespace playerfile {

namespace codes = console::codes;

BatchFile::BatchFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
                     Access access)
    : failure_(failure), ops_(ops), fileName_(std::move(fileName)), access_(access) {}

BatchFile::~BatchFile() {
  // Only on a way out that reports something else already.
  if (fd_ >= 0) ops_.Close(fd_);
}

void BatchFile::RecordHostError(int hostError) {
  failure_.Record(FailureCodeForHostError(hostError), hostError);
}

void BatchFile::Open() {
  if (failure_.IsSet()) return;
  const FileResult opened = ops_.Open(fileName_.c_str(), access_);
  if (opened.Error != 0) return RecordHostError(opened.Error);
  const int fd = static_cast<int>(opened.Value);
  // Records are read and written at their places: a pipe holds none.
  const FileResult seekable = ops_.Seekable(fd);
  if (seekable.Error != 0) {
    ops_.Close(fd);
    return RecordHostError(seekable.Error);
  }
  fd_ = fd;
}

int BatchFile::LockWholeFile(std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) return EBADF;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Count 0: from the start to the end of the file, however long it grows.
    const FileResult locked = ops_.Lock(fd_, 0, 0, static_cast<int>(std::max<long long>(left, 0)));
    if (locked.Error == 0) return 0;
    // A signal ends the host's wait, not ours: a nightly script is not
    // there to retry at once.
    if (locked.Error != EINTR) return locked.Error;
    if (Clock::now() >= deadline) return EAGAIN;
  }
}

void BatchFile::ReadRecords(std::int64_t first, std::int64_t count) {
  if (failure_.IsSet()) return;
  if (fd_ < 0) return failure_.Record(codes::FileNotOpen);
  const FileResult length = ops_.Length(fd_);
  if (length.Error != 0) return RecordHostError(length.Error);
  recordCount_ = length.Value / static_cast<std::int64_t>(PlayerRecord::Size);
  first_ = std::clamp<std::int64_t>(first, 0, recordCount_);
  const std::int64_t held = std::clamp<std::int64_t>(count, 0, recordCount_ - first_);

  records_.assign(static_cast<std::size_t>(held) * PlayerRecord::Size, 0);
  const std::int64_t offset = first_ * static_cast<std::int64_t>(PlayerRecord::Size);
  const Transfer read = ReadFully(ops_, fd_, records_.data(), records_.size(), offset);
  if (read.HostError != 0) return RecordHostError(read.HostError);
  // Only whole records, as the file holds them now (it may have been cut
  // short since its length was taken).
  const std::size_t done = read.Bytes;
  records_.resize(done - done % PlayerRecord::Size);
  recordCount_ = std::min(recordCount_,
                          first_ + static_cast<std::int64_t>(records_.size() / PlayerRecord::Size));
  changed_.assign(records_.size() / PlayerRecord::Size, false);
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
  std::copy(record.Bytes.begin(), record.Bytes.end(), at);
  changed_[static_cast<std::size_t>(player - first_)] = true;
}

bool BatchFile::AnyChanged() const {
  return std::find(changed_.begin(), changed_.end(), true) != changed_.end();
}

void BatchFile::WriteChanged() {
  if (failure_.IsSet()) return;
  if (fd_ < 0) return failure_.Record(codes::FileNotOpen);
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
    const Transfer written = WriteFully(ops_, fd_, data, size, offset);
    if (written.HostError != 0) return RecordHostError(written.HostError);
    if (written.Bytes < size) return failure_.Record(codes::DiskWrite);
    wrote = true;
    start = end;
  }
  if (!wrote) return;
  if (const int error = SyncError(ops_.Sync(fd_)); error != 0) RecordHostError(error);
}

void BatchFile::Close() {
  if (fd_ < 0) return;
  const FileResult closed = ops_.Close(fd_);
  // The handle is released even when the close reports an error.
  fd_ = -1;
  if (closed.Error != 0) RecordHostError(closed.Error);
}

}  // namespace playerfile
