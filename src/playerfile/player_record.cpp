/*
 * Turns the 95 raw bytes of a player record into typed values and back, holding no state besides
 * the record's own byte array. Named accessors and the by-id ones both take their offsets from the
 * layout table and end in the same few load and store helpers, so the two routes agree on every
 * field. Numbers pass through an unsigned little-endian form, and short strings through a length
 * byte followed by characters. Setters change only the array in memory; putting it in the file is
 * the caller's step.
 */
#include "playerfile/player_record.h"

#include <algorithm>

namespace playerfile {

namespace {

// The id's numeric value is the index into the table: Slot is 9, which gives offset 82. Reordering
// the ids without the table would break this, and the static_assert beside the table stops such a
// build.
constexpr std::size_t At(FieldId id) { return LayoutOf(id).Offset; }

// Fields are assembled byte by byte so that neither the host's byte order nor
// its alignment rules play any part.
std::uint32_t LoadUnsigned(const std::array<std::uint8_t, PlayerRecord::Size>& bytes,
                           std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // The lowest byte comes first: 2C 01 gives 0x2C + (0x01 << 8) = 300. Widths here are 2 or 4,
    // so the shift never exceeds 24.
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

void StoreUnsigned(std::array<std::uint8_t, PlayerRecord::Size>& bytes, std::size_t offset,
                   std::size_t width, std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    // The cast keeps the low 8 bits of each shifted value, so 300 in two bytes is stored as 2C 01.
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Two's complement in the file; the conversions below are modular (C++20).
std::int32_t LoadInt32(const std::array<std::uint8_t, PlayerRecord::Size>& bytes,
                       std::size_t offset) {
  return static_cast<std::int32_t>(LoadUnsigned(bytes, offset, 4));
}

std::int16_t LoadInt16(const std::array<std::uint8_t, PlayerRecord::Size>& bytes,
                       std::size_t offset) {
  // Going through 16 bits puts the sign in the right place: FF FF loads as 65535 and becomes -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(LoadUnsigned(bytes, offset, 2)));
}

void StoreInt32(std::array<std::uint8_t, PlayerRecord::Size>& bytes, std::size_t offset,
                std::int32_t value) {
  StoreUnsigned(bytes, offset, 4, static_cast<std::uint32_t>(value));
}

void StoreInt16(std::array<std::uint8_t, PlayerRecord::Size>& bytes, std::size_t offset,
                std::int16_t value) {
  StoreUnsigned(bytes, offset, 2, static_cast<std::uint16_t>(value));
}

// A damaged length byte must not show anything outside the field.
std::string_view LoadShortString(const std::array<std::uint8_t, PlayerRecord::Size>& bytes,
                                 std::size_t offset, std::size_t capacity) {
  // In a 30-character name, a length byte of 200 gives a view of 30 characters.
  const std::size_t length = std::min<std::size_t>(bytes[offset], capacity);
  // The view points into the record and has no terminating zero: it must not outlive the record,
  // and a later store to the field changes what it shows.
  return {reinterpret_cast<const char*>(bytes.data() + offset + 1), length};
}

// Only the value's own bytes are written: what lies behind it stays as it was.
void StoreShortString(std::array<std::uint8_t, PlayerRecord::Size>& bytes, std::size_t offset,
                      std::size_t capacity, std::string_view value) {
  // A longer value is cut without notice: 40 characters for a name keep their first 30.
  const std::size_t length = std::min(value.size(), capacity);
  // Since old characters stay behind a shorter value, two records can show the same text and still
  // compare unequal byte for byte.
  bytes[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(value.data()), length,
              bytes.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace

std::string_view PlayerRecord::FirstName() const {
  return LoadShortString(Bytes, At(FieldId::FirstName), NameCapacity);
}
std::string_view PlayerRecord::LastName() const {
  return LoadShortString(Bytes, At(FieldId::LastName), NameCapacity);
}
std::string_view PlayerRecord::LastPlayed() const {
  return LoadShortString(Bytes, At(FieldId::LastPlayed), DateCapacity);
}

// These are not capped at the capacity, so they can exceed the size of the matching text view.
std::uint8_t PlayerRecord::FirstNameLength() const { return Bytes[At(FieldId::FirstName)]; }
std::uint8_t PlayerRecord::LastNameLength() const { return Bytes[At(FieldId::LastName)]; }
std::uint8_t PlayerRecord::LastPlayedLength() const { return Bytes[At(FieldId::LastPlayed)]; }

void PlayerRecord::SetFirstName(std::string_view value) {
  StoreShortString(Bytes, At(FieldId::FirstName), NameCapacity, value);
}
void PlayerRecord::SetLastName(std::string_view value) {
  StoreShortString(Bytes, At(FieldId::LastName), NameCapacity, value);
}
void PlayerRecord::SetLastPlayed(std::string_view value) {
  StoreShortString(Bytes, At(FieldId::LastPlayed), DateCapacity, value);
}

std::int32_t PlayerRecord::Gold() const { return LoadInt32(Bytes, At(FieldId::Gold)); }
std::int32_t PlayerRecord::CoinsOnHand() const {
  return LoadInt32(Bytes, At(FieldId::CoinsOnHand));
}
std::int32_t PlayerRecord::CoinsInBank() const {
  return LoadInt32(Bytes, At(FieldId::CoinsInBank));
}
std::int16_t PlayerRecord::Laborers() const { return LoadInt16(Bytes, At(FieldId::Laborers)); }
std::int16_t PlayerRecord::Carts() const { return LoadInt16(Bytes, At(FieldId::Carts)); }
std::int16_t PlayerRecord::Mines() const { return LoadInt16(Bytes, At(FieldId::Mines)); }
std::int16_t PlayerRecord::TurnsUsed() const { return LoadInt16(Bytes, At(FieldId::TurnsUsed)); }
std::int16_t PlayerRecord::Slot() const { return LoadInt16(Bytes, At(FieldId::Slot)); }

void PlayerRecord::SetGold(std::int32_t value) { StoreInt32(Bytes, At(FieldId::Gold), value); }
void PlayerRecord::SetCoinsOnHand(std::int32_t value) {
  StoreInt32(Bytes, At(FieldId::CoinsOnHand), value);
}
void PlayerRecord::SetCoinsInBank(std::int32_t value) {
  StoreInt32(Bytes, At(FieldId::CoinsInBank), value);
}
void PlayerRecord::SetLaborers(std::int16_t value) {
  StoreInt16(Bytes, At(FieldId::Laborers), value);
}
void PlayerRecord::SetCarts(std::int16_t value) { StoreInt16(Bytes, At(FieldId::Carts), value); }
void PlayerRecord::SetMines(std::int16_t value) { StoreInt16(Bytes, At(FieldId::Mines), value); }
void PlayerRecord::SetTurnsUsed(std::int16_t value) {
  StoreInt16(Bytes, At(FieldId::TurnsUsed), value);
}
void PlayerRecord::SetSlot(std::int16_t value) { StoreInt16(Bytes, At(FieldId::Slot), value); }

// A text field gives 0, the same as a stored zero, so callers that must tell them apart check the
// field's type first.
std::int32_t PlayerRecord::Number(FieldId id) const {
  const FieldLayout& field = LayoutOf(id);
  switch (field.Type) {
    case FieldType::Int32:
      return LoadInt32(Bytes, field.Offset);
    case FieldType::Int16:
      return LoadInt16(Bytes, field.Offset);
    case FieldType::ShortString:
      break;
  }
  return 0;
}

void PlayerRecord::SetNumber(FieldId id, std::int32_t value) {
  const FieldLayout& field = LayoutOf(id);
  switch (field.Type) {
    case FieldType::Int32:
      return StoreInt32(Bytes, field.Offset, value);
    case FieldType::Int16:
      // Values outside the 16-bit range wrap: 70000 is stored as 4464, and 32768 as -32768.
      return StoreInt16(Bytes, field.Offset, static_cast<std::int16_t>(value));
    case FieldType::ShortString:
      break;
  }
}

std::string_view PlayerRecord::Text(FieldId id) const {
  const FieldLayout& field = LayoutOf(id);
  if (field.Type != FieldType::ShortString) return {};
  // The field's size includes its length byte, so 31 bytes leave 30 characters for a name and 11
  // leave 10 for the date.
  return LoadShortString(Bytes, field.Offset, field.Size - 1);
}

void PlayerRecord::SetText(FieldId id, std::string_view value) {
  const FieldLayout& field = LayoutOf(id);
  // A number field is left unchanged, with no sign to the caller.
  if (field.Type == FieldType::ShortString)
    StoreShortString(Bytes, field.Offset, field.Size - 1, value);
}

// Copies raw bytes without interpreting them, so a string's length byte and the bytes behind its
// value move too. A write-back uses this to lay one edited field over a freshly read record.
void CopyField(FieldId id, const PlayerRecord& from, PlayerRecord& to) {
  const FieldLayout& field = LayoutOf(id);
  const auto first = static_cast<std::ptrdiff_t>(field.Offset);
  std::copy_n(from.Bytes.begin() + first, field.Size, to.Bytes.begin() + first);
}

}  // namespace playerfile
