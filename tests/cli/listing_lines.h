#pragma once

// The listing the program must print for the sample miners, written out from
// the miners' own rules (player_image.h), apart from the code under test.

#include <string>

#include "editor/player_image.h"

namespace cli::testing {

// The player images, runs and sessions of the editor's own tests.
using namespace editor::testing;

inline constexpr const char* ListingHeaderLine =
    "player\tfirst_name\tlast_name\tgold\tcoins_on_hand\tcoins_in_bank\tlaborers\tcarts\tmines\t"
    "turns_left\tslot\tdate_last_played\n";

// The line of SampleMiner(position) at its own position.
inline std::string SampleLine(int position) {
  const Miner miner = SampleMiner(position);
  return std::to_string(position) + "\t" + miner.FirstName + "\t" + miner.LastName + "\t" +
         std::to_string(1000 + position) + "\t" + std::to_string(200 + position) + "\t" +
         std::to_string(30000 + position) + "\t" + std::to_string(12 + position) + "\t" +
         std::to_string(3 + position) + "\t" + std::to_string(1 + position) + "\t" +
         std::to_string(10 - position % 10) + "\t" + std::to_string(position) + "\t" +
         miner.LastPlayed + "\n";
}

// The listing of SampleFile(count).
inline std::string SampleListing(int count) {
  std::string listing = ListingHeaderLine;
  for (int i = 0; i < count; ++i) listing += SampleLine(i);
  return listing;
}

}  // namespace cli::testing
