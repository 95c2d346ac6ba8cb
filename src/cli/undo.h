#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/change_list.h"
#include "cli/run_failure.h"
#include "cli/scripted_edit.h"
#include "playerfile/batch_file.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace cli {

// A change of the journal as the choice of one to undo sees it: its
// number, for an undo the change it undid (0 for any other), and whether it
// landed (closed in the journal once the player file held it).
struct JournalChange {
  std::int64_t Number = 0;
  std::int64_t Undoes = 0;
  bool Landed = true;
  friend bool operator==(const JournalChange&, const JournalChange&) = default;
};

// A change's number as the journal and the command line give it: digits
// only (at most 18); 0 too, which is no journal's change but is a number
// (`--undo 0` names change 0, not a FILE).
std::optional<std::int64_t> ReadChangeNumber(std::string_view text);

// The change an undo's `how` ("undo 12") names; 0 for any other how.
std::int64_t UndoneChange(std::string_view how);

// The change to undo, or (Change 0) why there is none, as a message
// without the program's name; Passed: each later change a plain undo went
// by as not known to have landed, as such a message.
struct UndoChoice {
  std::int64_t Change = 0;
  std::string Refusal;
  std::vector<std::string> Passed;
  friend bool operator==(const UndoChoice&, const UndoChoice&) = default;
};

// From the journal's changes in its order (`journal` names it in a
// refusal): the one `wanted`, whatever its kind, unless it did not land or
// an undo that is not itself undone has undone it; without `wanted`, the
// latest change that landed, is not an undo and is not undone. An undo
// counts only for a change before it, and only when it landed: one that
// did not is tried again.
UndoChoice ChooseChange(std::span<const JournalChange> changes, std::optional<std::int64_t> wanted,
                        std::string_view journal);

// One line of the change to undo: who it is about (the miner's names
// before the change, as the listing shows them), the field, and its values
// before and after; the text lies in the journal's lines as read.
struct ChangeLine {
  std::int64_t Player = 0;
  std::string_view FirstName;
  std::string_view LastName;
  std::string_view Field;
  std::string_view From;
  std::string_view To;
};

// What the file holds now that the change did not leave, each a line for
// standard error; the first MostErrors told, and how many more there were.
class Conflicts {
 public:
  void Add(std::string message);
  std::size_t Count() const { return count_; }
  std::string Text() const;

 private:
  std::size_t count_ = 0;
  std::string text_;
};

// Where the miner of these names (as the listing shows them) is now; none
// for nowhere, or several.
using MinerNow =
    std::function<std::optional<std::int64_t>(std::string_view first, std::string_view last)>;

// Puts back, in `record` (the one at `player` now), what change `change`
// did to it, by its lines about that player: the record must still hold
// the miner (each name as the line gives it, or as a line of the change
// set it), and each field must show the line's `to`, which is then set
// back to its `from` (a name or date stored as a scripted edit stores a
// typed text), or its `from` already (nothing to do). Anything else is a
// conflict, and that field (for another miner, the whole record, the
// conflict saying where `whereNow` finds the miner) is left as it is.
// Each field put back is listed in `changes`.
void PutBackPlayer(std::int64_t change, std::int64_t player, std::span<const ChangeLine> lines,
                   playerfile::PlayerRecord& record, ChangeList& changes, Conflicts& conflicts,
                   const MinerNow& whereNow = {});

// The same for every player the change's lines name, in the records read
// from `file`, each record put back there (BatchFile::SetRecord); a player
// the file no longer holds is a conflict.
void PutBack(std::int64_t change, std::span<const ChangeLine> lines, playerfile::BatchFile& file,
             ChangeList& changes, Conflicts& conflicts);

// An undo: the change (`Change`, or the one ChooseChange picks) read from
// the journal at Edit.Journal.Path, and put back in Edit.FileName through
// the scripted edits' road, journaled as "undo N". With a conflict nothing
// is written (65, each conflict told) unless KeepNewer, which puts back
// the rest and tells each conflict all the same.
struct UndoRequest {
  ScriptedEdit Edit;
  std::optional<std::int64_t> Change;
  bool KeepNewer = false;
};

struct UndoOutcome {
  EditOutcome Edit;
  // The journal could not be read: nothing was written.
  std::optional<RunFailure> JournalFailure;
  // For standard error before Edit's errors: each later change passed by
  // as not known to have landed, then, once the change is put back (or
  // would be, for a dry run), which change, who made it, when, and of how
  // many players.
  std::string Told;
};

UndoOutcome RunUndo(playerfile::FileOps& files, UndoRequest request);

}  // namespace cli
