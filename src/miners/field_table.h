#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "playerfile/player_record.h"

namespace miners {

// The turn total of a game day: the screen shows and takes "Turns Left".
inline constexpr std::int16_t TurnTotal = 10;

// What a field's value is to an operator, and so how a value typed for it is
// shown, checked and stored.
enum class ValueKind {
  Amount,     // a 32-bit number, stored as typed
  Count,      // a number that must fit the 16-bit field, stored as typed
  TurnsLeft,  // a Count, shown and typed as 10 - the turns used
  Text,       // a short string, stored as typed with its length byte
};

// One field as the people who use the program see it. The record's layout
// (player_record.h) says which bytes it is; this says what they mean.
struct FieldMeaning {
  playerfile::FieldId Id;
  // Its name in the listing's header, and in the scripted edits.
  std::string_view Column;
  // The editor's command that sets it ('1' to '8'); 0 for none.
  std::uint8_t Command;
  // The player screen's text before the value, and the editor's prompt for
  // a new one (a field with no command has neither).
  std::string_view Label;
  std::string_view Prompt;
  ValueKind Kind;
  // The numbers that may be typed for it, whatever it then stores.
  std::int32_t Lowest;
  std::int32_t Highest;
  // The characters a text holds.
  std::size_t Capacity;
  // Whether the scripted edits may set it (the editor sets only what has a
  // command).
  bool Settable;
};

inline constexpr std::int32_t LowestAmount = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t HighestAmount = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t LowestCount = std::numeric_limits<std::int16_t>::min();
inline constexpr std::int32_t HighestCount = std::numeric_limits<std::int16_t>::max();

using playerfile::FieldId;
using playerfile::PlayerRecord;

// Every field, in the record's order, which is also the listing's column
// order and the player screen's. The names are settable, though the editor
// has no command for them (an operator renames an offensive miner); the Slot
// is the game's own record number and is set by nobody.
inline constexpr std::array<FieldMeaning, playerfile::RecordLayout.size()> Fields{{
    {FieldId::FirstName, "first_name", 0, "", "", ValueKind::Text, 0, 0, PlayerRecord::NameCapacity,
     true},
    {FieldId::LastName, "last_name", 0, "", "", ValueKind::Text, 0, 0, PlayerRecord::NameCapacity,
     true},
    {FieldId::Gold, "gold", '1', "  1.)  Gold: ", "Enter New Amount of Gold: ", ValueKind::Amount,
     LowestAmount, HighestAmount, 0, true},
    {FieldId::CoinsOnHand, "coins_on_hand", '2',
     "  2.)  Coins on Hand: ", "Enter New Amount of Coins on Hand: ", ValueKind::Amount,
     LowestAmount, HighestAmount, 0, true},
    {FieldId::CoinsInBank, "coins_in_bank", '3',
     "  3.)  Coins in Bank: ", "Enter New Amount of Coins in Bank: ", ValueKind::Amount,
     LowestAmount, HighestAmount, 0, true},
    {FieldId::Laborers, "laborers", '4', "  4.)  Laborers: ", "Enter New Amount of Laborers: ",
     ValueKind::Count, LowestCount, HighestCount, 0, true},
    {FieldId::Carts, "carts", '5', "  5.)  Carts: ", "Enter New Amount of Carts: ",
     ValueKind::Count, LowestCount, HighestCount, 0, true},
    {FieldId::Mines, "mines", '6', "  6.)  Mines: ", "Enter New Amount of Mines: ",
     ValueKind::Count, LowestCount, HighestCount, 0, true},
    {FieldId::TurnsUsed, "turns_left", '7', "  7.)  Turns Left: ",
     "Enter New Amount of Turns Left: ", ValueKind::TurnsLeft, LowestCount, HighestCount, 0, true},
    {FieldId::Slot, "slot", 0, "", "", ValueKind::Count, LowestCount, HighestCount, 0, false},
    {FieldId::LastPlayed, "date_last_played", '8',
     "  8.)  Date Last Played: ", "Enter New Date Last Played(MM/DD/19YY): ", ValueKind::Text, 0, 0,
     PlayerRecord::DateCapacity, true},
}};

// The table follows the record's layout: a row a field, in its order, a
// text where the record holds a short string of that capacity, a count where
// it holds 16 bits; and the commands come in the record's order.
constexpr bool FieldsFollowTheLayout() {
  std::uint8_t lastCommand = 0;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const playerfile::FieldLayout& layout = playerfile::RecordLayout[i];
    const FieldMeaning& field = Fields[i];
    if (field.Id != layout.Id) return false;
    const bool text = layout.Type == playerfile::FieldType::ShortString;
    if ((field.Kind == ValueKind::Text) != text) return false;
    if (text && field.Capacity != layout.Size - 1) return false;
    if (!text && field.Lowest > field.Highest) return false;
    if (layout.Type == playerfile::FieldType::Int16 &&
        (field.Lowest < LowestCount || field.Highest > HighestCount)) {
      return false;
    }
    if ((field.Command != 0) != !field.Prompt.empty()) return false;
    // The screen's menu lists the commands in the record's order.
    if (field.Command != 0) {
      if (field.Command <= lastCommand) return false;
      lastCommand = field.Command;
    }
  }
  return true;
}
static_assert(FieldsFollowTheLayout());

constexpr const FieldMeaning& MeaningOf(FieldId id) { return Fields[static_cast<std::size_t>(id)]; }

// The field an editor command sets, and the field a column names; none for
// anything else.
const FieldMeaning* FieldForCommand(std::uint8_t command);
const FieldMeaning* FieldForColumn(std::string_view column);

// 10 - value in 16-bit arithmetic, wrapping: the same rule turns TurnsUsed
// into the Turns Left shown and an entered Turns Left into TurnsUsed, so any
// value entered in range shows again unchanged.
std::int16_t TurnsComplement(std::int16_t value);

// A number as the player screen and the listing show it (Turns Left for the
// turns used), and a text as the record holds it (cut to its capacity).
std::int32_t ShownNumber(const PlayerRecord& record, const FieldMeaning& field);
std::string_view ShownText(const PlayerRecord& record, const FieldMeaning& field);

// Whether a number may be typed for the field.
bool InRange(const FieldMeaning& field, std::int32_t typed);

// Stores a value typed for the field as its editor command stores it: a
// number in range (see InRange), or the characters of a text (no more than
// its capacity are kept) with its length byte, the bytes behind them kept.
void StoreTyped(PlayerRecord& record, const FieldMeaning& field, std::int32_t typed);
void StoreTyped(PlayerRecord& record, const FieldMeaning& field, std::string_view typed);

}  // namespace miners
