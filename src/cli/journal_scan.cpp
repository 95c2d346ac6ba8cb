#include "cli/journal_scan.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "cli/messages.h"
#include "playerfile/host_errors.h"
#include "playerfile/journal_file.h"
#include "playerfile/record_lock.h"

namespace cli {

namespace {

// Large reads: a journal of a million lines is read in a few hundred.
constexpr std::size_t ReadBytes = 1 << 20;

RunFailure HostFailure(int hostError,
                       std::source_location where = std::source_location::current()) {
  return {playerfile::FailureCodeForHostError(hostError), where, hostError, {}};
}

// What the journal is judged against: the player file, where it is.
playerfile::JournalAccess AccessOf(playerfile::FileOps& files, const std::string& playerFile) {
  if (playerFile.empty()) return playerfile::JournalAccess(0);
  const playerfile::FileIdentity player = files.IdentifyName(playerFile.c_str());
  if (player.Error != 0) return playerfile::JournalAccess(0);
  return playerfile::JournalAccess(player);
}

}  // namespace

JournalScan ScanJournal(playerfile::FileOps& files, const std::string& path,
                        const playerfile::JournalReader::Visit& visit, const ScanWay& way) {
  JournalScan scan;
  const playerfile::JournalAccess access = AccessOf(files, way.PlayerFile);
  std::string why;
  bool made = false;
  const playerfile::FileResult opened = files.OpenJournalJudged(
      path.c_str(), true, 0,
      [&](const playerfile::FileIdentity& found) {
        const int refused = playerfile::JudgeJournal(files, found, access);
        if (refused == 0) return 0;
        why = access.Player && found.SameFile(*access.Player)
                  ? "the player file itself; not taken as its journal"
                  : playerfile::FileRefusal(
                        files, found, access.Player ? access.Player->Owner : files.RunningUser());
        return refused;
      },
      made);
  if (opened.Error == ENOENT) return scan;
  if (opened.Error != 0) {
    scan.Failure = HostFailure(opened.Error);
    if (opened.Error == EACCES && why.empty()) why = playerfile::LinkRefusal(files, path.c_str());
    scan.Failure->Why = why;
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
