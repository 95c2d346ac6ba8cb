#include "playerfile/original_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace playerfile {

namespace {

// Bytes alike between two runs that are kept in one run all the same: a run
// of its own costs two bytes more, so a gap this short costs nothing.
constexpr std::size_t JoinedGap = 2;

}  // namespace

void OriginalBytes::Reset(std::size_t records) {
  at_.assign(records, 0);
  runs_.clear();
}

bool OriginalBytes::Differs(std::size_t index) const { return at_[index] != 0; }

PlayerRecord OriginalBytes::AsRead(std::size_t index, const std::uint8_t* now) const {
  PlayerRecord record;
  std::copy_n(now, PlayerRecord::Size, record.Bytes.begin());
  if (at_[index] == 0) return record;
  const std::uint8_t* entry = runs_.data() + at_[index] - 1;
  const std::uint8_t* const end = entry + 1 + entry[0];
  for (++entry; entry < end; entry += 2 + entry[1]) {
    std::copy_n(entry + 2, entry[1], record.Bytes.begin() + entry[0]);
  }
  return record;
}

void OriginalBytes::Change(std::size_t index, const std::uint8_t* now, const std::uint8_t* next) {
  const PlayerRecord original = AsRead(index, now);
  const std::uint8_t* const read = original.Bytes.data();
  // The runs, made here and kept in one insert: at most a run in every four
  // bytes, two bytes each more than the bytes they keep.
  std::array<std::uint8_t, 1 + PlayerRecord::Size + 2 * (PlayerRecord::Size / 4 + 1)> entry;
  std::size_t size = 1;
  for (std::size_t at = 0; at < PlayerRecord::Size;) {
    // Most of a record is as it was: passed over a word at a time.
    if (at + 8 <= PlayerRecord::Size && std::memcmp(read + at, next + at, 8) == 0) {
      at += 8;
      continue;
    }
    if (read[at] == next[at]) {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    for (std::size_t alike = 0; end < PlayerRecord::Size; ++end) {
      alike = read[end] == next[end] ? alike + 1 : 0;
      if (alike > JoinedGap) break;
    }
    // Not the alike bytes the run ends in.
    while (read[end - 1] == next[end - 1]) --end;
    entry[size] = static_cast<std::uint8_t>(at);
    entry[size + 1] = static_cast<std::uint8_t>(end - at);
    std::copy(read + at, read + end, entry.begin() + static_cast<std::ptrdiff_t>(size + 2));
    size += 2 + end - at;
    at = end;
  }
  if (size == 1) {
    // Put back as it was read.
    at_[index] = 0;
    return;
  }
  entry[0] = static_cast<std::uint8_t>(size - 1);
  at_[index] = runs_.size() + 1;
  runs_.insert(runs_.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace playerfile
