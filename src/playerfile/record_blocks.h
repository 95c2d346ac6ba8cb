#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "playerfile/file_ops.h"

namespace playerfile {

// Whole records read at once: the first `Records` records of the buffer,
// or the host's error.
struct RecordBlock {
  std::size_t Records = 0;
  int HostError = 0;
};

// The records from record `first` on, as many as fit the buffer whole and
// the file holds whole, in as few reads as the host allows: fewer than fit
// only at the end of the file (a trailing partial record is not counted).
// For looking through many records at a time, not record by record.
RecordBlock ReadRecordBlock(FileOps& ops, int handle, std::int64_t first,
                            std::span<std::uint8_t> buffer);

}  // namespace playerfile
