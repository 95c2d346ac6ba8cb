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
  const Transfer transfer = TransferWhole([&](std::size_t done) {
    return ops_.ReadAt(fd_, record.Bytes.data() + done, PlayerRecord::Size - done,
                       position_ + static_cast<std::int64_t>(done));
  });
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskRead);
}

void PlayerFile::WriteRecord(const PlayerRecord& record) {
  if (!CheckOpen()) return;
  const Transfer transfer = TransferWhole([&](std::size_t done) {
    return ops_.WriteAt(fd_, record.Bytes.data() + done, PlayerRecord::Size - done,
                        position_ + static_cast<std::int64_t>(done));
  });
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskWrite);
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
