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

namespace {

// Fields are a few bytes each: compared here, not through a call.
bool Differs(const playerfile::PlayerRecord& before, const playerfile::PlayerRecord& after,
             const playerfile::FieldLayout& layout) {
  std::uint8_t differ = 0;
  for (std::size_t i = layout.Offset; i < layout.Offset + layout.Size; ++i) {
    differ |= before.Bytes[i] ^ after.Bytes[i];
  }
  return differ != 0;
}

}  // namespace

void AppendChangeLines(std::string& out, const ChangeFacts& facts, std::int64_t player,
                       const playerfile::PlayerRecord& before,
                       const playerfile::PlayerRecord& after) {
  AppendChangeLines(out, {}, facts, player, before, after);
}

void AppendChangeLines(std::string& out, std::string_view change, const ChangeFacts& facts,
                       std::int64_t player, const playerfile::PlayerRecord& before,
                       const playerfile::PlayerRecord& after) {
  if (before.Bytes == after.Bytes) return;
  // Who the lines are about, the same on each: written once, then copied
  // from the first line.
  std::size_t whoAt = std::string::npos;
  std::size_t whoSize = 0;
  for (const FieldMeaning& field : Fields) {
    const playerfile::FieldLayout& layout =
        playerfile::RecordLayout[static_cast<std::size_t>(field.Id)];
    if (!Differs(before, after, layout)) continue;
    if (whoAt == std::string::npos) {
      whoAt = out.size();
      out += change;
      out += '\t';
      out += facts.Time;
      out += '\t';
      out += facts.User;
      out += '\t';
      out += facts.How;
      out += '\t';
      AppendNumber(out, player);
      out += '\t';
      AppendListedValue(out, before, MeaningOf(FieldId::FirstName));
      out += '\t';
      AppendListedValue(out, before, MeaningOf(FieldId::LastName));
      out += '\t';
      whoSize = out.size() - whoAt;
    } else {
      out.append(out, whoAt, whoSize);
    }
    out += field.Column;
    out += '\t';
    AppendListedValue(out, before, field);
    out += '\t';
    AppendListedValue(out, after, field);
    out += '\n';
  }
}

}  // namespace editor
