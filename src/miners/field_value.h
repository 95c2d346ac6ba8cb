#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "miners/field_table.h"
#include "playerfile/player_record.h"

namespace miners {

// A value a scripted edit sets a field to: a number as it was typed at the
// editor's prompt for that field (Turns Left, not the turns used), or a
// text as its code page 437 bytes.
struct FieldValue {
  std::int32_t Number = 0;
  std::uint8_t Length = 0;
  std::array<char, playerfile::PlayerRecord::NameCapacity> Characters{};

  std::string_view Text() const { return {Characters.data(), Length}; }
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// Values for some of a record's fields, at most one a field, by the field's
// place in the field table.
struct FieldValues {
  std::array<std::optional<FieldValue>, miners::Fields.size()> ByField{};

  std::optional<FieldValue>& operator[](const miners::FieldMeaning& field) {
    return ByField[static_cast<std::size_t>(field.Id)];
  }
  const std::optional<FieldValue>& operator[](const miners::FieldMeaning& field) const {
    return ByField[static_cast<std::size_t>(field.Id)];
  }
  bool Empty() const;
  friend bool operator==(const FieldValues&, const FieldValues&) = default;
};

// The longest number token the editor's prompt reads whole.
inline constexpr std::size_t LongestNumber = 32;

// `text` as a value for the field, given as the listing prints it. A number
// is read as the editor's prompt reads it (decimal with an optional sign,
// or "$" and hexadecimal), with nothing before or after it, and must lie in
// the field's range. A text is UTF-8: each character its code page 437
// byte, the listing's glyphs for the bytes below 32 included, a blank byte
// 32; no control character, none without a code page 437 byte, and no more
// than the field holds. Otherwise: what is wrong, as "'12x' is not a
// number".
std::variant<FieldValue, std::string> ReadFieldValue(const miners::FieldMeaning& field,
                                                     std::string_view text);

// `text`, UTF-8, as its code page 437 bytes, each character read as a text
// value's are (see ReadFieldValue), of any length; or, in Error, what is
// wrong with it, as "'a\tb': character 2 is a control character".
struct CodePageText {
  std::string Bytes;
  std::string Error;
};
CodePageText ReadCodePageText(std::string_view text);

// Whether the record holds the value already, as the listing shows it: the
// same number, or a text whose characters draw the same (bytes 0, 32 and
// 255 all as a blank; a length byte past the field's capacity as the
// capacity).
bool HoldsValue(const playerfile::PlayerRecord& record, const miners::FieldMeaning& field,
                const FieldValue& value);

// Stores the value as the field's editor command stores what is typed for
// it: a number's bytes (the turns used for Turns Left), a text's length byte
// and characters with the bytes behind them kept.
void StoreValue(playerfile::PlayerRecord& record, const miners::FieldMeaning& field,
                const FieldValue& value);

}  // namespace miners
