#pragma once

// Player files built byte by byte at the record's offsets, apart from the
// code under test, and the player screen the editor must show for a record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t RecordSize = 95;

// Where a field lies within a record.
struct Field {
  std::size_t Offset;
  std::size_t Size;
};

namespace fields {
inline constexpr Field FirstName{0, 31};
inline constexpr Field LastName{31, 31};
inline constexpr Field Gold{62, 4};
inline constexpr Field CoinsOnHand{66, 4};
inline constexpr Field CoinsInBank{70, 4};
inline constexpr Field Laborers{74, 2};
inline constexpr Field Carts{76, 2};
inline constexpr Field Mines{78, 2};
inline constexpr Field TurnsUsed{80, 2};
inline constexpr Field Slot{82, 2};
inline constexpr Field LastPlayed{84, 11};
}  // namespace fields

// Little-endian two's complement, size bytes.
inline void PutInteger(Bytes& bytes, std::size_t at, std::int64_t value, std::size_t size) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < size; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// A length byte, then the characters; the rest of the field is left as it was.
inline void PutShortString(Bytes& bytes, std::size_t at, std::string_view value) {
  bytes.at(at) = static_cast<std::uint8_t>(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    bytes.at(at + 1 + i) = static_cast<std::uint8_t>(value[i]);
  }
}

