#include "playerfile/player_file.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "playerfile/host_errors.h"

namespace playerfile {

namespace codes = console::codes;

namespace {

// A file put in the name's place again each time it is opened: after this
// many, the last one opened is used.
constexpr int MostReopens = 16;

// The game's own arithmetic for a record's position: index * 95 in 32 bits,
// wrapping. Negative: before the start of the file, which nothing reaches.
std::int32_t PositionOf(std::int32_t index) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) *
                                   static_cast<std::uint32_t>(PlayerRecord::Size));
}

Transfer ReadWhole(FileOps& ops, int fd, std::int64_t position, PlayerRecord& record) {
  return ReadFully(ops, fd, record.Bytes.data(), PlayerRecord::Size, position);
}

Transfer WriteWhole(FileOps& ops, int fd, std::int64_t position, const PlayerRecord& record) {
  return WriteFully(ops, fd, record.Bytes.data(), PlayerRecord::Size, position);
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
  ops_.CloseWatch(watch_);
}

bool PlayerFile::CheckOpen() {
  if (fd_ >= 0) return true;
  failure_.Record(codes::FileNotOpen);
  return false;
}

void PlayerFile::RecordHostError(int hostError) {
  failure_.Record(FailureCodeForHostError(hostError), hostError);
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
  known_.Valid = false;
  if (access_ == Access::ReadOnly) return;
  // Each write-back compares this with the file the name leads to then.
  identity_ = ops_.Identify(fd_);
  if (identity_.Error != 0) RecordHostError(identity_.Error);
}

void PlayerFile::SeekRecord(std::int32_t index) {
  if (!CheckOpen()) return;
  const std::int32_t position = PositionOf(index);
  if (position < 0) {
    // What the host's seek says to an offset before the start of the file.
    RecordHostError(EINVAL);
    return;
  }
  position_ = position;
}

void PlayerFile::ReadRecord(PlayerRecord& record) {
  if (!CheckOpen()) return;
  if (nameNews_) {
    // The name may lead elsewhere since the last write-back: show the file
    // it leads to. A name that leads nowhere is the next write-back's stop.
    nameNews_ = false;
    FollowName(false, [] {});
  }
  if (known_.Valid && known_.Position == position_) {
    record = known_.Record;
    known_.Valid = false;
    position_ += static_cast<std::int64_t>(PlayerRecord::Size);
    return;
  }
  known_.Valid = false;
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
  if (const int error = SyncError(ops_.Sync(fd_)); error != 0) RecordHostError(error);
}

bool PlayerFile::LockRecord(std::int64_t at, bool shared) {
  for (int attempt = 0;; ++attempt) {
    const FileResult lock = shared ? ops_.LockShared(fd_, at, PlayerRecord::Size)
                                   : ops_.Lock(fd_, at, PlayerRecord::Size, 0);
    // Another program holds it (EACCES on some systems), or a signal came.
    const bool refused = lock.Error == EAGAIN || lock.Error == EACCES || lock.Error == EINTR;
    if (!refused) {
      if (attempt > 0) lockWait_->Over();
      // Any other error: a file that takes no locks, which is done without;
      // the read and the write still report every real fault.
      return lock.Error == 0;
    }
    lockWait_->Pause(attempt);
  }
}

int PlayerFile::Reopen(bool report) {
  const FileResult opened = ops_.Open(fileName_.c_str(), access_);
  if (opened.Error != 0) {
    if (report) RecordHostError(opened.Error);
    return opened.Error;
  }
  const int fd = static_cast<int>(opened.Value);
  const FileIdentity identity = ops_.Identify(fd);
  if (identity.Error != 0) {
    ops_.Close(fd);
    if (report) RecordHostError(identity.Error);
    return identity.Error;
  }
  // The file that lost its name is never written again; its locks go with
  // the handle. Everything written to it was synced.
  ops_.Close(fd_);
  fd_ = fd;
  identity_ = identity;
  known_.Valid = false;
  if (watch_.Fd >= 0) ops_.RenewWatch(watch_, fileName_.c_str());
  return 0;
}

template <typename Reopened>
FileIdentity PlayerFile::FollowName(bool report, Reopened reopened) {
  FileIdentity named;
  for (int tries = 0;; ++tries) {
    named = ops_.IdentifyName(fileName_.c_str());
    if (named.Error != 0) {
      if (report) RecordHostError(named.Error);
      return named;
    }
    // Put in place again each time it was opened: go on with the last one.
    if (named.SameFile(identity_) || tries == MostReopens) return named;
    named.Error = Reopen(report);
    if (named.Error != 0) return named;
    reopened();
  }
}

