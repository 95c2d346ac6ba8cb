#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/miner_search.h"
#include "playerfile/file_ops.h"

namespace editor {

// The player a search stops at, or the host's error that cut it short.
struct MinerFound {
  std::optional<std::int16_t> Player;
  int HostError = 0;
};

// The first player after `current` that `search` finds, going on from
// player 0 after the last, as "]" goes, and ending with `current` itself
// (-1: from player 0 to the last). Only the players the editor can show
// (0 to 32767) are looked at. The file the name leads to now is read, at
// its records' places, in large blocks, through a handle of its own.
MinerFound FindNextMiner(playerfile::FileOps& ops, const std::string& fileName,
                         std::int32_t current, const MinerSearch& search);

}  // namespace editor
