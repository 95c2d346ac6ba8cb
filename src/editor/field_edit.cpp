#include "editor/field_edit.h"

#include "miners/field_table.h"

namespace editor {

namespace {

constexpr int PromptColor = 1;  // blue
constexpr int AnswerColor = 5;  // magenta: the typed answer echoes in it

}  // namespace

void AskFor(console::Console& console, std::string_view prompt) {
  console.EndLine();
  console.CheckIo();
  console.SetTextColor(PromptColor);
  console.WriteText(prompt);
  console.FlushOutput();
  console.CheckIo();
  console.SetTextColor(AnswerColor);
}

std::optional<playerfile::FieldId> ApplyFieldEdit(std::uint8_t choice,
                                                  playerfile::PlayerRecord& record,
                                                  console::Console& console) {
  const miners::FieldMeaning* field = miners::FieldForCommand(choice);
  if (field == nullptr) return std::nullopt;

  AskFor(console, field->Prompt);
  if (field->Kind == miners::ValueKind::Text) {
    miners::StoreTyped(record, *field, console.ReadText(static_cast<int>(field->Capacity)));
  } else {
    // A value that is not a number is 0 here and never written: the check
    // below stops the program first. An amount's range is all 32 bits, so
    // only a count can fail the range check.
    const std::int32_t value = console.ReadNumber();
    console.CheckRange(value, field->Lowest, field->Highest);
    miners::StoreTyped(record, *field, value);
  }

  console.SkipLine();
  console.CheckIo();
  return field->Id;
}

}  // namespace editor
