#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "miners/journal_lines.h"
#include "playerfile/change_journal.h"
#include "playerfile/file_ops.h"
#include "playerfile/journal_file.h"

namespace miners {

// Where changes are journaled and as what: the journal's path (empty: none
// is kept), how they are made ("edit", "set", "apply"), who makes them, and
// the clock each change's time is taken from.
struct JournalSettings {
  std::string Path;
  std::string How;
  std::string User;
  std::function<std::chrono::system_clock::time_point()> Now = [] {
    return std::chrono::system_clock::now();
  };
};

// The journal step of the write road: each change's lines, made from the
// records before and after, appended to the journal the change holds
// (playerfile::Change) before the player file is written, and closed by its
// `landed` line once the player file holds it. The change keeps the journal
// locked from the one to the other, so that a reader under its shared lock
// never finds a change half made. A journal that cannot be written is said
// (Notice), each kind of failure once, and the change goes on.
class JournalStep final : public playerfile::ChangeJournal {
 public:
  // A relative path is taken against the working folder now, as the
  // player file's name is: a game folder replaced keeps both together.
  JournalStep(playerfile::FileOps& ops, JournalSettings settings);

  const std::string& Path() const override { return path_; }
  void Record(const playerfile::ChangedRecords& changes, playerfile::JournalFile& journal) override;
  void Landed(playerfile::JournalFile& journal) override;
  void Failed(int error) override;
  // Looks at how the journal ends ahead of the first change, for a program
  // whose changes come one at a time (the editor): a change that finds the
  // journal as it was seen, at the start or after the change before, needs
  // no read of it.
  void LookAhead();

  // The error that kept a change out of the journal (or its close), each
  // kind the first time it came, then never again.
  std::optional<int> TakeFailure();

  // What the operator is told of it: "No journal: NAME: why; changes cannot
  // be undone", without its last part where that does not fit in `room`
  // characters (the editor's last row).
  static std::string Notice(std::string_view name, int hostError,
                            std::size_t room = std::string::npos);

 private:
  playerfile::FileOps& ops_;
  JournalSettings settings_;
  std::string path_;
  playerfile::JournalTail seen_;
  // The change recorded last went into the journal, and waits for its close.
  bool appended_ = false;
  std::optional<int> failure_;
  std::vector<int> told_;
};

}  // namespace miners
