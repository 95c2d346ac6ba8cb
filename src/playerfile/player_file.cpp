#include "playerfile/player_file.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "playerfile/host_errors.h"

namespace playerfile {

namespace codes = console::codes;

namespace {

// A whole record moved in as many pieces as the host hands over. Only the
// end of the file, a host that moves nothing, or an error makes it short.
struct Transfer {
  std::size_t Bytes = 0;
  int HostError = 0;
};

template <typename Piece>
Transfer TransferWhole(Piece piece) {
  std::size_t done = 0;
  while (done < PlayerRecord::Size) {
    const FileResult moved = piece(done);
    if (moved.Error != 0) return {done, moved.Error};
    // Nothing moved: the end of the file, or a host that would make us
    // loop for ever.
    if (moved.Value == 0) break;
    done += static_cast<std::size_t>(moved.Value);
  }
  return {done, 0};
}

Transfer ReadWhole(FileOps& ops, int fd, std::int64_t position, PlayerRecord& record) {
  return TransferWhole([&](std::size_t done) {
    return ops.ReadAt(fd, record.Bytes.data() + done, PlayerRecord::Size - done,
                      position + static_cast<std::int64_t>(done));
  });
}

Transfer WriteWhole(FileOps& ops, int fd, std::int64_t position, const PlayerRecord& record) {
  return TransferWhole([&](std::size_t done) {
    return ops.WriteAt(fd, record.Bytes.data() + done, PlayerRecord::Size - done,
                       position + static_cast<std::int64_t>(done));
  });
}

}  // namespace

PlayerFile::PlayerFile(console::PendingFailure& failure) : PlayerFile(failure, HostFileOps()) {}

PlayerFile::PlayerFile(console::PendingFailure& failure, FileOps& ops)
    : PlayerFile(failure, ops, DefaultFileName) {}

PlayerFile::PlayerFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
                       Access access)
    : failure_(failure), ops_(ops), fileName_(std::move(fileName)), access_(access) {}

PlayerFile::~PlayerFile() {
  // A run-time stop never gets here; on the way out there is nobody left to
  // report a failure of this close to, and every record is already written.
  if (fd_ >= 0) ops_.Close(fd_);
}

bool PlayerFile::CheckOpen() {
  if (fd_ >= 0) return true;
  failure_.Record(codes::FileNotOpen);
  return false;
}

void PlayerFile::RecordHostError(int hostError) {
  failure_.Record(FailureCodeForHostError(hostError));
}

void PlayerFile::OpenPlayerFile() {
  if (fd_ >= 0) {
    // Opening again starts afresh; the old handle must not leak.
    const FileResult closed = ops_.Close(fd_);
    fd_ = -1;
    if (closed.Error != 0) RecordHostError(closed.Error);
  }
  position_ = 0;
  const FileResult opened = ops_.Open(fileName_.c_str(), access_);
  if (opened.Error != 0) {
    RecordHostError(opened.Error);
    return;
  }
  // Records are read and written at their positions: a pipe or a terminal
  // holds none, and is refused before anything is drawn.
  const FileResult seekable = ops_.Seekable(static_cast<int>(opened.Value));
  if (seekable.Error != 0) {
    ops_.Close(static_cast<int>(opened.Value));
    RecordHostError(seekable.Error);
    return;
  }
  fd_ = static_cast<int>(opened.Value);
}

void PlayerFile::SeekRecord(std::int32_t index) {
  if (!CheckOpen()) return;
  // The game's own arithmetic: index * 95 in 32 bits, wrapping.
  const auto position = static_cast<std::int32_t>(static_cast<std::uint32_t>(index) *
                                                  static_cast<std::uint32_t>(PlayerRecord::Size));
  if (position < 0) {
    // What the host's seek says to an offset before the start of the file.
    RecordHostError(EINVAL);
    return;
  }
  position_ = position;
}

void PlayerFile::ReadRecord(PlayerRecord& record) {
  if (!CheckOpen()) return;
  const Transfer transfer = ReadWhole(ops_, fd_, position_, record);
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskRead);
}

void PlayerFile::WriteRecord(const PlayerRecord& record) {
  if (!CheckOpen()) return;
  const Transfer transfer = WriteWhole(ops_, fd_, position_, record);
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskWrite);
  if (transfer.HostError == 0 && transfer.Bytes == PlayerRecord::Size) SyncWritten();
}

void PlayerFile::SyncWritten() {
  const FileResult synced = ops_.Sync(fd_);
  // A device or a pipe has no storage of its own to make durable.
  if (synced.Error != 0 && synced.Error != EINVAL) RecordHostError(synced.Error);
}

void PlayerFile::WriteBackRecord(const PlayerRecord& record, std::optional<FieldId> edited) {
  if (!CheckOpen()) return;
  const std::int64_t at = position_;
  // Another writer that locks waits for us, and we for it, so neither
  // change is lost between the fresh read and the write.
  const bool locked = ops_.Lock(fd_, at, PlayerRecord::Size, LockWaitMilliseconds).Error == 0;

  PlayerRecord merged;
  const Transfer fresh = ReadWhole(ops_, fd_, at, merged);
  if (fresh.HostError != 0) {
    RecordHostError(fresh.HostError);
  } else {
    if (fresh.Bytes < PlayerRecord::Size) {
      // The record is gone or cut short meanwhile: it is put back whole.
      merged = record;
    } else if (edited) {
      CopyField(*edited, record, merged);
    }
    WriteRecord(merged);
  }

  // A lock that cannot be let go of goes with the handle at the latest;
  // the record is written either way, so nothing is reported.
  if (locked) ops_.Unlock(fd_, at, PlayerRecord::Size);
}

void PlayerFile::FinishTransfer(std::size_t moved, int hostError, std::uint16_t shortCode) {
  position_ += static_cast<std::int64_t>(moved);
  if (hostError != 0) {
    RecordHostError(hostError);
  } else if (moved < PlayerRecord::Size) {
    failure_.Record(shortCode);
  }
}

std::int32_t PlayerFile::RecordCount() {
  if (!CheckOpen()) return 0;
  // The length comes from the file itself, so the position is never touched.
  const FileResult length = ops_.Length(fd_);
  if (length.Error != 0) return 0;
  const std::int64_t count = length.Value / static_cast<std::int64_t>(PlayerRecord::Size);
  if (count > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(count);
}

void PlayerFile::ClosePlayerFile() {
  if (!CheckOpen()) return;
  const FileResult closed = ops_.Close(fd_);
  // The handle is released even when the close reports an error.
  fd_ = -1;
  position_ = 0;
  if (closed.Error != 0) RecordHostError(closed.Error);
}

}  // namespace playerfile
