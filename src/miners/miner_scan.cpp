#include "miners/miner_scan.h"

#include <algorithm>
#include <span>

#include "playerfile/player_record.h"
#include "playerfile/record_blocks.h"

namespace miners {

namespace {

using playerfile::PlayerRecord;

// The players the editor's 16-bit player number reaches.
constexpr std::int64_t ShownPlayers = 32768;

// The whole records from `from` up to `to`, read block by block until the
// search finds one. True when the search is over: found, or failed.
bool LookThrough(playerfile::FileOps& ops, int fd, std::int64_t from, std::int64_t to,
                 const MinerSearch& search, std::span<std::uint8_t> buffer, MinerFound& found) {
  const auto most = static_cast<std::int64_t>(buffer.size() / PlayerRecord::Size);
  for (std::int64_t at = from; at < to;) {
    const std::int64_t wanted = std::min(most, to - at);
    const auto bytes = static_cast<std::size_t>(wanted) * PlayerRecord::Size;
    const playerfile::RecordBlock block =
        playerfile::ReadRecordBlock(ops, fd, at, std::span<std::uint8_t>(buffer.data(), bytes));
    for (std::size_t i = 0; i < block.Records; ++i) {
      if (search.FindsIn(buffer.data() + i * PlayerRecord::Size)) {
        found.Player = static_cast<std::int16_t>(at + static_cast<std::int64_t>(i));
        return true;
      }
    }
    if (block.HostError != 0) {
      found.HostError = block.HostError;
      return true;
    }
    // Cut short since its length was taken: the rest is gone.
    if (static_cast<std::int64_t>(block.Records) < wanted) return false;
    at += wanted;
  }
  return false;
}

}  // namespace

MinerFound FindNextMiner(playerfile::FileOps& ops, const std::string& fileName,
                         std::int32_t current, const MinerSearch& search,
                         std::span<std::uint8_t> room) {
  MinerFound found;
  // Read only, at the records' places, and never waited on (a FIFO is not
  // waited on to be opened). No lock is taken: a record another program
  // is writing can only make the search stop or not at it, and the pass
  // then reads the player it stops at afresh.
  // A link at the name is judged as the player file's own open judges it.
  const playerfile::FileResult opened =
      ops.OpenNamed(fileName.c_str(), playerfile::Access::ReadRecords);
  if (opened.Error != 0) {
    found.HostError = opened.Error;
    return found;
  }
  const int fd = static_cast<int>(opened.Value);
  const auto fail = [&](int error) {
    ops.Close(fd);
    found.HostError = error;
    return found;
  };
  // Records lie at their places, which a FIFO put in the name's place has
  // not: refused as the player file refuses one.
  if (const playerfile::FileResult seekable = ops.Seekable(fd); seekable.Error != 0) {
    return fail(seekable.Error);
  }
  // The length first: every read is then of records the file holds, and
  // none is spent on finding its end.
  const playerfile::FileResult length = ops.Length(fd);
  if (length.Error != 0) return fail(length.Error);
  const std::int64_t players = std::min<std::int64_t>(
      length.Value / static_cast<std::int64_t>(PlayerRecord::Size), ShownPlayers);
  const std::int64_t after = std::clamp<std::int64_t>(current + 1, 0, players);
  if (!LookThrough(ops, fd, after, players, search, room, found)) {
    LookThrough(ops, fd, 0, after, search, room, found);
  }
  // Only read: nothing of the search is lost should the close fail.
  ops.Close(fd);
  return found;
}

}  // namespace miners
