#include "playerfile/player_file.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "playerfile/change.h"
#include "playerfile/host_errors.h"
#include "playerfile/record_lock.h"

namespace playerfile {

namespace codes = console::codes;

namespace {

// The game's own arithmetic for a record's position: index * 95 in 32 bits,
// wrapping. Negative: before the start of the file, which nothing reaches.
std::int32_t PositionOf(std::int32_t index) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) *
                                   static_cast<std::uint32_t>(PlayerRecord::Size));
}

Transfer ReadFresh(NamedFile& file, std::int64_t position, PlayerRecord& record) {
  return file.ReadFresh(record.Bytes.data(), PlayerRecord::Size, position);
}

Transfer WriteWhole(FileOps& ops, int fd, std::int64_t position, const PlayerRecord& record) {
  return WriteFully(ops, fd, record.Bytes.data(), PlayerRecord::Size, position);
}

// The one record at a position, for its lock.
RecordSpan RecordAt(std::int64_t position) {
  return {position / static_cast<std::int64_t>(PlayerRecord::Size), 1};
}

}  // namespace

PlayerFile::PlayerFile(console::PendingFailure& failure) : PlayerFile(failure, HostFileOps()) {}

PlayerFile::PlayerFile(console::PendingFailure& failure, FileOps& ops)
    : PlayerFile(failure, ops, DefaultFileName) {}

PlayerFile::PlayerFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
                       Access access)
    : failure_(failure), ops_(ops), file_(ops, std::move(fileName), access), watch_(ops) {}

// A run-time stop never gets here; on the way out there is nobody left to
// report a failure of the file's close to, and every record is already
// written.
PlayerFile::~PlayerFile() = default;

bool PlayerFile::CheckOpen() {
  if (file_.IsOpen()) return true;
  failure_.Record(codes::FileNotOpen);
  return false;
}

void PlayerFile::RecordHostError(int hostError) {
  // A file refused at the name is told why.
  failure_.Record(FailureCodeForHostError(hostError), hostError,
                  hostError == EACCES ? file_.Refusal() : std::string());
}

void PlayerFile::OpenPlayerFile() {
  position_ = 0;
  known_.Valid = false;
  // Records are read and written at their positions: a pipe or a terminal
  // holds none, and is refused before anything is drawn. Each write-back
  // compares the identity with the file the name leads to then.
  if (const int error = file_.Open(); error != 0) {
    RecordHostError(error);
  }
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
    // it leads to.
    nameNews_ = false;
    FollowForView();
  }
  if (known_.Valid && known_.Position == position_) {
    record = known_.Record;
    known_.Valid = false;
    position_ += static_cast<std::int64_t>(PlayerRecord::Size);
    return;
  }
  known_.Valid = false;
  const Transfer transfer = ReadFresh(file_, position_, record);
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskRead);
}

void PlayerFile::WriteRecord(const PlayerRecord& record) {
  if (!CheckOpen()) return;
  const Transfer transfer = WriteWhole(ops_, file_.Handle(), position_, record);
  FinishTransfer(transfer.Bytes, transfer.HostError, codes::DiskWrite);
  if (transfer.HostError == 0 && transfer.Bytes == PlayerRecord::Size) SyncWritten();
}

void PlayerFile::SyncWritten() {
  if (const int error = SyncError(ops_.Sync(file_.Handle())); error != 0) RecordHostError(error);
}

void PlayerFile::Reopened() {
  known_.Valid = false;
  if (watch_.Fd() >= 0 && !watch_.Renew(file_.Path())) watchBlind_ = true;
}

void PlayerFile::FollowForView() {
  if (file_.FollowName().Reopened) Reopened();
}

