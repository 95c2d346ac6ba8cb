#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "playerfile/player_record.h"

namespace playerfile {

// What records held when they were read, kept as they change in memory: of
// each record changed, only the bytes that differ now (a run a changed
// field, a few bytes for most changes), so that a batch that changes every
// record of a large file keeps a fraction of a second copy of it.
class OriginalBytes {
 public:
  // For `records` records, none changed.
  void Reset(std::size_t records);
  // Record `index` goes from `now` to `next`, whole records each.
  void Change(std::size_t index, const std::uint8_t* now, const std::uint8_t* next);
  // Whether the record now differs from what was read.
  bool Differs(std::size_t index) const;
  // The record as read, from `now`, the record as it is now.
  PlayerRecord AsRead(std::size_t index, const std::uint8_t* now) const;

 private:
  // One past where each record's runs begin in runs_; 0 for a record as
  // read.
  std::vector<std::size_t> at_;
  // Each changed record's runs, one after another: their byte count, then
  // each run's start, length and original bytes. A record changed again
  // has its runs made anew at the end.
  std::vector<std::uint8_t> runs_;
};

}  // namespace playerfile
