#include "editor/editor_main.h"

#include <cstdint>
#include <optional>

#include "editor/field_edit.h"
#include "editor/player_screen.h"
#include "playerfile/player_file.h"
#include "playerfile/player_record.h"

namespace editor {

namespace {

constexpr int StartPauseMilliseconds = 3000;
constexpr int CommandColor = 5;  // magenta: the typed command echoes in it

// The last position, for navigation: it must fit the 16-bit player number,
// so a file of more than 32768 records stops here with the range check.
std::int16_t LastIndex(playerfile::PlayerFile& file, console::Console& console) {
  const std::int32_t difference = file.RecordCount() - 1;
  console.CheckIo();
  console.CheckRange(difference, -32768, 32767);
  return static_cast<std::int16_t>(difference);
}

bool IsFieldEdit(std::uint8_t choice) { return choice >= '1' && choice <= '8'; }

}  // namespace

void EditorMain(console::Console& console, playerfile::FileOps& files, const std::string& fileName,
                std::int16_t startPlayer) {
  playerfile::PlayerFile file(console.Failure(), files, fileName);
  file.OpenPlayerFile();
  console.CheckIo();
  const std::uint8_t SavedAttribute = console.TextAttribute();

  DrawStartScreen(console);
  console.Pause(StartPauseMilliseconds);

  bool Done = false;
  std::int16_t CurrentIndex = startPlayer;
  playerfile::PlayerRecord record;
  while (!Done) {
    file.SeekRecord(CurrentIndex);
    console.CheckIo();
    file.ReadRecord(record);
    console.CheckIo();
    // The record goes back where it was read from, never where its Slot
    // field points: a damaged Slot must not overwrite another player.
    const std::int16_t LoadedIndex = CurrentIndex;

    DrawPlayerScreen(console, record, CurrentIndex);

    console.SetTextColor(CommandColor);
    const std::uint8_t Choice = console.ReadChar();
    console.SkipLine();
    console.CheckIo();

    if (Choice == '0') Done = true;
    std::optional<playerfile::FieldId> edited;
    if (IsFieldEdit(Choice)) edited = ApplyFieldEdit(Choice, record, console);
    if (Choice == ']') {
      const std::int16_t last = LastIndex(file, console);
      CurrentIndex = CurrentIndex == last ? 0 : static_cast<std::int16_t>(CurrentIndex + 1);
    }
    if (Choice == '[') {
      CurrentIndex = CurrentIndex == 0 ? LastIndex(file, console)
                                       : static_cast<std::int16_t>(CurrentIndex - 1);
    }

    // Every command writes the record back, whatever it was: the record as
    // the file holds it now, with the one field this pass edited, so what
    // the game or another operator changed meanwhile is kept.
    file.SeekRecord(LoadedIndex);
    console.CheckIo();
    file.WriteBackRecord(record, edited);
    console.CheckIo();
  }

  file.ClosePlayerFile();
  console.CheckIo();
  console.SetTextAttribute(SavedAttribute);
  console.NormalEnd();
}

}  // namespace editor
