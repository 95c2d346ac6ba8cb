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
  appended_ = appended.Error == 0;
  if (!appended_) Failed(appended.Error);
}

void JournalStep::Landed(playerfile::JournalFile& journal) {
  if (!appended_) return;
  appended_ = false;
  if (const int error = journal.Land(seen_); error != 0) Failed(error);
}

void JournalStep::Failed(int error) {
  seen_.Known = false;
  if (std::find(told_.begin(), told_.end(), error) == told_.end()) failure_ = error;
}

void JournalStep::LookAhead() {
  if (!path_.empty()) seen_ = playerfile::LookAtJournal(ops_, path_);
}

std::optional<int> JournalStep::TakeFailure() {
  if (!failure_) return std::nullopt;
  told_.push_back(*failure_);
  return std::exchange(failure_, std::nullopt);
}

std::string JournalStep::Notice(std::string_view name, int hostError, std::size_t room) {
  // Short enough for the editor's last row: a lock held past the wait; a
  // journal whose end is no journal's, or whose numbers are used up.
  const std::string why = hostError == EAGAIN ? "stayed locked"
                          : hostError == EBADMSG
                              ? "no whole line in its last " +
                                    std::to_string(playerfile::JournalTailBytes / 1024) +
                                    " KiB; rotate it"
                          : hostError == EOVERFLOW ? "its change numbers are used up; rotate it"
                                                   : std::strerror(hostError);
  const std::string told = "No journal: " + std::string(name) + ": " + why;
  constexpr std::string_view Undone = "; changes cannot be undone";
  return told.size() + Undone.size() <= room ? told + std::string(Undone) : told;
}

}  // namespace miners
