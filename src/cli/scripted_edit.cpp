#include "cli/scripted_edit.h"

#include <sysexits.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <source_location>
#include <vector>

#include "cli/change_list.h"
#include "cli/change_table.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "cli/miner_names.h"
#include "console/failure.h"
#include "console/number_token.h"
#include "playerfile/batch_file.h"

namespace cli {

using miners::FieldMeaning;
using miners::FieldValue;
using miners::FieldValues;
using miners::HoldsValue;
using miners::ReadFieldValue;
using miners::StoreValue;

namespace {

using miners::FieldMeaning;
using playerfile::PlayerRecord;

std::optional<RunFailure> Check(const console::PendingFailure& failure,
                                std::source_location where = std::source_location::current()) {
  if (!failure.IsSet()) return std::nullopt;
  return RunFailure{failure.Code, where, failure.HostError, failure.Why};
}

using Changes = ChangeList;

// The errors told, up to the most there may be.
class Errors {
 public:
  void Add(std::string_view where, std::string_view message) {
    if (count_ == MostErrors) {
      more_ = true;
      return;
    }
    ++count_;
    text_ += ErrorLine(std::string(where) + ": " + std::string(message));
  }
  bool Any() const { return count_ > 0; }
  // Once more have been found than are told, reading on finds nothing new.
  bool Full() const { return more_; }
  std::string Text(std::string_view where) const {
    if (!more_) return text_;
    return text_ + ErrorLine(std::string(where) + ": more than " + std::to_string(MostErrors) +
                             " errors; the first " + std::to_string(MostErrors) + " are told");
  }

