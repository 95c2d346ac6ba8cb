#include "editor/journal_step.h"

#include <cstring>
#include <utility>

#include "playerfile/journal_file.h"
#include "playerfile/player_record.h"

namespace editor {

namespace {

using playerfile::PlayerRecord;

PlayerRecord RecordAt(std::span<const std::uint8_t> records, std::size_t index) {
  PlayerRecord record;
  std::memcpy(record.Bytes.data(), records.data() + index * PlayerRecord::Size, PlayerRecord::Size);
  return record;
}

}  // namespace

JournalStep::JournalStep(playerfile::FileOps& ops, JournalSettings settings)
    : ops_(ops), settings_(std::move(settings)) {
  // A name with a tab or a line end would break the line's columns.
  for (char& c : settings_.User) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
}

void JournalStep::Record(std::int64_t first, std::span<const std::uint8_t> before,
                         std::span<const std::uint8_t> after, const playerfile::FileIdentity& file,
                         playerfile::LockWait& wait) {
  if (settings_.Path.empty()) return;
  const ChangeFacts facts{JournalTime(settings_.Now()), settings_.User, settings_.How};
  std::string lines;
  const std::size_t records = std::min(before.size(), after.size()) / PlayerRecord::Size;
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t at = i * PlayerRecord::Size;
    if (std::memcmp(before.data() + at, after.data() + at, PlayerRecord::Size) == 0) continue;
    AppendChangeLines(lines, facts, first + static_cast<std::int64_t>(i), RecordAt(before, i),
                      RecordAt(after, i));
  }
  if (lines.empty()) return;
  const playerfile::JournalAppend appended =
      playerfile::AppendToJournal(ops_, settings_.Path, file.Mode & 0666, lines, wait);
  if (appended.Error != 0 && !told_ && !failure_) failure_ = appended.Error;
}

std::optional<int> JournalStep::TakeFailure() {
  if (!failure_) return std::nullopt;
  told_ = true;
  return std::exchange(failure_, std::nullopt);
}

std::string JournalStep::Notice(std::string_view name, int hostError) {
  return "No journal: " + std::string(name) + ": " + std::strerror(hostError) +
         "; changes cannot be undone";
}

}  // namespace editor
