#include "editor/field_edit.h"

#include <array>
#include <string_view>

namespace editor {

namespace {

constexpr int PromptColor = 1;  // blue
constexpr int AnswerColor = 5;  // magenta: the typed answer echoes in it
constexpr int DateLength = 10;

enum class Reader {
  Amount,     // a 32-bit number, stored as read
  Count,      // a number that must fit the 16-bit field
  TurnsLeft,  // a Count, stored as the turns used
  Date,       // a text of up to ten characters
};

struct FieldEdit {
  std::uint8_t Choice;
  playerfile::FieldId Field;  // the bytes the command changes
  std::string_view Prompt;
  Reader Read;
  void (*Store)(playerfile::PlayerRecord&, std::int32_t);
};

using playerfile::FieldId;
using playerfile::PlayerRecord;

// Count values have passed the range check before they are narrowed.
constexpr std::array<FieldEdit, 8> FieldEdits{{
    {'1', FieldId::Gold, "Enter New Amount of Gold: ", Reader::Amount,
     [](PlayerRecord& r, std::int32_t v) { r.SetGold(v); }},
    {'2', FieldId::CoinsOnHand, "Enter New Amount of Coins on Hand: ", Reader::Amount,
     [](PlayerRecord& r, std::int32_t v) { r.SetCoinsOnHand(v); }},
    {'3', FieldId::CoinsInBank, "Enter New Amount of Coins in Bank: ", Reader::Amount,
     [](PlayerRecord& r, std::int32_t v) { r.SetCoinsInBank(v); }},
    {'4', FieldId::Laborers, "Enter New Amount of Laborers: ", Reader::Count,
     [](PlayerRecord& r, std::int32_t v) { r.SetLaborers(static_cast<std::int16_t>(v)); }},
    {'5', FieldId::Carts, "Enter New Amount of Carts: ", Reader::Count,
     [](PlayerRecord& r, std::int32_t v) { r.SetCarts(static_cast<std::int16_t>(v)); }},
    {'6', FieldId::Mines, "Enter New Amount of Mines: ", Reader::Count,
     [](PlayerRecord& r, std::int32_t v) { r.SetMines(static_cast<std::int16_t>(v)); }},
    {'7', FieldId::TurnsUsed, "Enter New Amount of Turns Left: ", Reader::TurnsLeft,
     [](PlayerRecord& r, std::int32_t v) { r.SetTurnsUsed(static_cast<std::int16_t>(v)); }},
    {'8', FieldId::LastPlayed, "Enter New Date Last Played(MM/DD/19YY): ", Reader::Date, nullptr},
}};

const FieldEdit* FindEdit(std::uint8_t choice) {
  for (const FieldEdit& edit : FieldEdits) {
    if (edit.Choice == choice) return &edit;
  }
  return nullptr;
}

}  // namespace

std::int16_t TurnsComplement(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(TurnTotal) -
                                   static_cast<std::uint16_t>(value));
}

std::optional<FieldId> ApplyFieldEdit(std::uint8_t choice, PlayerRecord& record,
                                      console::Console& console) {
  const FieldEdit* edit = FindEdit(choice);
  if (edit == nullptr) return std::nullopt;

  console.EndLine();
  console.CheckIo();
  console.SetTextColor(PromptColor);
  console.WriteText(edit->Prompt);
  console.FlushOutput();
  console.CheckIo();
  console.SetTextColor(AnswerColor);

  if (edit->Read == Reader::Date) {
    record.SetLastPlayed(console.ReadText(DateLength));
  } else {
    const std::int32_t value = console.ReadNumber();
    if (edit->Read != Reader::Amount) console.CheckRange(value, -32768, 32767);
    edit->Store(record, value);
  }

  console.SkipLine();
  console.CheckIo();
  if (edit->Read == Reader::TurnsLeft) record.SetTurnsUsed(TurnsComplement(record.TurnsUsed()));
  return edit->Field;
}

}  // namespace editor
