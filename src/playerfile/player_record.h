#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace playerfile {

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

  friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};

// Byte offsets of the fields within the record.
namespace offsets {
inline constexpr std::size_t FirstName = 0;
inline constexpr std::size_t LastName = 31;
inline constexpr std::size_t Gold = 62;
inline constexpr std::size_t CoinsOnHand = 66;
inline constexpr std::size_t CoinsInBank = 70;
inline constexpr std::size_t Laborers = 74;
inline constexpr std::size_t Carts = 76;
inline constexpr std::size_t Mines = 78;
inline constexpr std::size_t TurnsUsed = 80;
inline constexpr std::size_t Slot = 82;
inline constexpr std::size_t LastPlayed = 84;
}  // namespace offsets

}  // namespace playerfile
