#include "miners/field_value.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "console/cp437.h"
#include "console/number_token.h"
#include "console/utf8.h"
#include "miners/quoted_value.h"

namespace miners {

namespace {

using console::IsControl;
using console::NextCharacter;
using miners::ValueKind;
using playerfile::PlayerRecord;

// The form of a number token: an optional sign, then decimal digits, or
// "$" and hexadecimal digits. One of that form that gives no value is too
// large, not something else than a number.
bool IsNumberForm(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  const bool hexadecimal = text.starts_with('$');
  if (hexadecimal) text.remove_prefix(1);
  const auto digit = [&](char c) {
    return (c >= '0' && c <= '9') ||
           (hexadecimal && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), digit);
}

// The numbers that may be typed for the field in decimal, which reaches
// only to -2147483647, and the lowest amount's hexadecimal form for it.
std::string RangeOf(const FieldMeaning& field) {
  constexpr std::int32_t LowestDecimal = -std::numeric_limits<std::int32_t>::max();
  const std::int32_t lowest = std::max(field.Lowest, LowestDecimal);
  std::string range = std::to_string(lowest) + " to " + std::to_string(field.Highest);
  if (field.Lowest < lowest) {
    char hexadecimal[16];
    std::snprintf(hexadecimal, sizeof hexadecimal, "$%X", static_cast<unsigned>(field.Lowest));
    range += " (" + std::string(hexadecimal) + " for " + std::to_string(field.Lowest) + ")";
  }
  return range;
}

std::string CodePointName(char32_t codePoint) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
  return name;
}

std::variant<FieldValue, std::string> ReadNumber(const FieldMeaning& field, std::string_view text) {
  if (text.empty()) return std::string("a number is needed");
  // The editor's prompt takes only so much of a token and drops the rest:
  // here that would cut a value short without a word.
  if (text.size() > LongestNumber) {
    return Quoted(text) + " is longer than the " + std::to_string(LongestNumber) +
           " characters of a number";
  }
  const std::optional<std::int32_t> number = console::ConvertNumberToken(text);
  if (!number && !IsNumberForm(text)) return Quoted(text) + " is not a number";
  if (!number || !miners::InRange(field, *number)) {
    return Quoted(text) + " is out of range: " + RangeOf(field);
  }
  FieldValue value;
  value.Number = *number;
  return value;
}

std::variant<FieldValue, std::string> ReadText(const FieldMeaning& field, std::string_view text) {
  CodePageText bytes = ReadCodePageText(text);
  if (!bytes.Error.empty()) return std::move(bytes.Error);
  // Characters, not bytes: every character is one byte of the code page.
  const std::size_t characters = bytes.Bytes.size();
  if (characters > field.Capacity) {
    return Quoted(text) + " is " + std::to_string(characters) + " characters; the field holds " +
           std::to_string(field.Capacity);
  }
  FieldValue value;
  std::copy(bytes.Bytes.begin(), bytes.Bytes.end(), value.Characters.begin());
  value.Length = static_cast<std::uint8_t>(characters);
  return value;
}

}  // namespace

CodePageText ReadCodePageText(std::string_view text) {
  CodePageText read;
  std::size_t characters = 0;
  // What is wrong is put in words only when something is: a table of
  // thousands of names goes through here letter by letter.
  const auto at = [&] { return Quoted(text) + ": character " + std::to_string(characters + 1); };
  for (std::string_view rest = text; !rest.empty(); ++characters) {
    char32_t codePoint = 0;
    const std::size_t length = NextCharacter(rest, codePoint);
    if (length == 0) {
      read.Error = Quoted(text) + " is not UTF-8 text";
      return read;
    }
    rest.remove_prefix(length);
    if (IsControl(codePoint)) {
      read.Error = at() + " is a control character";
      return read;
    }
    // Code point 0 is a control character, above: every byte found is one
    // the listing prints as that glyph.
    const std::optional<std::uint8_t> byte = console::cp437::FromCodePoint(codePoint);
    if (!byte) {
      read.Error = at() + ", " + CodePointName(codePoint) +
                   ", is not in the game's character set (code page 437)";
      return read;
    }
    read.Bytes.push_back(static_cast<char>(*byte));
  }
  return read;
}

bool FieldValues::Empty() const {
  return std::none_of(ByField.begin(), ByField.end(),
                      [](const std::optional<FieldValue>& value) { return value.has_value(); });
}

std::variant<FieldValue, std::string> ReadFieldValue(const FieldMeaning& field,
                                                     std::string_view text) {
  if (field.Kind == ValueKind::Text) return ReadText(field, text);
  return ReadNumber(field, text);
}

bool HoldsValue(const PlayerRecord& record, const FieldMeaning& field, const FieldValue& value) {
  if (field.Kind != ValueKind::Text) return miners::ShownNumber(record, field) == value.Number;
  const std::string_view held = miners::ShownText(record, field);
  const std::string_view wanted = value.Text();
  if (held.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto a = static_cast<std::uint8_t>(held[i]);
    const auto b = static_cast<std::uint8_t>(wanted[i]);
    if (a != b && !(console::cp437::IsBlank(a) && console::cp437::IsBlank(b))) return false;
  }
  return true;
}

void StoreValue(PlayerRecord& record, const FieldMeaning& field, const FieldValue& value) {
  if (field.Kind == ValueKind::Text) {
    miners::StoreTyped(record, field, value.Text());
  } else {
    miners::StoreTyped(record, field, value.Number);
  }
}

}  // namespace miners
