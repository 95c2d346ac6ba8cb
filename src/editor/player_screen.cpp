#include "editor/player_screen.h"

#include <string>
#include <string_view>

#include "miners/field_table.h"

namespace editor {

using miners::FieldMeaning;
using miners::Fields;
using miners::ShownNumber;
using miners::ShownText;
using miners::ValueKind;

namespace {

// Colour numbers of the PC text palette.
constexpr int Blue = 1;
constexpr int Green = 2;
constexpr int Cyan = 3;
constexpr int Red = 4;
constexpr int DarkGrey = 8;
constexpr int LightBlue = 9;
constexpr int Yellow = 14;

// Exactly 32 characters, centred under the title.
constexpr std::string_view NoticeLine = "Every change is written at once.";
static_assert(NoticeLine.size() == 32);

constexpr std::uint8_t DoubleHorizontalLine = 205;
constexpr std::size_t SeparatorLength = 48;

void WriteLine(console::Console& console, std::string_view text) {
  console.WriteText(text);
  console.EndLine();
  console.CheckIo();
}

void WriteSeparator(console::Console& console) {
  WriteLine(console, std::string(SeparatorLength, static_cast<char>(DoubleHorizontalLine)));
}

void WriteValueLine(console::Console& console, std::string_view label, std::int32_t value) {
  console.WriteText(label);
  console.WriteNumber(value);
  console.EndLine();
  console.CheckIo();
}

}  // namespace

void DrawStartScreen(console::Console& console) {
  console.ClearScreen();
  console.MoveCursor(34, 11);
  console.SetTextColor(Yellow);
  WriteLine(console, "Orrindale");
  console.MoveCursor(30, 12);
  console.SetTextColor(Blue);
  console.WriteText("Player Editor v1.0");
  console.FlushOutput();
  console.CheckIo();
  console.MoveCursor(23, 13);
  console.SetTextColor(Green);
  console.WriteText(NoticeLine);
  console.FlushOutput();
  console.EndLine();
  console.CheckIo();
}

void DrawPlayerScreen(console::Console& console, const playerfile::PlayerRecord& record,
                      std::int16_t playerNumber) {
  console.ClearScreen();
  console.EndLine();
  console.CheckIo();
  console.EndLine();
  console.CheckIo();

  console.SetTextColor(LightBlue);
  WriteValueLine(console, "               Player ", playerNumber);
  console.SetTextColor(DarkGrey);
  WriteSeparator(console);

  console.SetTextColor(Red);
  console.WriteText("Miner: ");
  console.WriteText(record.FirstName());
  console.WriteChar(' ');
  WriteLine(console, record.LastName());

  // The menu: a line for each field an editor command sets, in its order.
  console.SetTextColor(Cyan);
  for (const FieldMeaning& field : Fields) {
    if (field.Command == 0) continue;
    if (field.Kind == ValueKind::Text) {
      console.WriteText(field.Label);
      WriteLine(console, ShownText(record, field));
    } else {
      WriteValueLine(console, field.Label, ShownNumber(record, field));
    }
  }
  WriteLine(console, "  0.)  Exit Editor");

  console.SetTextColor(DarkGrey);
  WriteSeparator(console);
  console.SetTextColor(Blue);
  WriteLine(console, "[ for previous player, ] for next player");
  console.WriteText("Enter # you want to edit: ");
  console.FlushOutput();
  console.CheckIo();
}

}  // namespace editor
