#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "miners/miner_search.h"
#include "playerfile/file_ops.h"

namespace miners {

// The player a search stops at, or the host's error that cut it short.
struct MinerFound {
  std::optional<std::int16_t> Player;
  int HostError = 0;
};

// The room a search reads a block into: some 64 KiB of whole records, so
// that the whole file of 32,767 players takes some 48 reads.
inline constexpr std::size_t SearchBlockBytes = 689 * playerfile::PlayerRecord::Size;

// The first player after `current` that `search` finds, going on from
// player 0 after the last, as "]" goes, and ending with `current` itself
// (-1: from player 0 to the last). Only the players the editor can show
// (0 to 32767) are looked at. The file the name leads to now is read, at
// its records' places, in blocks of `room` (SearchBlockBytes, or any
// room for whole records), through a handle of its own.
MinerFound FindNextMiner(playerfile::FileOps& ops, const std::string& fileName,
                         std::int32_t current, const MinerSearch& search,
                         std::span<std::uint8_t> room);

}  // namespace miners
