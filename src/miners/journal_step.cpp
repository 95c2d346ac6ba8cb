#include "miners/journal_step.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "playerfile/named_file.h"
#include "playerfile/player_record.h"

namespace miners {

namespace {

// Room kept for a changed record's lines: enough for all but a record whose
// every field changed. Memory past what is written is never touched, so it
// costs nothing; the text is never moved while it is made.
constexpr std::size_t RoomForARecord = 256;
// But no more than this at first, whatever the file: a text longer grows as
// it is made.
constexpr std::size_t MostRoomAtFirst = std::size_t{64} << 20;

}  // namespace

JournalStep::JournalStep(playerfile::FileOps& ops, JournalSettings settings)
    : ops_(ops), settings_(std::move(settings)) {
  // A name with a tab or a line end would break the line's columns.
  for (char& c : settings_.User) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
}

void JournalStep::Record(const playerfile::ChangedRecords& changes,
                         const playerfile::FileIdentity& file, playerfile::LockWait& wait) {
  if (settings_.Path.empty()) return;
  const std::int64_t records = changes.Count();
  if (records == 0) return;
  const ChangeFacts facts{JournalTime(settings_.Now()), settings_.User, settings_.How};
  const playerfile::JournalLines lines = [&](std::string& out, std::string_view number) {
    out.reserve(out.size() +
                std::min(static_cast<std::size_t>(records), MostRoomAtFirst / RoomForARecord) *
                    RoomForARecord);
    const std::string lead = ChangeLead(number, facts);
    changes.ForEach([&](std::int64_t player, const playerfile::PlayerRecord& before,
                        const playerfile::PlayerRecord& after) {
      AppendChangeLines(out, lead, player, before, after);
    });
  };
  const playerfile::JournalAppend appended =
      playerfile::AppendToJournal(ops_, playerfile::PathIn(settings_.Folder, settings_.Path),
                                  playerfile::JournalAccess(file), lines, wait, seen_);
  if (appended.Error != 0 && !told_ && !failure_) failure_ = appended.Error;
}

void JournalStep::LookAhead() {
  // Before the player file is known: only a journal of the running user's
  // or root's is looked at; any other is read by the change itself.
  if (!settings_.Path.empty()) {
    seen_ = playerfile::LookAtJournal(ops_, playerfile::PathIn(settings_.Folder, settings_.Path),
                                      playerfile::JournalAccess(0));
  }
}

std::optional<int> JournalStep::TakeFailure() {
  if (!failure_) return std::nullopt;
  told_ = true;
  return std::exchange(failure_, std::nullopt);
}

std::string JournalStep::Notice(std::string_view name, int hostError) {
  // A lock held past the wait: short enough for the editor's last row.
  const std::string why = hostError == EAGAIN ? "stayed locked" : std::strerror(hostError);
  return "No journal: " + std::string(name) + ": " + why + "; changes cannot be undone";
}

}  // namespace miners
