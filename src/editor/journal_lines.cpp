#include "editor/journal_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "editor/field_table.h"
#include "editor/listed_value.h"

namespace editor {

std::string JournalTime(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const sys_seconds whole = floor<seconds>(moment);
  const sys_days day = floor<days>(whole);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(whole - day);
  std::array<char, 32> text{};
  const int size = std::snprintf(
      text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  return {text.data(), static_cast<std::size_t>(std::max(size, 0))};
}

void AppendChangeLines(std::string& out, const ChangeFacts& facts, std::int64_t player,
                       const playerfile::PlayerRecord& before,
                       const playerfile::PlayerRecord& after) {
  if (before.Bytes == after.Bytes) return;
  // Who the lines are about, the same on each.
  std::string who;
  for (const FieldMeaning& field : Fields) {
    const playerfile::FieldLayout& layout =
        playerfile::RecordLayout[static_cast<std::size_t>(field.Id)];
    const auto from = before.Bytes.begin() + static_cast<std::ptrdiff_t>(layout.Offset);
    const auto to = after.Bytes.begin() + static_cast<std::ptrdiff_t>(layout.Offset);
    if (std::equal(from, from + static_cast<std::ptrdiff_t>(layout.Size), to)) continue;
    if (who.empty()) {
      who += '\t';
      who += facts.Time;
      who += '\t';
      who += facts.User;
      who += '\t';
      who += facts.How;
      who += '\t';
      who += std::to_string(player);
      who += '\t';
      AppendListedValue(who, before, MeaningOf(FieldId::FirstName));
      who += '\t';
      AppendListedValue(who, before, MeaningOf(FieldId::LastName));
      who += '\t';
    }
    out += who;
    out += field.Column;
    out += '\t';
    AppendListedValue(out, before, field);
    out += '\t';
    AppendListedValue(out, after, field);
    out += '\n';
  }
}

}  // namespace editor
