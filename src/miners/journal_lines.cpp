#include "miners/journal_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "miners/field_table.h"
#include "miners/listed_value.h"
#include "playerfile/journal_file.h"

namespace miners {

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
  constexpr std::size_t Size = playerfile::PlayerRecord::Size;
  std::uint32_t fields = 0;
  const auto bytes = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (before.Bytes[i] != after.Bytes[i]) fields |= 1u << FieldOfByte[i];
    }
  };
  for (std::size_t at = 0; at + 8 <= Size; at += 8) {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::memcpy(&from, before.Bytes.data() + at, 8);
    std::memcpy(&to, after.Bytes.data() + at, 8);
    if (from != to) bytes(at, at + 8);
  }
  bytes(Size - Size % 8, Size);
  return fields;
}

}  // namespace

std::string ChangeLead(std::string_view change, const ChangeFacts& facts) {
  std::string lead(change);
  for (const std::string* fact : {&facts.Time, &facts.User, &facts.How}) {
    lead += '\t';
    lead += *fact;
  }
  lead += '\t';
  return lead;
}

void AppendChangeLines(std::string& out, std::string_view lead, std::int64_t player,
                       const playerfile::PlayerRecord& before,
                       const playerfile::PlayerRecord& after) {
  const std::uint32_t changed = ChangedFields(before, after);
  if (changed == 0) return;
  // Who the lines are about, the same on each: made once.
  std::array<char, 24 + 2 * ListedValueRoom> who;
  char* at = std::to_chars(who.data(), who.data() + 24, player).ptr;
  for (const FieldId name : {FieldId::FirstName, FieldId::LastName}) {
    *at++ = '\t';
    at = PutListedValue(at, before, MeaningOf(name));
  }
  *at++ = '\t';
  const std::string_view whom(who.data(), static_cast<std::size_t>(at - who.data()));
  // Each line's check carried on from what all of them begin with.
  const std::uint32_t crcWhom = playerfile::Crc32(whom, playerfile::Crc32(lead));
  // A field's part of its line: its column, its values and the line end.
  constexpr std::size_t LongestColumn = 32;
  std::array<char, LongestColumn + 2 * ListedValueRoom + 2 + 1 + 8> part;
  for (const FieldMeaning& field : Fields) {
    if ((changed & (1u << static_cast<unsigned>(field.Id))) == 0) continue;
    static_assert(std::all_of(Fields.begin(), Fields.end(), [](const FieldMeaning& f) {
      return f.Column.size() <= LongestColumn;
    }));
    at = std::copy(field.Column.begin(), field.Column.end(), part.data());
    *at++ = '\t';
    at = PutListedValue(at, before, field);
    *at++ = '\t';
    at = PutListedValue(at, after, field);
    const playerfile::CheckText check = playerfile::CheckOf(
        playerfile::Crc32({part.data(), static_cast<std::size_t>(at - part.data())}, crcWhom));
    *at++ = '\t';
    at = std::copy(check.begin(), check.end(), at);
    *at++ = '\n';
    out += lead;
    out += whom;
    out.append(part.data(), static_cast<std::size_t>(at - part.data()));
  }
}

}  // namespace miners
