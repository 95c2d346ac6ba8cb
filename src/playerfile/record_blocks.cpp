/*
 * Reads consecutive records from a given index into the caller's buffer, reporting how many
 * arrived whole along with any host error.
 */
#include "playerfile/record_blocks.h"

#include "playerfile/player_record.h"

namespace playerfile {

RecordBlock ReadRecordBlock(FileOps& ops, int handle, std::int64_t first,
                            std::span<std::uint8_t> buffer) {
  constexpr std::size_t Size = PlayerRecord::Size;
  // A 200-byte buffer asks for 190.
  const std::size_t wanted = buffer.size() / Size * Size;
  if (wanted == 0) return {};
  const Transfer read =
      ReadFully(ops, handle, buffer.data(), wanted, first * static_cast<std::int64_t>(Size));
  return {read.Bytes / Size, read.HostError};
}

}  // namespace playerfile
