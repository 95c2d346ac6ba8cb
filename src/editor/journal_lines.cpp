#include "editor/journal_lines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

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

// Which field each byte of the record belongs to.
constexpr std::array<std::uint8_t, playerfile::PlayerRecord::Size> FieldOfByte = [] {
  std::array<std::uint8_t, playerfile::PlayerRecord::Size> of{};
  for (std::size_t f = 0; f < playerfile::RecordLayout.size(); ++f) {
    const playerfile::FieldLayout& layout = playerfile::RecordLayout[f];
    for (std::size_t i = layout.Offset; i < layout.Offset + layout.Size; ++i) {
      of[i] = static_cast<std::uint8_t>(f);
    }
  }
  return of;
}();

// The fields whose bytes differ, a bit each: the records compared a word at
// a time, as most of a changed record is as it was.
std::uint32_t ChangedFields(const playerfile::PlayerRecord& before,
                            const playerfile::PlayerRecord& after) {
  static_assert(playerfile::RecordLayout.size() <= 32);
  std::uint32_t fields = 0;
  for (std::size_t at = 0; at < playerfile::PlayerRecord::Size; at += 8) {
    const std::size_t size = std::min<std::size_t>(8, playerfile::PlayerRecord::Size - at);
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::memcpy(&from, before.Bytes.data() + at, size);
    std::memcpy(&to, after.Bytes.data() + at, size);
    if (from == to) continue;
    for (std::size_t i = at; i < at + size; ++i) {
      if (before.Bytes[i] != after.Bytes[i]) fields |= 1u << FieldOfByte[i];
    }
  }
  return fields;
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
  // Who the lines are about, the same on each: written once, then copied
  // from the first line.
  std::size_t whoAt = std::string::npos;
  std::size_t whoSize = 0;
  const std::uint32_t changed = ChangedFields(before, after);
  for (const FieldMeaning& field : Fields) {
    if ((changed & (1u << static_cast<unsigned>(field.Id))) == 0) continue;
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
