#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>

#include "playerfile/file_ops.h"
#include "playerfile/journal_file.h"
#include "playerfile/player_record.h"

namespace playerfile {

// The records one change makes, in the file's order: each record whose
// bytes differ, at its place, as read and as it is to be written.
class ChangedRecords {
 public:
  using Each = std::function<void(std::int64_t player, const PlayerRecord& before,
                                  const PlayerRecord& after)>;
  virtual ~ChangedRecords() = default;
  // How many records differ.
  virtual std::int64_t Count() const = 0;
  virtual void ForEach(const Each& each) const = 0;
};

// The journal's part in every write of the player file (see Change, which
// holds the journal open and locked for it): the change's lines, appended
// under the player file's locks and the journal's, after the fresh read and
// the merge, before the first byte of the player file is written. Whatever
// becomes of them, the write goes on: a journal never stops a change.
class ChangeJournal {
 public:
  virtual ~ChangeJournal() = default;
  // Where changes are journaled: empty for nowhere.
  virtual const std::string& Path() const = 0;
  // The change's lines, into `journal`, open and locked.
  virtual void Record(const ChangedRecords& changes, JournalFile& journal) = 0;
  // The journal could not be had (opened, or locked where it takes locks):
  // the change goes on without it.
  virtual void Failed(int hostError) = 0;
  // The change Record accounted for is in the player file and made durable
  // there: called after the player file's sync, under every lock still, and
  // only then. A change never told so did not land.
  virtual void Landed(JournalFile& /*journal*/) {}
};

}  // namespace playerfile
