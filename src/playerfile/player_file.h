#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/failure.h"
#include "playerfile/change_journal.h"
#include "playerfile/change_watch.h"
#include "playerfile/file_ops.h"
#include "playerfile/named_file.h"
#include "playerfile/player_record.h"

namespace playerfile {

// The game's player file, "PLAYER.DAT" in the working directory unless
// another name is given: 95-byte records, no header. Every operation leaves its outcome in the
// shared PendingFailure instead of returning an error; the caller checks after each.
class PlayerFile {
 public:
  static constexpr const char* DefaultFileName = "PLAYER.DAT";
  // How often the shown record is read again while the editor waits, on a
  // network file system, where other machines' writes raise no change
  // notification here.
  static constexpr int NetworkRereadMilliseconds = 500;

  // What a write-back did.
  struct WriteBack {
    enum class Outcome {
      Written,     // the record, with the pass's edit, is in the file
      Gone,        // fewer than a whole record is there now: nothing written
      OtherMiner,  // the record there holds other names: nothing written
      Failed,      // a failure is pending: nothing written, or only part
    };
    Outcome What = Outcome::Failed;
    // The file's length at the write-back (the file the name leads to).
    std::int64_t Length = 0;
  };

  explicit PlayerFile(console::PendingFailure& failure);
  // The same on other file calls than the host's (tests make them fail).
  PlayerFile(console::PendingFailure& failure, FileOps& ops);
  // The file by another name (a path), opened as `access` says.
  PlayerFile(console::PendingFailure& failure, FileOps& ops, std::string fileName,
             Access access = Access::ReadWrite);
  ~PlayerFile();
  PlayerFile(const PlayerFile&) = delete;
  PlayerFile& operator=(const PlayerFile&) = delete;

  // Opens the existing file (for reading and writing, unless made to read
  // only); never creates it. One that cannot be sought (a pipe, a FIFO, a
  // terminal) is refused as access denied.
  void OpenPlayerFile();
  // Position := index * 95 in 32-bit arithmetic (not compared with the
  // record count). A position before the start of the file cannot be reached:
  // that fails like a host seek would, and the position stays where it was.
  void SeekRecord(std::int32_t index);
  // The record at the position. Right after a write-back at the same
  // position, while the file is watched and nothing was heard of since, the
  // record is the one written, without reading it again: the watch would
  // have told of any later change.
  void ReadRecord(PlayerRecord& record);
  // One write of the whole record, reaching the file at once, then made
  // durable (a file that cannot be synced by its nature, a device, counts
  // as synced).
  void WriteRecord(const PlayerRecord& record);
  // Writes `record`, read at this position earlier, back there, into the
  // miner it was read as and into the file the name leads to now, without
  // undoing what other programs wrote meanwhile:
  //  - under a write lock on the record, waited for as long as another
  //    program holds it (see SetLockWait); where locks cannot be had at
  //    all, without one;
  //  - if the name leads to another file now, that one is opened, and the
  //    one that lost the name is never written again; a name that leads
  //    nowhere fails as an open would (2) and nothing is created; a file
  //    put in place that is not fit to be taken (see NamedFile) is access
  //    denied (5), and neither file is written;
  //  - the record is read afresh, and only the `edited` field is taken
  //    from `record` (none: nothing is); that is written as WriteRecord
  //    writes;
  //  - when fewer than a whole record is there, or the record holds other
  //    names than `record` (another miner moved into its place), nothing is
  //    written, and with an edit that is the failure 100: the player it
  //    was typed for is not in the file.
  WriteBack WriteBackRecord(const PlayerRecord& record, std::optional<FieldId> edited);
  // File length div 95; leaves the position alone. Only failure: 103.
  std::int32_t RecordCount();
  // The record count of a file of `length` bytes, as RecordCount counts.
  static std::int32_t RecordsIn(std::int64_t length);
  void ClosePlayerFile();

  // The name the file is looked up by, resolved against the working folder
  // at the open: what else reads the file by name (the editor's search)
  // follows the same folder.
  const std::string& Path() const { return file_.Path(); }

  // Who waits while another program holds a lock the file needs: a
  // plain sleep unless set.
  void SetLockWait(LockWait& wait) { lockWait_ = &wait; }
  // Who accounts for each write-back that changes bytes, before it is
  // written (see ChangeJournal); none unless set.
  void SetJournal(ChangeJournal& journal) { journal_ = &journal; }

  // Change notification on the open file and its folder, for showing
  // other programs' changes as they come; false where it cannot be had
  // (the file then works as it did without it).
  bool Watch();
  // The watch's descriptor, readable when it has news; -1 without one.
  int WatchFd() const { return watch_.Fd(); }
  // How often to read the shown record again without news: on a network
  // file system, NetworkRereadMilliseconds; elsewhere 0 (never).
  int RereadMilliseconds() const;
  // What the watch heard since the last look, emptying it; news of the name
  // stands until a read (ReadRecord, ReadForView) has looked at the name.
  WatchNews TakeNews();
  // The record at `index` as the file the name leads to now holds it, read
  // under a shared lock (waited for as the write-back waits), so that a
  // record another program is writing under its lock is never seen half
  // written. False when it is not there whole; a failure is recorded as the
  // other operations record theirs. The position is left alone.
  bool ReadForView(std::int32_t index, PlayerRecord& record);

 private:
  bool CheckOpen();
  // Advances the position by the bytes moved and records the failure, if
  // any: the host's error, or `shortCode` for a record moved only in part.
  void FinishTransfer(std::size_t moved, int hostError, std::uint16_t shortCode);
  void RecordHostError(int hostError);
  // After a whole record was written: makes it durable.
  void SyncWritten();
  // What follows a file put in the name's place: the cached record is
  // forgotten, and the watch moved to it.
  void Reopened();
  // A look at the name outside a write-back, for what is shown: a name that
  // leads nowhere, or to a file that cannot be taken, is the next
  // write-back's to report.
  void FollowForView();

  // The record a write-back left in the file, while nothing has been heard
  // of since.
  struct Known {
    bool Valid = false;
    std::int64_t Position = 0;
    PlayerRecord Record;
  };

  console::PendingFailure& failure_;
  FileOps& ops_;
  NamedFile file_;
  std::int64_t position_ = 0;
  LockWait* lockWait_ = &SleepingLockWait();
  ChangeJournal* journal_ = nullptr;
  ChangeWatch watch_;
  // The watch could not be moved to a file put in place: it may miss
  // changes, so nothing is taken from it as unchanged.
  bool watchBlind_ = false;
  // The watch said the name may lead elsewhere; not yet looked at.
  bool nameNews_ = false;
  Known known_;
};

}  // namespace playerfile
