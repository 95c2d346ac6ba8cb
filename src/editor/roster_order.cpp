#include "editor/roster_order.h"

#include <algorithm>
#include <array>
#include <optional>

#include "miners/miner_search.h"

namespace editor {

namespace {

using playerfile::FieldId;
using playerfile::LayoutOf;
using playerfile::PlayerRecord;

std::int32_t Int32At(const std::uint8_t* at) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
      (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24));
}

std::string_view ShortString(const std::uint8_t* field, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(field[0], capacity);
  return {reinterpret_cast<const char*>(field + 1), length};
}

int Digits(std::string_view text, std::size_t at) {
  const char tens = text[at];
  const char ones = text[at + 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

RosterOrder NextOrder(RosterOrder order) {
  switch (order) {
    case RosterOrder::Place:
      return RosterOrder::Name;
    case RosterOrder::Name:
      return RosterOrder::Gold;
    case RosterOrder::Gold:
      return RosterOrder::LastPlayed;
    case RosterOrder::LastPlayed:
      break;
  }
  return RosterOrder::Place;
}

std::string_view OrderWords(RosterOrder order) {
  switch (order) {
    case RosterOrder::Place:
      return "by place";
    case RosterOrder::Name:
      return "by name";
    case RosterOrder::Gold:
      return "by gold";
    case RosterOrder::LastPlayed:
      break;
  }
  return "by last played";
}

std::optional<std::uint32_t> GameDate(std::string_view text) {
  if (text.size() != 10 || text[2] != '/' || text[5] != '/' || text[6] != '1' || text[7] != '9') {
    return std::nullopt;
  }
  const int month = Digits(text, 0);
  const int day = Digits(text, 3);
  const int year = Digits(text, 8);
  if (month < 1 || month > 12 || day < 1 || year < 0) return std::nullopt;
  constexpr std::array<int, 12> MonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int fullYear = 1900 + year;
  const bool leap = fullYear % 4 == 0;  // 1900 is the one century, and no leap year
  const int days = month == 2 ? (leap && fullYear != 1900 ? 29 : 28)
                              : MonthDays[static_cast<std::size_t>(month - 1)];
  if (day > days) return std::nullopt;
  return static_cast<std::uint32_t>(fullYear * 10000 + month * 100 + day);
}

std::string FoldedNames(const std::uint8_t* record) {
  std::string names;
  const auto put = [&](FieldId id) {
    for (const char c : ShortString(record + LayoutOf(id).Offset, PlayerRecord::NameCapacity)) {
      names += static_cast<char>(miners::FoldedForSearch(static_cast<std::uint8_t>(c)));
    }
  };
  put(FieldId::FirstName);
  names += ' ';
  put(FieldId::LastName);
  return names;
}

std::uint32_t OrderValue(RosterOrder order, const std::uint8_t* record, std::size_t round) {
  switch (order) {
    case RosterOrder::Place:
      return 0;
    case RosterOrder::Gold: {
      // Most first: the biggest number the smallest value.
      const auto biased =
          static_cast<std::uint32_t>(Int32At(record + LayoutOf(FieldId::Gold).Offset)) ^
          0x80000000u;
      return ~biased;
    }
    case RosterOrder::LastPlayed: {
      const std::optional<std::uint32_t> date = GameDate(
          ShortString(record + LayoutOf(FieldId::LastPlayed).Offset, PlayerRecord::DateCapacity));
      // The latest first; other forms after every date.
      return date ? 0xFFFFFFFEu - *date : 0xFFFFFFFFu;
    }
    case RosterOrder::Name:
      break;
  }
  const std::string names = FoldedNames(record);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < NameBytesARound; ++i) {
    const std::size_t at = round * NameBytesARound + i;
    // A name that ends sorts before every longer one it begins.
    const std::uint8_t byte = at < names.size() ? static_cast<std::uint8_t>(names[at]) : 0;
    value = (value << 8) | byte;
  }
  return value;
}

bool SortAndRank(std::span<RosterEntry> entries) {
  std::sort(entries.begin(), entries.end());
  bool tied = false;
  std::uint32_t rank = 0;
  RosterEntry runKey = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RosterEntry key = entries[i] >> 16;
    if (i == 0 || key != runKey) {
      rank = static_cast<std::uint32_t>(i);
      runKey = key;
    } else {
      tied = true;
    }
    entries[i] = MakeEntry(rank, 0, PlaceOf(entries[i]));
  }
  return tied;
}

}  // namespace editor
