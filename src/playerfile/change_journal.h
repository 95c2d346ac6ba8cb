#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "playerfile/file_ops.h"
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

// A run of whole records from `first`, as read (`before`) and as they are
// to be written (`after`), as many in both.
class RecordRun final : public ChangedRecords {
 public:
  RecordRun(std::int64_t first, std::span<const std::uint8_t> before,
            std::span<const std::uint8_t> after)
      : first_(first), before_(before), after_(after) {}
  std::int64_t Count() const override {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < Records(); ++i) count += Differs(i) ? 1 : 0;
    return count;
  }
  void ForEach(const Each& each) const override {
    PlayerRecord before;
    PlayerRecord after;
    for (std::size_t i = 0; i < Records(); ++i) {
      if (!Differs(i)) continue;
      std::memcpy(before.Bytes.data(), before_.data() + i * PlayerRecord::Size, PlayerRecord::Size);
      std::memcpy(after.Bytes.data(), after_.data() + i * PlayerRecord::Size, PlayerRecord::Size);
      each(first_ + static_cast<std::int64_t>(i), before, after);
    }
  }

 private:
  std::size_t Records() const {
    return std::min(before_.size(), after_.size()) / PlayerRecord::Size;
  }
  bool Differs(std::size_t i) const {
    const std::size_t at = i * PlayerRecord::Size;
    return std::memcmp(before_.data() + at, after_.data() + at, PlayerRecord::Size) != 0;
  }

  std::int64_t first_;
  std::span<const std::uint8_t> before_;
  std::span<const std::uint8_t> after_;
};

// The step of every write of the player file that accounts for it: called
// under the player file's locks, after the fresh read and the merge, before
// the first byte is written. Whatever becomes of it, the write goes on: a
// journal never stops a change.
class ChangeJournal {
 public:
  virtual ~ChangeJournal() = default;
  virtual void Record(const ChangedRecords& changes, const FileIdentity& file, LockWait& wait) = 0;
  // The change Record accounted for is in the player file and made durable
  // there: called after the player file's sync, under its locks still, and
  // only then. A change never told so did not land.
  virtual void Landed() {}
  // A run of whole records (see RecordRun).
  void Record(std::int64_t first, std::span<const std::uint8_t> before,
              std::span<const std::uint8_t> after, const FileIdentity& file, LockWait& wait) {
    Record(RecordRun(first, before, after), file, wait);
  }
};

}  // namespace playerfile
