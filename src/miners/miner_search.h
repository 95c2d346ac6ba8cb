#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "playerfile/player_record.h"

namespace miners {

// Which miners a text finds: those whose first name, last name, or both
// names with the blank between (as the player screen's "Miner: " line shows
// them) contain it, letters compared without regard to case. A letter's
// case counts only where the code page has the letter in both cases (A/a,
// É/é, Ä/ä, Σ/σ, ...): "à" has no capital there and finds only itself. The
// bytes that draw as a blank (0, 32, 255) are all one blank, as on screen.
class MinerSearch {
 public:
  // The longest text that can be found: both names at their capacity and
  // the blank between.
  static constexpr std::size_t LongestText = 2 * playerfile::PlayerRecord::NameCapacity + 1;

  // `text` in code page 437 bytes; an empty text finds nothing.
  explicit MinerSearch(std::string_view text);

  const std::string& Text() const { return text_; }
  bool Finds(const playerfile::PlayerRecord& record) const;
  // The same on a record's 95 bytes where they lie (a block of many read
  // at once).
  bool FindsIn(const std::uint8_t* record) const;

 private:
  std::string text_;
  // The text folded, as the names are folded before they are compared.
  std::string folded_;
};

// A code page 437 byte as the search compares it: a capital letter as its
// small one, a blank byte as 32, anything else as itself.
std::uint8_t FoldedForSearch(std::uint8_t byte);

}  // namespace miners
