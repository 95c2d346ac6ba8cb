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

namespace {

constexpr int RefusalColor = 14;  // yellow, as the editor's other notices
constexpr std::uint8_t Blank = ' ';
// The most characters of a refused answer the last row repeats.
constexpr std::size_t MostRepeated = 24;

// The answer's line as the last row repeats it: its first token, cut.
std::string Repeated(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && static_cast<std::uint8_t>(line[start]) <= Blank) ++start;
  std::size_t end = start;
  while (end < line.size() && static_cast<std::uint8_t>(line[end]) > Blank) ++end;
  std::string token(line.substr(start, end - start));
  if (token.size() > MostRepeated) token = token.substr(0, MostRepeated - 3) + "...";
  return token;
}

// Why a typed number does not fit `field`, or nothing when it does.
std::optional<std::string> Refusal(const miners::FieldMeaning& field,
                                   const std::optional<std::int32_t>& value,
                                   std::string_view line) {
  if (!value) return "'" + Repeated(line) + "' is not a number";
  if (*value < field.Lowest || *value > field.Highest) {
    return std::to_string(*value) + " is outside " + std::to_string(field.Lowest) + " to " +
           std::to_string(field.Highest);
  }
  return std::nullopt;
}

// The prompt again, where it was (`row`, moved up as the screen scrolled
// since), the rows of the refused answer below it blanked.
void AskAgainAt(console::Console& console, std::string_view prompt, int row, long scrolls) {
  console::Screen& screen = console.ScreenModel();
  row -= static_cast<int>(screen.Scrolls() - scrolls);
  if (row < 2) row = 2;
  const console::Cell blank{Blank, static_cast<std::uint8_t>(screen.TextAttribute & 0x70)};
  for (int r = row; r < screen.Rows(); ++r) {
    for (int column = 1; column <= screen.Columns(); ++column) screen.Put(column, r, blank);
  }
  // From the row above, as the first time from the command's row.
  console.MoveCursor(1, row - 1);
  AskFor(console, prompt);
}

}  // namespace

std::optional<playerfile::FieldId> AskFieldEdit(std::uint8_t choice,
                                                playerfile::PlayerRecord& record,
                                                console::Console& console) {
  const miners::FieldMeaning* field = miners::FieldForCommand(choice);
  if (field == nullptr) return std::nullopt;

  AskFor(console, field->Prompt);
  LastRowMessage refused;
  for (;;) {
    const int row = console.ScreenModel().CursorRow();
    const long scrolls = console.ScreenModel().Scrolls();
    // An empty answer takes the command back: nothing is stored.
    if (!console.CollectAnswer()) {
      console.CheckIo();
      return std::nullopt;
    }
    if (field->Kind == miners::ValueKind::Text) {
      miners::StoreTyped(record, *field, console.ReadText(static_cast<int>(field->Capacity)));
      console.SkipLine();
      console.CheckIo();
      return field->Id;
    }
    const std::string line(console.UnreadLine());
    const std::optional<std::int32_t> value = console.ReadNumberIfAny();
    console.SkipLine();
    console.CheckIo();
    const std::optional<std::string> wrong = Refusal(*field, value, line);
    if (!wrong) {
      miners::StoreTyped(record, *field, *value);
      return field->Id;
    }
    // Code page 437 bytes: the answer as typed, in words of ASCII.
    refused.Show(console.ScreenModel(), *wrong + "; type another, or Enter to cancel",
                 RefusalColor);
    AskAgainAt(console, field->Prompt, row, scrolls);
  }
}

}  // namespace editor
