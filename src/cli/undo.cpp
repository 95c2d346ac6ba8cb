#include "cli/undo.h"

#include <sysexits.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <map>
#include <variant>

#include "cli/journal_scan.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "miners/field_table.h"
#include "miners/field_value.h"
#include "miners/listed_value.h"
#include "miners/miner_places.h"

namespace cli {

using miners::FieldMeaning;
using miners::FieldValue;
using miners::MinerPlaces;
using miners::ReadFieldValue;
using miners::StoreValue;

namespace {

using miners::FieldMeaning;
using playerfile::PlayerRecord;

constexpr std::string_view UndoHow = "undo ";

std::string Change(std::int64_t number) { return "change " + std::to_string(number); }

// A miner's names as a message gives them: "René Dubois", each shortened.
std::string Shown(std::string_view first, std::string_view last) {
  std::string shown;
  for (const std::string_view name : {first, last}) {
    if (!name.empty()) shown += (shown.empty() ? "" : " ") + Shortened(name);
  }
  return shown.empty() ? "(no name)" : shown;
}

std::string Listed(const PlayerRecord& record, const FieldMeaning& field) {
  std::string text;
  miners::AppendListedValue(text, record, field);
  return text;
}

// The listing shows the lowest amount in decimal, which a typed number
// cannot reach (its decimal stops at -2147483647); its hexadecimal form is
// the same value.
std::string_view AsTyped(const FieldMeaning& field, std::string_view listed) {
  if (field.Kind == miners::ValueKind::Amount && listed == "-2147483648") return "$80000000";
  return listed;
}

// Whether the record's name in `field` is the miner's: as the line gives
// it, or as one of the change's lines set it.
bool HoldsName(const PlayerRecord& record, const FieldMeaning& field, std::string_view name,
               std::span<const ChangeLine> lines) {
  if (ListedAs(record, field, name)) return true;
  return std::any_of(lines.begin(), lines.end(), [&](const ChangeLine& line) {
    return line.Field == field.Column && ListedAs(record, field, line.To);
  });
}

// The miner's name in `field` as the change left it: as a line of the
// change set it, else as the lines give it.
std::string_view NameLeft(const FieldMeaning& field, std::string_view name,
                          std::span<const ChangeLine> lines) {
  for (const ChangeLine& line : lines) {
    if (line.Field == field.Column) name = line.To;
  }
  return name;
}

}  // namespace

std::optional<std::int64_t> ReadChangeNumber(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::int64_t UndoneChange(std::string_view how) {
  if (!how.starts_with(UndoHow)) return 0;
  return ReadChangeNumber(how.substr(UndoHow.size())).value_or(0);
}

UndoChoice ChooseChange(std::span<const JournalChange> changes, std::optional<std::int64_t> wanted,
                        std::string_view journal) {
  // Each change (the last of a number, should a journal hold one twice)
  // with the undos of it.
  struct Known {
    std::int64_t Undoes = 0;
    std::vector<std::int64_t> UndoneBy;
    bool Undone = false;
    std::int64_t LiveUndo = 0;
    bool Landed = true;
  };
  std::map<std::int64_t, Known> known;
  for (const JournalChange& change : changes) {
    known[change.Number].Undoes = change.Undoes;
    known[change.Number].Landed = change.Landed;
  }
  for (auto& [number, change] : known) {
    const auto undone = known.find(change.Undoes);
    if (change.Undoes != 0 && change.Undoes < number && change.Landed && undone != known.end()) {
      undone->second.UndoneBy.push_back(number);
    }
  }
  // An undo comes after what it undoes, so from the last change back each
  // is settled before the ones it may undo: a change is undone while an
  // undo of it is not itself undone.
  for (auto at = known.rbegin(); at != known.rend(); ++at) {
    for (const std::int64_t undo : at->second.UndoneBy) {
      if (!known[undo].Undone) at->second.LiveUndo = std::max(at->second.LiveUndo, undo);
    }
    at->second.Undone = at->second.LiveUndo != 0;
  }

  if (wanted) {
    const auto found = known.find(*wanted);
    if (found == known.end()) {
      return {0, std::string(journal) + " holds no " + Change(*wanted), {}};
    }
    if (!found->second.Landed) {
      return {0,
              Change(*wanted) + " never landed: " + std::string(journal) +
                  " holds no close of it, so the file may not hold it; nothing was put back",
              {}};
    }
    if (found->second.Undone) {
      return {0,
              Change(*wanted) + " was undone by " + Change(found->second.LiveUndo) + "; undo " +
                  Change(found->second.LiveUndo) + " to make it again",
              {}};
    }
    return {*wanted, "", {}};
  }
  UndoChoice choice;
  for (auto at = changes.rbegin(); at != changes.rend(); ++at) {
    const Known& change = known[at->Number];
    if (change.Undoes != 0 || change.Undone) continue;
    if (!change.Landed) {
      choice.Passed.push_back(Change(at->Number) +
                              " is not known to have landed (its close is not in the journal); "
                              "not undone, going to the one before");
      continue;
    }
    choice.Change = at->Number;
    return choice;
  }
  if (known.empty()) {
    choice.Refusal = "nothing to undo: " + std::string(journal) + " holds no change";
  } else {
    choice.Refusal = "nothing to undo: every change in " + std::string(journal) +
                     " is undone, is an undo or did not land (undo one by its number to make it "
                     "again)";
  }
  return choice;
}

void Conflicts::Add(std::string message) {
  if (++count_ <= MostErrors) text_ += ErrorLine(message);
}

std::string Conflicts::Text() const {
  if (count_ <= MostErrors) return text_;
  return text_ + ErrorLine("and " + std::to_string(count_ - MostErrors) + " more conflicts");
}

void PutBackPlayer(std::int64_t change, std::int64_t player, std::span<const ChangeLine> lines,
                   PlayerRecord& record, ChangeList& changes, Conflicts& conflicts,
                   const MinerNow& whereNow) {
  if (lines.empty()) return;
  const ChangeLine& first = lines.front();
  // Put in words only for a conflict: a change of every player comes
  // through here 32,767 times.
  const auto about = [&] {
    return Change(change) + ": player " + std::to_string(player) + " (" +
           Shown(first.FirstName, first.LastName) + ")";
  };
  const FieldMeaning& firstName = miners::MeaningOf(playerfile::FieldId::FirstName);
  const FieldMeaning& lastName = miners::MeaningOf(playerfile::FieldId::LastName);
  // Another miner in the place (the game moves its miners up when one
  // leaves): nothing of the change is about this one.
  if (!HoldsName(record, firstName, first.FirstName, lines) ||
      !HoldsName(record, lastName, first.LastName, lines)) {
    const std::string_view leftFirst = NameLeft(firstName, first.FirstName, lines);
    const std::string_view leftLast = NameLeft(lastName, first.LastName, lines);
    std::string message = about() + ": another miner is there now, " +
                          Shown(Listed(record, firstName), Listed(record, lastName)) +
                          "; nothing of it is put back";
    if (const std::optional<std::int64_t> now =
            whereNow ? whereNow(leftFirst, leftLast) : std::nullopt) {
      message += " (" + Shown(leftFirst, leftLast) + " is player " + std::to_string(*now) + " now)";
    }
    conflicts.Add(std::move(message));
    return;
  }
  for (const ChangeLine& line : lines) {
    const FieldMeaning* field = miners::FieldForColumn(line.Field);
    if (field == nullptr || !field->Settable) {
      conflicts.Add(about() + ": " + Quoted(line.Field) + " is no field that can be put back");
      continue;
    }
    if (ListedAs(record, *field, line.From)) continue;
    if (!ListedAs(record, *field, line.To)) {
      conflicts.Add(about() + ": " + std::string(field->Column) + " is " + Listed(record, *field) +
                    " now, not " + Shortened(line.To) + " as " + Change(change) + " left it");
      continue;
    }
    const std::variant<FieldValue, std::string> value =
        ReadFieldValue(*field, AsTyped(*field, line.From));
    if (const std::string* wrong = std::get_if<std::string>(&value)) {
      conflicts.Add(about() + ": " + std::string(field->Column) + ": " + *wrong +
                    "; it cannot be put back");
      continue;
    }
    const PlayerRecord before = record;
    StoreValue(record, *field, std::get<FieldValue>(value));
    if (changes.Wanted()) changes.Add(player, *field, before, record);
  }
}

void PutBack(std::int64_t change, std::span<const ChangeLine> lines, playerfile::BatchFile& file,
             ChangeList& changes, Conflicts& conflicts) {
  MinerPlaces places({&miners::MeaningOf(playerfile::FieldId::FirstName),
                      &miners::MeaningOf(playerfile::FieldId::LastName)});
  const MinerNow whereNow = [&](std::string_view first, std::string_view last) {
    std::string key;
    for (const std::string_view name : {first, last}) {
      key += name;
      key += '\t';
    }
    return places.Holder(key, file);
  };
  // A change's lines come a player at a time. Should a journal give one
  // player's lines apart, each run of them finds the record as the one
  // before left it.
  for (std::size_t i = 0; i < lines.size();) {
    const std::int64_t player = lines[i].Player;
    std::size_t end = i;
    while (end < lines.size() && lines[end].Player == player) ++end;
    const std::span<const ChangeLine> ofPlayer = lines.subspan(i, end - i);
    i = end;
    if (player >= file.RecordCount()) {
      const ChangeLine& first = ofPlayer.front();
      conflicts.Add(Change(change) + ": player " + std::to_string(player) + " (" +
                    Shown(first.FirstName, first.LastName) +
                    "): " + PlayersHeld(file.RecordCount()) + " now");
      continue;
    }
    PlayerRecord record = file.Record(player);
    PutBackPlayer(change, player, ofPlayer, record, changes, conflicts, whereNow);
    file.SetRecord(player, record);
  }
}

namespace {

// The lines of one change as the journal gave them: the columns an undo
// reads, one after another in one text, and where each line's lie in it,
// so that a line is read into its columns once.
class KeptLines {
 public:
  void Clear() {
    text_.clear();
    kept_.clear();
    user_.clear();
    time_.clear();
    players_ = 0;
  }
  void Keep(const playerfile::JournalLine& line) {
    if (kept_.empty()) {
      user_ = line.User;
      time_ = line.Time;
    }
    if (kept_.empty() || kept_.back().Player != line.Player) ++players_;
    Kept kept{line.Player, text_.size(), {}};
    const std::string_view columns[] = {line.FirstName, line.LastName, line.Field, line.From,
                                        line.To};
    for (std::size_t i = 0; i < std::size(columns); ++i) {
      kept.Sizes[i] = static_cast<std::uint32_t>(columns[i].size());
      text_ += columns[i];
    }
    kept_.push_back(kept);
  }
  // Who made the change, when, and of how many players: "sysop,
  // 2026-12-19T03:12:45Z, 3 players".
  std::string Made() const {
    return user_ + ", " + time_ + ", " + std::to_string(players_) +
           (players_ == 1 ? " player" : " players");
  }
  // Each kept line; its views last as long as this does, unchanged.
  std::vector<ChangeLine> Lines() const {
    std::vector<ChangeLine> lines;
    lines.reserve(kept_.size());
    const std::string_view text = text_;
    for (const Kept& kept : kept_) {
      std::string_view columns[std::tuple_size_v<decltype(kept.Sizes)>];
      std::size_t at = kept.At;
      for (std::size_t i = 0; i < std::size(columns); ++i) {
        columns[i] = text.substr(at, kept.Sizes[i]);
        at += kept.Sizes[i];
      }
      lines.push_back({kept.Player, columns[0], columns[1], columns[2], columns[3], columns[4]});
    }
    return lines;
  }

 private:
  struct Kept {
    std::int64_t Player;
    std::size_t At;
    // first_name, last_name, field, from, to: no line is longer than the
    // journal reader takes.
    std::array<std::uint32_t, 5> Sizes;
  };
  std::string text_;
  std::vector<Kept> kept_;
  std::string user_;
  std::string time_;
  std::int64_t players_ = 0;
};

}  // namespace

UndoOutcome RunUndo(playerfile::FileOps& files, UndoRequest request) {
  UndoOutcome outcome;
  const std::string journal = request.Edit.Journal.Path;
  std::vector<JournalChange> changes;
  // The last change's lines are kept as the journal is read: the change
  // an undo puts back is most often that one, and the journal is then read
  // once.
  KeptLines kept;
  // Under the journal's shared lock, waited for as the file's records
  // are: a change being appended is never seen half made.
  ScanWay way{[&](std::int64_t change, bool landed) {
                if (!changes.empty() && changes.back().Number == change) {
                  changes.back().Landed = landed;
                }
              },
              true, true, request.Edit.LockWait, request.Edit.FileName};
  JournalScan scan = ScanJournal(
      files, journal,
      [&](const playerfile::JournalLine& line) {
        if (changes.empty() || changes.back().Number != line.Change) {
          changes.push_back({line.Change, UndoneChange(line.How), false});
          kept.Clear();
        }
        kept.Keep(line);
      },
      way);
  if (scan.Failure && scan.Failure->HostError == EAGAIN) {
    // A change being appended past the wait: come back, as for a record
    // kept locked.
    outcome.Edit.Status = EX_TEMPFAIL;
    outcome.Edit.Errors = ErrorLine(journal +
                                    ": another program kept it locked (a change being made); "
                                    "nothing was put back, try again");
    return outcome;
  }
  if ((outcome.JournalFailure = scan.Failure)) return outcome;
  const UndoChoice choice = ChooseChange(changes, request.Change, journal);
  for (const std::string& passed : choice.Passed) outcome.Edit.Errors += ErrorLine(passed);
  if (choice.Change == 0) {
    outcome.Edit.Status = EX_DATAERR;
    outcome.Edit.Errors += ErrorLine(choice.Refusal);
    return outcome;
  }
  if (changes.back().Number != choice.Change) {
    // Read once more for its lines (told of no bad line again): a journal
    // of a million lines is never held. Its lines are those of the one
    // change of that number that landed.
    kept.Clear();
    bool taken = false;
    way.TellBad = false;
    way.Ended = [&](std::int64_t change, bool landed) {
      if (change != choice.Change || taken) return;
      if (landed) {
        taken = true;
      } else {
        kept.Clear();
      }
    };
    scan = ScanJournal(
        files, journal,
        [&](const playerfile::JournalLine& line) {
          if (line.Change == choice.Change && !taken) kept.Keep(line);
        },
        way);
    if ((outcome.JournalFailure = scan.Failure)) return outcome;
  }
  changes = {};
  const std::vector<ChangeLine> lines = kept.Lines();
  const std::string made = kept.Made();

  ScriptedEdit& edit = request.Edit;
  edit.FromTable = false;
  edit.Values = {};
  edit.Player.reset();
  edit.Journal.How = std::string(UndoHow) + std::to_string(choice.Change);
  const bool keepNewer = request.KeepNewer;
  bool anyChanged = false;
  edit.Worked = [&](playerfile::BatchFile& file, ChangeList& listed, std::string& told) {
    Conflicts conflicts;
    PutBack(choice.Change, lines, file, listed, conflicts);
    anyChanged = file.AnyChanged();
    told = conflicts.Text();
    // Nothing changed is nothing journaled, so the next undo comes to this
    // change again: said, so that it is not taken for work done.
    if (!file.AnyChanged() && (keepNewer || conflicts.Count() == 0)) {
      told += ErrorLine(Change(choice.Change) + ": the file holds nothing " +
                        (conflicts.Count() == 0 ? "" : "else ") +
                        "of it to put back; nothing was written");
    }
    return keepNewer || conflicts.Count() == 0;
  };
  std::string passed = std::move(outcome.Edit.Errors);
  outcome.Edit = RunScriptedEdit(files, edit);
  // Which change was put back: the latest journaled may not be the one the
  // operator last made.
  outcome.Told = std::move(passed);
  if (outcome.Edit.Status == 0 && !outcome.Edit.Failure && anyChanged) {
    outcome.Told += ErrorLine((edit.DryRun ? "would put back " : "put back ") +
                              Change(choice.Change) + " (" + made + ")");
  }
  return outcome;
}

}  // namespace cli
