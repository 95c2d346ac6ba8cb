#pragma once

// What another program does to a file of four players while the editor
// shows player 2: the file emptied, cut short, its last miner removed, or a
// miner removed in place so that the ones behind move up.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "editor/player_image.h"

namespace editor::testing {

struct Removal {
  const char* Name;
  std::size_t Length;        // the file is cut to this
  bool MovedUp;              // player 1 removed in place: 2 and 3 move up
  std::vector<int> Players;  // the sample miner at each whole position then
};

inline const Removal Emptied{"Emptied", 0, false, {}};
inline const Removal CutShort{"CutShort", 2 * RecordSize + 40, false, {0, 1}};
inline const Removal LastMinerRemoved{"LastMinerRemoved", 2 * RecordSize, false, {0, 1}};
inline const Removal MinerRemovedInPlace{"MinerRemovedInPlace", 3 * RecordSize, true, {0, 2, 3}};

// The four players' file `before` as the removal leaves it.
inline Bytes AfterRemoval(const Bytes& before, const Removal& removal) {
  Bytes after = before;
  if (removal.MovedUp) {
    std::copy(before.begin() + 2 * RecordSize, before.end(), after.begin() + RecordSize);
  }
  after.resize(removal.Length);
  return after;
}

}  // namespace editor::testing
