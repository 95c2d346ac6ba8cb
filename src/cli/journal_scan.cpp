#include "cli/journal_scan.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cli/messages.h"
#include "playerfile/host_errors.h"
#include "playerfile/record_lock.h"

namespace cli {

namespace {

// Large reads: a journal of a million lines is read in a few hundred.
constexpr std::size_t ReadBytes = 1 << 20;

RunFailure HostFailure(int hostError,
                       std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where, hostError};
}

}  // namespace

JournalScan ScanJournal(playerfile::FileOps& files, const std::string& path,
                        const playerfile::JournalReader::Visit& visit, const ScanWay& way) {
  JournalScan scan;
  const playerfile::FileResult opened = files.Open(path.c_str(), playerfile::Access::ReadOnly);
  if (opened.Error == ENOENT) return scan;
  if (opened.Error != 0) {
    scan.Failure = HostFailure(opened.Error);
    return scan;
  }
  scan.Found = true;
  const int fd = static_cast<int>(opened.Value);
  if (way.Shared) {
    playerfile::LockPauses pauses(playerfile::SleepingLockWait(), way.Limit);
    for (;;) {
      const playerfile::FileResult locked = files.LockShared(fd, 0, 0);
      // A file system without locks is read as it is.
      if (locked.Error != EAGAIN) break;
      if (!pauses.Pause()) {
        pauses.Over();
        files.Close(fd);
        scan.Failure = HostFailure(EAGAIN);
        return scan;
      }
    }
    pauses.Over();
  }
  playerfile::JournalReader reader(
      visit,
      [&](std::int64_t number, std::string_view why) {
        if (way.TellBad) {
          WriteStandardError(
              ErrorLine(path + ":" + std::to_string(number) + ": " + std::string(why)));
        }
      },
      way.Ended);
  std::vector<std::uint8_t> piece(ReadBytes);
  for (;;) {
    const playerfile::FileResult read = files.Read(fd, piece.data(), piece.size());
    if (read.Error != 0) {
      files.Close(fd);
      scan.Failure = HostFailure(read.Error);
      return scan;
    }
    if (read.Value == 0) break;
    reader.Feed(
        {reinterpret_cast<const char*>(piece.data()), static_cast<std::size_t>(read.Value)});
  }
  reader.Finish();
  files.Close(fd);
  return scan;
}

}  // namespace cli