PlayerFile::WriteBack PlayerFile::WriteBackRecord(const PlayerRecord& record,
                                                  std::optional<FieldId> edited) {
  WriteBack result;
  known_.Valid = false;
  if (!CheckOpen()) return result;
  const std::int64_t at = position_;
  // Another writer that locks waits for us, and we for it, so neither
  // change is lost between the fresh read and the write.
  bool locked = LockRecord(at, false);
  const auto unlock = [&] {
    // A lock that cannot be let go of goes with the handle at the latest.
    if (locked) ops_.Unlock(fd_, at, PlayerRecord::Size);
  };
  // Under the lock, the file the name leads to now: a file put in its
  // place (by a rename, as restoring a backup or saving through a
  // temporary file does) takes the edit, and is locked in turn. A name
  // that leads nowhere is 2: nothing is made in its place.
  const FileIdentity named = FollowName(true, [&] { locked = LockRecord(at, false); });
  if (named.Error != 0) {
    unlock();
    return result;
  }
  result.Length = named.Length;

  PlayerRecord merged;
  const Transfer fresh = ReadWhole(ops_, fd_, at, merged);
  if (fresh.HostError != 0) {
    RecordHostError(fresh.HostError);
    unlock();
    return result;
  }
  const bool gone = fresh.Bytes < PlayerRecord::Size;
  if (gone || merged.FirstName() != record.FirstName() || merged.LastName() != record.LastName()) {
    // Emptied, cut short or the last miner removed: a record is never made
    // again. Miners moved up: the edit must not land on the one now here.
    result.What = gone ? WriteBack::Outcome::Gone : WriteBack::Outcome::OtherMiner;
    if (edited) failure_.Record(codes::DiskRead);
    unlock();
    return result;
  }

  if (edited) CopyField(*edited, record, merged);
  WriteRecord(merged);
  if (!failure_.IsSet()) {
    result.What = WriteBack::Outcome::Written;
    if (watch_.Fd >= 0) {
      // Our own write is news to the watch: taken here, under the lock, so
      // that the wait does not wake for it. A writer that locks cannot have
      // changed the record since; news of the name is kept for the load.
      nameNews_ = ops_.ReadWatch(watch_).Name || nameNews_;
      known_ = Known{!nameNews_, at, merged};
    }
  }
  unlock();
  return result;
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
  return RecordsIn(length.Value);
}

std::int32_t PlayerFile::RecordsIn(std::int64_t length) {
  const std::int64_t count = length / static_cast<std::int64_t>(PlayerRecord::Size);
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

bool PlayerFile::Watch() {
  if (fd_ < 0) return false;
  if (watch_.Fd < 0) watch_ = ops_.OpenWatch(fileName_.c_str());
  return watch_.Fd >= 0;
}

int PlayerFile::RereadMilliseconds() const {
  return fd_ >= 0 && identity_.Networked ? NetworkRereadMilliseconds : 0;
}

WatchNews PlayerFile::TakeNews() {
  WatchNews news = ops_.ReadWatch(watch_);
  if (news.Content || news.Name) known_.Valid = false;
  nameNews_ = nameNews_ || news.Name;
  news.Name = nameNews_;
  return news;
}

bool PlayerFile::ReadForView(std::int32_t index, PlayerRecord& record) {
  if (!CheckOpen()) return false;
  // On a network file system no news tells of a file put in place by
  // another machine: the name is looked at every time.
  if (nameNews_ || identity_.Networked) {
    nameNews_ = false;
    // A name that leads nowhere, or to a file that cannot be opened, is
    // the next write-back's to report; the view shows on.
    FollowName(false, [] {});
  }
  const std::int32_t at = PositionOf(index);
  if (at < 0) return false;
  const bool locked = LockRecord(at, true);
  PlayerRecord fresh;
  const Transfer read = ReadWhole(ops_, fd_, at, fresh);
  if (locked) ops_.Unlock(fd_, at, PlayerRecord::Size);
  if (read.HostError != 0) {
    RecordHostError(read.HostError);
    return false;
  }
  if (read.Bytes < PlayerRecord::Size) return false;
  record = fresh;
  return true;
}

}  // namespace playerfile