 private:
  std::size_t count_ = 0;
  bool more_ = false;
  std::string text_;
};

// Sets the values in the record; whether any of them changed it.
bool SetValues(std::int64_t player, const FieldValues& values, PlayerRecord& record,
               Changes& changes) {
  bool changed = false;
  for (const FieldMeaning& field : miners::Fields) {
    const std::optional<FieldValue>& value = values[field];
    if (!value || HoldsValue(record, field, *value)) continue;
    changed = true;
    if (!changes.Wanted()) {
      StoreValue(record, field, *value);
      continue;
    }
    const PlayerRecord before = record;
    StoreValue(record, field, *value);
    changes.Add(player, field, before, record);
  }
  return changed;
}

void SetInPlayers(playerfile::BatchFile& file, const FieldValues& values, Changes& changes) {
  for (std::int64_t player = file.First(); player < file.First() + file.Held(); ++player) {
    PlayerRecord record = file.Record(player);
    if (SetValues(player, values, record, changes)) file.SetRecord(player, record);
  }
}

// The values of a line's cells, into `values`; false when a cell holds
// none, each such cell told. With the player's record (`held`), a cell that
// shows just what the listing shows for the record is no change, and needs
// no reading: so a listing applied back always passes, even a gold of
// -2147483648, which the editor's prompt cannot take. The slot's cell is a
// check only, and the names say whose line it is (MinerNames): a table
// renames no one.
template <typename Fail>
bool ReadCells(const TableLine& line, const PlayerRecord* held, std::int64_t player,
               FieldValues& values, Fail fail) {
  values = {};
  bool good = true;
  for (const FieldMeaning& field : miners::Fields) {
    if (NamesTheMiner(field)) continue;
    const std::string_view cell = line.Cells[static_cast<std::size_t>(field.Id)];
    if (cell.empty()) continue;
    if (held != nullptr && CellListedAs(line, *held, field)) continue;
    const std::string column(field.Column);
    if (!field.Settable) {
      const std::optional<std::int32_t> slot = console::ConvertNumberToken(cell);
      if (!slot || !miners::InRange(field, *slot)) {
        fail(column + ": " + Quoted(cell) + " is not a slot number");
        good = false;
      } else if (held != nullptr && *slot != miners::ShownNumber(*held, field)) {
        fail(column + ": the file holds " + std::to_string(miners::ShownNumber(*held, field)) +
             " for player " + std::to_string(player) + ", not " + std::string(cell) +
             "; the slot cannot be set");
        good = false;
      }
      continue;
    }
    std::variant<FieldValue, std::string> value = ReadFieldValue(field, cell);
    if (const std::string* wrong = std::get_if<std::string>(&value)) {
      fail(column + ": " + *wrong);
      good = false;
    } else {
      values[field] = std::get<FieldValue>(value);
    }
  }
  return good;
}

void ApplyTable(playerfile::BatchFile& file, ChangeTable& table, std::string_view tableName,
                Changes& changes, Errors& errors) {
  // The line each player was named on, 0 for none yet.
  std::vector<std::int64_t> lineOf(static_cast<std::size_t>(file.Held()), 0);
  MinerNames miner(table);
  TableLine line;
  FieldValues values;
  while (!errors.Full() && table.Next(line)) {
    // Put in words only for an error: a table may have thousands of lines.
    const auto fail = [&](const std::string& message) {
      errors.Add(std::string(tableName) + ":" + std::to_string(line.Number), message);
    };
    for (const TableError& error : line.Errors) fail(error.Message);

    // The player's record, when the line may change it.
    std::optional<PlayerRecord> record;
    if (line.Player) {
      const std::int64_t player = *line.Player;
      const auto name = [&] { return "player " + std::to_string(player); };
      if (player >= file.RecordCount()) {
        fail(name() + ": " + PlayersHeld(file.RecordCount()));
      } else if (std::int64_t& first = lineOf[static_cast<std::size_t>(player)]; first != 0) {
        fail(name() + " is also on line " + std::to_string(first));
      } else {
        first = line.Number;
        record = file.Record(player);
      }
    }
    // A line for another miner than the one at its place now is no line to
    // set (the game may have moved its miners up since the table was made),
    // and its cells are not compared with a record they were never about.
    if (record && miner.Checks()) {
      if (const std::optional<std::string> other =
              miner.Mismatch(line, *line.Player, *record, file)) {
        fail(*other);
        continue;
      }
    }
    const std::int64_t player = line.Player.value_or(0);
    const bool good = ReadCells(line, record ? &*record : nullptr, player, values, fail);
    if (!good || !record || !line.Errors.empty()) continue;
    if (SetValues(player, values, *record, changes)) file.SetRecord(player, *record);
  }
}

}  // namespace

EditOutcome RunScriptedEdit(playerfile::FileOps& files, const ScriptedEdit& edit) {
  EditOutcome outcome;
  Errors errors;
  const auto refuse = [&](int status) {
    outcome.Status = status;
    outcome.Errors = errors.Text(edit.FromTable ? edit.TableName : edit.FileName);
    return outcome;
  };

  std::optional<ChangeTable> table;
  if (edit.FromTable) {
    // Without its columns no line can be read: the player file is not even
    // opened.
    table.emplace(edit.Table);
    for (const TableError& error : table->HeaderErrors()) {
      errors.Add(edit.TableName + ":" + std::to_string(error.Line), error.Message);
    }
    if (errors.Any()) return refuse(EX_DATAERR);
  }

  console::PendingFailure failure;
  // Its path taken against the working folder as the player file's name
  // is, at the open.
  miners::JournalStep journal(files, edit.Journal);
  playerfile::BatchFile file(
      failure, files, edit.FileName,
      edit.DryRun ? playerfile::Access::ReadRecords : playerfile::Access::ReadWrite);
  if (!edit.DryRun && !edit.Journal.Path.empty()) file.SetJournal(journal);
  file.Open();
  if ((outcome.Failure = Check(failure))) return outcome;

  // Worked out from the records as read afresh under the locks, each time
  // they are: again when they were let go while the journal was waited
  // for, or a file was put in the name's place, everything of the time
  // before forgotten.
  Changes changes(edit.ListChanges, edit.JsonChanges);
  int worked = 0;
  const auto work = [&](playerfile::BatchFile& held) {
    errors = {};
    changes = Changes(edit.ListChanges, edit.JsonChanges);
    outcome.Errors.clear();
    worked = 0;
    if (edit.FromTable) {
      table.emplace(edit.Table);
      ApplyTable(held, *table, edit.TableName, changes, errors);
      table.reset();
    } else if (edit.Player && *edit.Player >= held.RecordCount()) {
      errors.Add(edit.FileName,
                 "player " + std::to_string(*edit.Player) + ": " + PlayersHeld(held.RecordCount()));
    } else if (edit.Worked) {
      std::string told;
      const bool good = edit.Worked(held, changes, told);
      outcome.Errors = std::move(told);
      if (!good) worked = EX_DATAERR;
    } else {
      SetInPlayers(held, edit.Values, changes);
    }
    if (errors.Any()) worked = EX_DATAERR;
    return worked == 0 && !edit.DryRun;
  };
  // Another writer that locks waits for us, and we for it, so no change is
  // lost between the fresh read and the write; a dry run reads under shared
  // locks, so that it never shows a record half written. Where the file
  // cannot be locked at all (a file system without locks), the edit goes
  // ahead without, as the editor's does: only another program's lock is
  // waited for, and one kept is a reason to come back.
  const bool one = !edit.FromTable && edit.Player;
  const playerfile::LockResult locked =
      file.Make(one ? *edit.Player : 0, one ? 1 : std::numeric_limits<std::int64_t>::max(),
                edit.LockWait, work);
  // Told whatever came of the write: the journal failed first.
  if (const std::optional<int> failed = journal.TakeFailure()) {
    outcome.Errors += ErrorLine(miners::JournalStep::Notice(edit.Journal.Path, *failed));
  }
  if ((outcome.Failure = Check(failure))) return outcome;
  if (locked.What == playerfile::LockOutcome::TimedOut) {
    errors = {};
    const std::string& name = locked.Journal ? edit.Journal.Path : edit.FileName;
    errors.Add(name, LockRefusal(locked, "nothing was written"));
    outcome.Status = EX_TEMPFAIL;
    outcome.Errors = errors.Text(name);
    return outcome;
  }
  if (errors.Any()) return refuse(EX_DATAERR);
  // An undo's own refusal, told as it said.
  if (worked != 0) {
    outcome.Status = worked;
    return outcome;
  }
  file.Close();
  if ((outcome.Failure = Check(failure))) return outcome;
  if (changes.Wanted()) outcome.Changes = changes.Text();
  return outcome;
}

}  // namespace cli