// A short string's length byte and characters, as they stand in a field.
inline Bytes ShortStringBytes(std::string_view text) {
  Bytes bytes;
  bytes.reserve(1 + text.size());
  bytes.push_back(static_cast<std::uint8_t>(text.size()));
  for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

// One player. The string fields are filled with Junk before their values go
// in, so the bytes behind a value are not blank: shown by mistake, they
// would be seen.
struct Miner {
  std::string FirstName;
  std::string LastName;
  std::int32_t Gold = 0;
  std::int32_t CoinsOnHand = 0;
  std::int32_t CoinsInBank = 0;
  std::int16_t Laborers = 0;
  std::int16_t Carts = 0;
  std::int16_t Mines = 0;
  std::int16_t TurnsUsed = 0;
  std::int16_t Slot = 0;
  std::string LastPlayed;
  char Junk = '#';
};

inline Bytes RecordImage(const Miner& miner) {
  Bytes bytes(RecordSize, 0);
  for (const Field field : {fields::FirstName, fields::LastName, fields::LastPlayed}) {
    for (std::size_t i = 1; i < field.Size; ++i) {
      bytes[field.Offset + i] = static_cast<std::uint8_t>(miner.Junk);
    }
  }
  PutShortString(bytes, fields::FirstName.Offset, miner.FirstName);
  PutShortString(bytes, fields::LastName.Offset, miner.LastName);
  PutInteger(bytes, fields::Gold.Offset, miner.Gold, 4);
  PutInteger(bytes, fields::CoinsOnHand.Offset, miner.CoinsOnHand, 4);
  PutInteger(bytes, fields::CoinsInBank.Offset, miner.CoinsInBank, 4);
  PutInteger(bytes, fields::Laborers.Offset, miner.Laborers, 2);
  PutInteger(bytes, fields::Carts.Offset, miner.Carts, 2);
  PutInteger(bytes, fields::Mines.Offset, miner.Mines, 2);
  PutInteger(bytes, fields::TurnsUsed.Offset, miner.TurnsUsed, 2);
  PutInteger(bytes, fields::Slot.Offset, miner.Slot, 2);
  PutShortString(bytes, fields::LastPlayed.Offset, miner.LastPlayed);
  return bytes;
}

// A different miner for every position, its Slot the position.
inline Miner SampleMiner(int position) {
  static const char* const First[] = {"Ada", "Bram", "Cora", "Dunstan", "Eli"};
  static const char* const Last[] = {"Stone", "Flint", "Quarry", "Ironside", "Marl"};
  Miner miner;
  miner.FirstName = First[position % 5];
  miner.LastName = Last[position % 5];
  miner.Gold = 1000 + position;
  miner.CoinsOnHand = 200 + position;
  miner.CoinsInBank = 30000 + position;
  miner.Laborers = static_cast<std::int16_t>(12 + position);
  miner.Carts = static_cast<std::int16_t>(3 + position);
  miner.Mines = static_cast<std::int16_t>(1 + position);
  miner.TurnsUsed = static_cast<std::int16_t>(position % 10);
  miner.Slot = static_cast<std::int16_t>(position);
  miner.LastPlayed = "03/1" + std::to_string(position % 10) + "/1994";
  miner.Junk = static_cast<char>('Q' + position % 5);
  return miner;
}

inline Bytes FileImage(const std::vector<Miner>& miners) {
  Bytes bytes;
  for (const Miner& miner : miners) {
    const Bytes record = RecordImage(miner);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A file of count sample miners.
inline Bytes SampleFile(int count) {
  std::vector<Miner> miners;
  for (int i = 0; i < count; ++i) miners.push_back(SampleMiner(i));
  return FileImage(miners);
}

// The file with one record's field overwritten from the field's start.
inline Bytes WithField(Bytes bytes, int record, Field field, const Bytes& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    bytes.at(static_cast<std::size_t>(record) * RecordSize + field.Offset + i) = value[i];
  }
  return bytes;
}

inline Bytes LittleEndian(std::int64_t value, std::size_t size) {
  Bytes bytes(size);
  PutInteger(bytes, 0, value, size);
  return bytes;
}

// Colour numbers of the PC palette the editor uses.
namespace pc {
inline constexpr int Blue = 1;
inline constexpr int Green = 2;
inline constexpr int Cyan = 3;
inline constexpr int Red = 4;
inline constexpr int Magenta = 5;
inline constexpr int DarkGrey = 8;
inline constexpr int LightBlue = 9;
inline constexpr int Yellow = 14;
}  // namespace pc

// Text in code page 437 at a place on the screen (columns and rows from 1)
// in a PC colour.
struct ScreenText {
  int Column;
  int Row;
  std::string Text;
  int Color;
};

inline const std::string Separator(48, static_cast<char>(205));

// The start screen's notice line, as the editor words it.
inline constexpr std::string_view NoticeLine = "Every change is written at once.";

inline std::vector<ScreenText> StartScreenTexts() {
  return {
      {34, 11, "Orrindale", pc::Yellow},
      {30, 12, "Player Editor v1.0", pc::Blue},
      {23, 13, std::string(NoticeLine), pc::Green},
  };
}

// The player screen for a record shown as player number `player`. Names
// and date are the values as shown (already cut to their fields).
inline std::vector<ScreenText> PlayerScreenTexts(int player, const Miner& miner) {
  const auto line = [](int row, std::string text, int color) {
    return ScreenText{1, row, std::move(text), color};
  };
  const int turnsLeft = static_cast<std::int16_t>(10 - miner.TurnsUsed);
  return {
      line(3, "               Player " + std::to_string(player), pc::LightBlue),
      line(4, Separator, pc::DarkGrey),
      line(5, "Miner: " + miner.FirstName + " " + miner.LastName, pc::Red),
      line(6, "  1.)  Gold: " + std::to_string(miner.Gold), pc::Cyan),
      line(7, "  2.)  Coins on Hand: " + std::to_string(miner.CoinsOnHand), pc::Cyan),
      line(8, "  3.)  Coins in Bank: " + std::to_string(miner.CoinsInBank), pc::Cyan),
      line(9, "  4.)  Laborers: " + std::to_string(miner.Laborers), pc::Cyan),
      line(10, "  5.)  Carts: " + std::to_string(miner.Carts), pc::Cyan),
      line(11, "  6.)  Mines: " + std::to_string(miner.Mines), pc::Cyan),
      line(12, "  7.)  Turns Left: " + std::to_string(turnsLeft), pc::Cyan),
      line(13, "  8.)  Date Last Played: " + miner.LastPlayed, pc::Cyan),
      line(14, "  0.)  Exit Editor", pc::Cyan),
      line(15, Separator, pc::DarkGrey),
      line(16, "[ for previous player, ] for next player", pc::Blue),
      line(17, "Enter # you want to edit: ", pc::Blue),
  };
}

// Where the cursor waits for the command: behind the prompt.
inline constexpr int PromptColumn = 27;
inline constexpr int PromptRow = 17;

}  // namespace editor::testing
