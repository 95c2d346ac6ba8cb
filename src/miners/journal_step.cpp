#include "miners/journal_step.h"

#include <algorithm>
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
    : ops_(ops),
      settings_(std::move(settings)),
      path_(playerfile::PathFromWorkingFolder(ops_, settings_.Path)) {
  // A name with a tab or a line end would break the line's columns.
  for (char& c : settings_.User) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
}

void JournalStep::Record(const playerfile::ChangedRecords& changes,
                         playerfile::JournalFile& journal) {
  if (path_.empty()) return;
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
  const playerfile::JournalAppend appended = journal.Append(lines, seen_);
  if (appended.Error != 0) Failed(appended.Error);
}

void JournalStep::Failed(int hostError) {
  seen_.Known = false;
  if (!told_ && !failure_) failure_ = hostError;
}

void JournalStep::LookAhead() {
  if (!path_.empty()) seen_ = playerfile::LookAtJournal(ops_, path_);
}

std::optional<int> JournalStep::TakeFailure() {
  if (!failure_) return std::nullopt;
  told_ = true;
  return std::exchange(failure_, std::nullopt);
}

std::string JournalStep::Notice(std::string_view name, int hostError) {
  // The journal's lock is waited for as part of the change, never given up
  // for: only what keeps the lines out is told here.
  return "No journal: " + std::string(name) + ": " + std::strerror(hostError) +
         "; changes cannot be undone";
}

}  // namespace miners
