#pragma once

#include <cstdint>

#include "console/failure.h"
#include "playerfile/player_record.h"

namespace playerfile {

// The game's player file, "PLAYER.DAT" in the working directory: 95-byte
// records, no header. Every operation leaves its outcome in the shared
// PendingFailure instead of returning an error; the caller checks after each.
class PlayerFile {
 public:
  static constexpr const char* FileName = "PLAYER.DAT";

  explicit PlayerFile(console::PendingFailure& failure);
  ~PlayerFile();
  PlayerFile(const PlayerFile&) = delete;
  PlayerFile& operator=(const PlayerFile&) = delete;

  // Opens the existing file for reading and writing; never creates it.
  void OpenPlayerFile();
  // Position := index * 95 (not compared with the record count).
  void SeekRecord(std::int32_t index);
  void ReadRecord(PlayerRecord& record);
  // One write of the whole record, reaching the file at once.
  void WriteRecord(const PlayerRecord& record);
  // File length div 95; leaves the position alone. Only failure: 103.
  std::int32_t RecordCount();
  void ClosePlayerFile();

 private:
  console::PendingFailure& failure_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

}  // namespace playerfile
