#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
  // The working folder a relative Path is taken against, told once at
  // start as the player file's is; empty: the host's own.
  std::string Folder;
  std::string How;
  std::string User;
  std::function<std::chrono::system_clock::time_point()> Now = [] {
    return std::chrono::system_clock::now();
  };
};

// The journal step of the write road: each change's lines, made from the
// records before and after, appended to the journal (journal_file.h) before
// the player file is written. A journal that cannot be written is said once
// (Notice), and the change goes on.
class JournalStep final : public playerfile::ChangeJournal {
 public:
  JournalStep(playerfile::FileOps& ops, JournalSettings settings);

  using playerfile::ChangeJournal::Record;
  void Record(const playerfile::ChangedRecords& changes, const playerfile::FileIdentity& file,
              playerfile::LockWait& wait) override;
  // Looks at how the journal ends ahead of the first change, for a program
  // whose changes come one at a time (the editor): a change that finds the
  // journal as it was seen, at the start or after the change before, needs
  // no read of it.
  void LookAhead();

  // The host's error that kept a change out of the journal, the first time
  // one did, then never again.
  std::optional<int> TakeFailure();
  const std::string& Path() const { return settings_.Path; }

  // What the operator is told of it: "No journal: NAME: why; changes cannot
  // be undone".
  static std::string Notice(std::string_view name, int hostError);

 private:
  playerfile::FileOps& ops_;
  JournalSettings settings_;
  playerfile::JournalTail seen_;
  std::optional<int> failure_;
  bool told_ = false;
};

}  // namespace miners
