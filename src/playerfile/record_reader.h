#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "playerfile/file_ops.h"
#include "playerfile/named_file.h"
#include "playerfile/player_record.h"
#include "playerfile/record_lock.h"

namespace playerfile {

// Large reads, each a whole number of records.
inline constexpr std::size_t RecordsARead = 690;

// What reading a file's records front to back came to.
struct RecordsRead {
  // The host's error that ended it, or 0.
  int Error = 0;
  // Some records stayed locked past the wait: the reading stops there.
  std::optional<LockResult> Refused;
  // The whole records read.
  std::int64_t Records = 0;
  // The bytes of a trailing partial record (0 for none), once the file was
  // read to its end.
  std::size_t PartialBytes = 0;
};

// The records a read of `bytes` from `offset` touches.
inline RecordSpan TouchedBy(std::int64_t offset, std::size_t bytes) {
  const auto size = static_cast<std::int64_t>(PlayerRecord::Size);
  const std::int64_t first = offset / size;
  const std::int64_t end = (offset + static_cast<std::int64_t>(bytes) + size - 1) / size;
  return {first, end - first};
}

// The first `wanted` whole records of the file `fileName`, from the start,
// to `visit(player, record)` until it returns false; then the file is let
// go. `opened` runs once the file has proved readable (a directory, say,
// fails its first read). A file that can be sought is read a chunk at a
// time under shared locks on the chunk's records, each waited for up to
// `wait`, so that no record a writer that locks is writing is read half
// written; a pipe or a FIFO is read front to back as it comes.
template <typename Opened, typename Visit>
RecordsRead ReadRecordsShared(FileOps& files, const std::string& fileName, std::int64_t wanted,
                              std::chrono::milliseconds wait, Opened opened, Visit visit) {
  constexpr auto Size = static_cast<std::int64_t>(PlayerRecord::Size);
  const std::int64_t end = wanted > std::numeric_limits<std::int64_t>::max() / Size
                               ? std::numeric_limits<std::int64_t>::max()
                               : wanted * Size;
  RecordsRead result;
  NamedFile file(files, fileName, Access::ReadOnly);
  if (const int error = file.Open(false, true); error != 0) {
    result.Error = error;
    return result;
  }
  const int fd = file.Handle();

  std::vector<std::uint8_t> chunk(RecordsARead * PlayerRecord::Size);
  std::size_t held = 0;     // bytes at the front of the chunk, not yet visited
  std::int64_t offset = 0;  // where the next read starts in the file
  bool first = true;
  PlayerRecord record;
  for (bool more = true; more && offset < end;) {
    const auto room =
        static_cast<std::size_t>(std::min<std::int64_t>(chunk.size() - held, end - offset));
    const RecordSpan span = TouchedBy(offset, room);
    bool locked = false;
    if (file.Seekable()) {
      LockPauses pauses(SleepingLockWait(), wait);
      const LockResult lock = HoldRecords(file, span, LockKind::Shared, pauses, Follow::Never);
      if (lock.What == LockOutcome::TimedOut) {
        result.Refused = lock;
        return result;
      }
      locked = lock.What == LockOutcome::Held;
    }
    const FileResult read = files.Read(fd, chunk.data() + held, room);
    if (locked) ReleaseRecords(file, span);
    if (read.Error != 0) {
      result.Error = read.Error;
      return result;
    }
    if (first) opened();
    first = false;
    if (read.Value == 0) break;  // the end; what is held is a partial record
    held += static_cast<std::size_t>(read.Value);
    offset += read.Value;
    const std::size_t whole = held - held % PlayerRecord::Size;
    for (std::size_t at = 0; at < whole && more; at += PlayerRecord::Size) {
      std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(at), PlayerRecord::Size,
                  record.Bytes.begin());
      more = visit(result.Records++, record);
    }
    // A read may end inside a record: its first part waits for the rest.
    std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
              chunk.begin() + static_cast<std::ptrdiff_t>(held), chunk.begin());
    held -= whole;
  }
  // Read to the end, or as far as the visit wanted.
  result.PartialBytes = held;
  result.Error = file.Close();
  return result;
}

}  // namespace playerfile