PlayerFile::WriteBack PlayerFile::WriteBackRecord(const PlayerRecord& record,
                                                  std::optional<FieldId> edited) {
  WriteBack result;
  known_.Valid = false;
  if (!CheckOpen()) return result;
  const std::int64_t player = position_ / static_cast<std::int64_t>(PlayerRecord::Size);
  // Another writer that locks waits for us, and we for it, so neither
  // change is lost between the fresh read and the write. Under the locks,
  // the file the name leads to now: a file put in its place (by a rename,
  // as restoring a backup or saving through a temporary file does) takes
  // the edit, and is locked in turn. A name that leads nowhere is 2:
  // nothing is made in its place.
  LockPauses pauses(*lockWait_, std::nullopt);
  Change change(failure_, file_, Access::ReadWrite, pauses);
  if (journal_ != nullptr) change.SetJournal(*journal_);
  PlayerRecord merged;
  change.Make(player, 1, [&] {
    // Emptied, cut short or the last miner removed: a record is never made
    // again. Miners moved up: the edit must not land on the one now here.
    if (change.Held() == 0 || change.First() != player) {
      result.What = WriteBack::Outcome::Gone;
      return false;
    }
    merged = change.Record(player);
    if (!merged.SameMiner(record)) {
      result.What = WriteBack::Outcome::OtherMiner;
      return false;
    }
    if (edited) CopyField(*edited, record, merged);
    // Written straight back, changed or not; journaled only if changed.
    change.SetRecord(player, merged, true);
    result.What = WriteBack::Outcome::Written;
    return true;
  });
  result.Length = change.Length();
  if (change.Reopened()) Reopened();
  if (failure_.IsSet()) {
    result.What = WriteBack::Outcome::Failed;
  } else if (result.What == WriteBack::Outcome::Written) {
    const std::int64_t at = position_;
    // As a write of the record leaves it: past the record.
    position_ += static_cast<std::int64_t>(PlayerRecord::Size);
    if (watch_.Fd() >= 0) {
      // Our own write is news to the watch: taken here, under the lock, so
      // that the wait does not wake for it. A writer that locks cannot have
      // changed the record since; news of the name is kept for the load. A
      // watch that could not follow the file is trusted with nothing.
      nameNews_ = watch_.Read().Name || nameNews_;
      known_ = Known{!nameNews_ && !watchBlind_, at, merged};
    }
  } else if (result.What != WriteBack::Outcome::Failed && edited) {
    failure_.Record(codes::DiskRead);
  }
  change.Release();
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
  const FileResult length = ops_.Length(file_.Handle());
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
  position_ = 0;
  if (const int error = file_.Close(); error != 0) RecordHostError(error);
}

bool PlayerFile::Watch() {
  if (!file_.IsOpen()) return false;
  if (watch_.Fd() < 0) watch_.Open(file_.Path());
  return watch_.Fd() >= 0;
}

int PlayerFile::RereadMilliseconds() const {
  return file_.IsOpen() && file_.Identity().Networked ? NetworkRereadMilliseconds : 0;
}

WatchNews PlayerFile::TakeNews() {
  WatchNews news = watch_.Read();
  if (news.Content || news.Name) known_.Valid = false;
  nameNews_ = nameNews_ || news.Name;
  news.Name = nameNews_;
  return news;
}

bool PlayerFile::ReadForView(std::int32_t index, PlayerRecord& record) {
  if (!CheckOpen()) return false;
  // On a network file system no news tells of a file put in place by
  // another machine: the name is looked at every time.
  if (nameNews_ || file_.Identity().Networked) {
    nameNews_ = false;
    FollowForView();
  }
  const std::int32_t at = PositionOf(index);
  if (at < 0) return false;
  LockPauses pauses(*lockWait_, std::nullopt);
  const LockResult lock =
      HoldRecords(file_, RecordAt(at), LockKind::Shared, pauses, Follow::AtPauses);
  if (lock.Reopened) Reopened();
  if (lock.What == LockOutcome::Failed) return false;
  PlayerRecord fresh;
  const Transfer read = ReadFresh(file_, at, fresh);
  if (lock.What == LockOutcome::Held) ReleaseRecords(file_, RecordAt(at));
  if (read.HostError != 0) {
    RecordHostError(read.HostError);
    return false;
  }
  if (read.Bytes < PlayerRecord::Size) return false;
  record = fresh;
  return true;
}

}  // namespace playerfile
