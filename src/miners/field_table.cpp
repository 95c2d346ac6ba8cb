#include "miners/field_table.h"

namespace miners {

const FieldMeaning* FieldForCommand(std::uint8_t command) {
  if (command == 0) return nullptr;
  for (const FieldMeaning& field : Fields) {
    if (field.Command == command) return &field;
  }
  return nullptr;
}

const FieldMeaning* FieldForColumn(std::string_view column) {
  for (const FieldMeaning& field : Fields) {
    if (field.Column == column) return &field;
  }
  return nullptr;
}

std::int16_t TurnsComplement(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(TurnTotal) -
                                   static_cast<std::uint16_t>(value));
}

std::int32_t ShownNumber(const PlayerRecord& record, const FieldMeaning& field) {
  const std::int32_t stored = record.Number(field.Id);
  if (field.Kind == ValueKind::TurnsLeft) {
    return TurnsComplement(static_cast<std::int16_t>(stored));
  }
  return stored;
}

std::string_view ShownText(const PlayerRecord& record, const FieldMeaning& field) {
  return record.Text(field.Id);
}

bool InRange(const FieldMeaning& field, std::int32_t typed) {
  return typed >= field.Lowest && typed <= field.Highest;
}

void StoreTyped(PlayerRecord& record, const FieldMeaning& field, std::int32_t typed) {
  // Counts have passed the range check before they are narrowed.
  if (field.Kind == ValueKind::TurnsLeft) {
    typed = TurnsComplement(static_cast<std::int16_t>(typed));
  }
  record.SetNumber(field.Id, typed);
}

void StoreTyped(PlayerRecord& record, const FieldMeaning& field, std::string_view typed) {
  record.SetText(field.Id, typed);
}

}  // namespace miners
