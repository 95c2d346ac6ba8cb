#pragma once

#include <cstdint>
#include <span>

#include "playerfile/file_ops.h"

namespace playerfile {

// The step of every write of the player file that accounts for it: called
// under the player file's locks, after the fresh read and the merge, before
// the first byte is written, with the records from `first` as read
// (`before`) and as they are to be written (`after`), whole records each,
// as many in both. Whatever becomes of it, the write goes on: a journal
// never stops a change.
class ChangeJournal {
 public:
  virtual ~ChangeJournal() = default;
  virtual void Record(std::int64_t first, std::span<const std::uint8_t> before,
                      std::span<const std::uint8_t> after, const FileIdentity& file,
                      LockWait& wait) = 0;
};

}  // namespace playerfile
