#include "editor/editor_main.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "console/terminal_text.h"
#include "editor/field_edit.h"
#include "editor/find_command.h"
#include "editor/go_to_command.h"
#include "editor/help_screen.h"
#include "editor/last_row.h"
#include "editor/lock_wait.h"
#include "editor/player_screen.h"
#include "editor/player_view.h"
#include "editor/roster.h"
#include "playerfile/player_file.h"
#include "playerfile/player_record.h"

namespace editor {

using miners::JournalSettings;
using miners::JournalStep;

namespace {

constexpr int StartPauseMilliseconds = 3000;
constexpr int CommandColor = 5;  // magenta: the typed command echoes in it
constexpr int NoticeColor = 14;  // yellow, as the lock wait's row
// Another program's changes are read and shown at most once a frame: a
// writer rewriting the file thousands of times a second costs the editor
// a hundred reads and redraws a second, and a lone change shows at once.
constexpr int ViewFrameMilliseconds = 10;

using WriteBack = playerfile::PlayerFile::WriteBack;

// The last position of a file of `length` bytes, for navigation: it must fit
// the 16-bit player number, so a file of more than 32768 records stops here
// with the range check.
std::int16_t LastIndex(std::int64_t length, console::Console& console) {
  const std::int32_t difference = playerfile::PlayerFile::RecordsIn(length) - 1;
  console.CheckRange(difference, -32768, 32767);
  return static_cast<std::int16_t>(difference);
}

// Where "]" and "[" lead from `current`, the file's length as the
// write-back found it. From a player the file no longer holds, "]" starts
// again at player 0 and "[" goes to the last player (0 when none is left).
std::int16_t Navigate(std::uint8_t choice, std::int16_t current, const WriteBack& written,
                      console::Console& console) {
  if (written.What == WriteBack::Outcome::Gone) {
    if (choice == ']') return 0;
    const std::int32_t records = playerfile::PlayerFile::RecordsIn(written.Length);
    return static_cast<std::int16_t>(records > 0 ? records - 1 : 0);
  }
  if (choice == ']') {
    const std::int16_t last = LastIndex(written.Length, console);
    return current == last ? 0 : static_cast<std::int16_t>(current + 1);
  }
  return current == 0 ? LastIndex(written.Length, console) : static_cast<std::int16_t>(current - 1);
}

bool IsFieldEdit(std::uint8_t choice) { return choice >= '1' && choice <= '8'; }

// The last row's words for a field command that stored nothing.
constexpr std::string_view ReadOnlyNotice = "Read-only: nothing is saved";
constexpr std::string_view CancelledNotice = "Cancelled: nothing changed";

// What a read-only pass, which writes nothing back, knows of the file in
// place of a write-back: its length now, and whether the player shown is
// still there.
WriteBack LengthNow(playerfile::PlayerFile& file, std::int16_t shown, console::Console& console) {
  const std::int32_t records = file.RecordCount();
  console.CheckIo();
  WriteBack now;
  now.Length = static_cast<std::int64_t>(records) * playerfile::PlayerRecord::Size;
  now.What = shown < records ? WriteBack::Outcome::Written : WriteBack::Outcome::Gone;
  return now;
}

}  // namespace

void EditorMain(console::Console& console, playerfile::FileOps& files, const std::string& fileName,
                std::int16_t startPlayer, std::string lastFind, JournalSettings journal,
                EditorChoices choices) {
  playerfile::PlayerFile file(
      console.Failure(), files, fileName,
      choices.ReadOnly ? playerfile::Access::ReadRecords : playerfile::Access::ReadWrite);
  if (choices.ReadOnly) journal = {};
  file.OpenPlayerFile();
  console.CheckIo();
  const std::uint8_t SavedAttribute = console.TextAttribute();
  // Another program's lock is waited for on the screen, the break key
  // leaving at once.
  LockWaitRow lockWait(console, fileName);
  file.SetLockWait(lockWait);
  const bool journaled = !journal.Path.empty();
  JournalStep journalStep(files, std::move(journal));
  if (journaled) {
    file.SetJournal(journalStep);
    journalStep.LookAhead();
  }
  // Said once, on the screen drawn after the pass whose journal failed.
  LastRowMessage journalRow;
  // What the last pass did not do, said on the screen after it.
  LastRowMessage noticeRow;
  std::string_view passNotice;
  // Watched from before the start screen, so that a file put in the file's
  // place during its pause is the one the first player screen shows.
  const bool watched = file.Watch();
  FindCommand find(console, files, file.Path(), std::move(lastFind));
  GoToCommand goTo(console);
  Roster roster(
      console, files, file.Path(), [&file] { return file.TakeNews(); },
      file.RereadMilliseconds() > 0);

  if (!choices.Quick) {
    DrawStartScreen(console);
    console.Pause(StartPauseMilliseconds);
  }
  if (watched) file.TakeNews();

  bool Done = false;
  std::int16_t CurrentIndex = startPlayer;
  std::int16_t LoadedIndex = startPlayer;
  playerfile::PlayerRecord record;
  // While a line is typed, the player shown follows what other programs
  // write: woken by the file's change notification, and on a network file
  // system (which tells nothing of other machines' writes) every so often.
  PlayerView view;
  // The watch as the file followed now stands: a file put in place may lie
  // on a network file system where the one before did not, or the other
  // way round.
  const auto watchNow = [&] {
    return console::WaitWatch{file.WatchFd(), file.RereadMilliseconds(), ViewFrameMilliseconds};
  };
  console::WaitWatch armed = watchNow();
  const auto followWatch = [&] {
    const console::WaitWatch now = watchNow();
    if (now.Fd == armed.Fd && now.PeriodMilliseconds == armed.PeriodMilliseconds) return;
    armed = now;
    console.ChangeWatch(armed);
  };
  if (watched || file.RereadMilliseconds() > 0) {
    console.SetWatcher(armed, [&](console::Screen& screen) {
      const playerfile::WatchNews news = file.TakeNews();
      if (!news.Content && !news.Name && file.RereadMilliseconds() == 0) return;
      playerfile::PlayerRecord now;
      const bool whole = file.ReadForView(LoadedIndex, now);
      console.CheckIo();
      if (whole) {
        view.Show(screen, now);
      } else {
        view.ShowGone(screen);
      }
      followWatch();
    });
  }
  while (!Done) {
    file.SeekRecord(CurrentIndex);
    console.CheckIo();
    file.ReadRecord(record);
    console.CheckIo();
    // The record goes back where it was read from, never where its Slot
    // field points: a damaged Slot must not overwrite another player.
    LoadedIndex = CurrentIndex;

    const std::uint8_t drawnFrom = console.TextAttribute();
    DrawPlayerScreen(console, record, CurrentIndex);
    view.Drawn(console.ScreenModel(), record, CurrentIndex, drawnFrom);
    followWatch();
    find.Drawn();
    goTo.Drawn();
    // Each kind of journal failure once a run, on the screen after its pass.
    if (const std::optional<int> failed = journalStep.TakeFailure()) {
      // The file only, as the lock wait's row names it: the row is short.
      const std::string notice =
          JournalStep::Notice(LastPart(journalStep.Path()), *failed,
                              static_cast<std::size_t>(console.ScreenModel().Columns()));
      journalRow.Show(console.ScreenModel(), console::ScreenCharacters(notice), NoticeColor);
    }
    if (!passNotice.empty()) noticeRow.Show(console.ScreenModel(), passNotice, NoticeColor);
    passNotice = {};

    console.SetTextColor(CommandColor);
    const std::uint8_t Choice = console.ReadChar();
    if (Choice == GoToCommand::Command) goTo.Take(console.ReadText(console::LineBuffer::Capacity));
    console.SkipLine();
    console.CheckIo();

    if (Choice == '0') Done = true;
    std::optional<playerfile::FieldId> edited;
    if (IsFieldEdit(Choice) && choices.ReadOnly) {
      passNotice = ReadOnlyNotice;
    } else if (IsFieldEdit(Choice) && choices.AskAgain) {
      edited = AskFieldEdit(Choice, record, console);
      if (!edited) passNotice = CancelledNotice;
    } else if (IsFieldEdit(Choice)) {
      edited = ApplyFieldEdit(Choice, record, console);
    }
    if (Choice == FindCommand::Command) find.Ask();
    std::optional<std::int16_t> chosen;
    if (Choice == Roster::Command) chosen = roster.Choose(CurrentIndex);
    if (Choice == HelpScreen::Command) HelpScreen::Show(console, [&file] { file.TakeNews(); });

    // Every command writes the record back, whatever it was: the record as
    // the file holds it now, with the one field this pass edited, so what
    // the game or another operator changed meanwhile is kept. An edit for a
    // player the file no longer holds at its place stops here (100).
    const WriteBack written = choices.ReadOnly ? LengthNow(file, LoadedIndex, console) : [&] {
      file.SeekRecord(LoadedIndex);
      console.CheckIo();
      const WriteBack back = file.WriteBackRecord(record, edited);
      console.CheckIo();
      return back;
    }();

    // After the write-back, which tells the file's length as it is now. A
    // pass without an edit on a player the file no longer holds goes on
    // from player 0.
    if (Choice == ']' || Choice == '[') {
      CurrentIndex = Navigate(Choice, CurrentIndex, written, console);
    } else if (written.What == WriteBack::Outcome::Gone) {
      CurrentIndex = 0;
    }
    if (Choice == FindCommand::Command) CurrentIndex = find.Next(CurrentIndex);
    // The one chosen, unless the file has lost it since.
    if (chosen && *chosen < playerfile::PlayerFile::RecordsIn(written.Length)) {
      CurrentIndex = *chosen;
    }
    if (Choice == GoToCommand::Command) {
      CurrentIndex = goTo.Next(CurrentIndex, playerfile::PlayerFile::RecordsIn(written.Length));
    }
  }

  file.ClosePlayerFile();
  console.CheckIo();
  console.SetTextAttribute(SavedAttribute);
  console.NormalEnd();
}

}  // namespace editor
