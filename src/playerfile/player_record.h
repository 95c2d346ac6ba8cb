#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace playerfile {

// The fields of a record and the bytes each one is: the one table that the
// accessors, the write-back (which keeps what other writers changed) and any
// listing of the fields all read.
enum class FieldId {
  FirstName,
  LastName,
  Gold,
  CoinsOnHand,
  CoinsInBank,
  Laborers,
  Carts,
  Mines,
  TurnsUsed,
  Slot,
  LastPlayed,
};

enum class FieldType {
  ShortString,  // a length byte, then Size - 1 character bytes (the capacity)
  Int32,        // signed, little-endian
  Int16,        // signed, little-endian
};

struct FieldLayout {
  FieldId Id;
  std::size_t Offset;
  // Every byte that belongs to the field: a short string's length byte and
  // its whole capacity, a number's own bytes.
  std::size_t Size;
  FieldType Type;
};

// One miner: the whole 95-byte image of a record of the player file. Every
// field is read and written at its offset, little-endian, so the bytes no
// command touches (and the bytes behind a string's value) survive a read and
// write-back bit for bit, whatever the host's layout or byte order.
struct PlayerRecord {
  static constexpr std::size_t Size = 95;
  static constexpr std::size_t NameCapacity = 30;
  static constexpr std::size_t DateCapacity = 10;

  std::array<std::uint8_t, Size> Bytes{};

  // Short strings: the characters up to the length byte, but never beyond the
  // field's capacity, so a damaged length byte shows nothing outside its field.
  std::string_view FirstName() const;
  std::string_view LastName() const;
  std::string_view LastPlayed() const;
  // Whether `other` holds the same miner: a miner is known by its two names,
  // so a write-back never lands on another one moved into the place.
  bool SameMiner(const PlayerRecord& other) const {
    return FirstName() == other.FirstName() && LastName() == other.LastName();
  }
  // The raw length bytes, as stored.
  std::uint8_t FirstNameLength() const;
  std::uint8_t LastNameLength() const;
  std::uint8_t LastPlayedLength() const;
  // Stores at most the capacity; the bytes behind the new value are kept.
  void SetFirstName(std::string_view value);
  void SetLastName(std::string_view value);
  void SetLastPlayed(std::string_view value);

  std::int32_t Gold() const;
  std::int32_t CoinsOnHand() const;
  std::int32_t CoinsInBank() const;
  std::int16_t Laborers() const;
  std::int16_t Carts() const;
  std::int16_t Mines() const;
  std::int16_t TurnsUsed() const;
  std::int16_t Slot() const;

  void SetGold(std::int32_t value);
  void SetCoinsOnHand(std::int32_t value);
  void SetCoinsInBank(std::int32_t value);
  void SetLaborers(std::int16_t value);
  void SetCarts(std::int16_t value);
  void SetMines(std::int16_t value);
  void SetTurnsUsed(std::int16_t value);
  void SetSlot(std::int16_t value);

  // Any field by its id, for code that goes through the fields in a table:
  // a number (a 16-bit one widened with its sign, and narrowed to its low 16
  // bits when set), or a short string as the accessors above give and take it.
  std::int32_t Number(FieldId id) const;
  void SetNumber(FieldId id, std::int32_t value);
  std::string_view Text(FieldId id) const;
  void SetText(FieldId id, std::string_view value);

  friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};

// In file order; together they cover the 95 bytes with no gap and no overlap.
inline constexpr std::array<FieldLayout, 11> RecordLayout{{
    {FieldId::FirstName, 0, 1 + PlayerRecord::NameCapacity, FieldType::ShortString},
    {FieldId::LastName, 31, 1 + PlayerRecord::NameCapacity, FieldType::ShortString},
    {FieldId::Gold, 62, 4, FieldType::Int32},
    {FieldId::CoinsOnHand, 66, 4, FieldType::Int32},
    {FieldId::CoinsInBank, 70, 4, FieldType::Int32},
    {FieldId::Laborers, 74, 2, FieldType::Int16},
    {FieldId::Carts, 76, 2, FieldType::Int16},
    {FieldId::Mines, 78, 2, FieldType::Int16},
    {FieldId::TurnsUsed, 80, 2, FieldType::Int16},
    {FieldId::Slot, 82, 2, FieldType::Int16},
    {FieldId::LastPlayed, 84, 1 + PlayerRecord::DateCapacity, FieldType::ShortString},
}};

constexpr const FieldLayout& LayoutOf(FieldId id) {
  return RecordLayout[static_cast<std::size_t>(id)];
}

// Puts every byte of one field of `from` in `to`, the rest of `to` as it was.
void CopyField(FieldId id, const PlayerRecord& from, PlayerRecord& to);

// The table is in FieldId order and tiles the record exactly.
constexpr bool RecordLayoutIsWhole() {
  std::size_t next = 0;
  for (std::size_t i = 0; i < RecordLayout.size(); ++i) {
    if (static_cast<std::size_t>(RecordLayout[i].Id) != i) return false;
    if (RecordLayout[i].Offset != next) return false;
    next += RecordLayout[i].Size;
  }
  return next == PlayerRecord::Size;
}
static_assert(RecordLayoutIsWhole());

}  // namespace playerfile
