#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/roster_order.h"
#include "playerfile/change_watch.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_record.h"

namespace editor {

// The command "*": every miner on one screen, one a row (place, both names,
// gold, coins in bank, turns left, the date last played), moved through
// with the arrows, Page Up/Down, Home and End; printable keys filter the
// list by name as "/" finds (Backspace widens it again), Tab goes round the
// orders, Enter chooses the miner highlighted, Esc goes back with none.
//
// It only reads, without locks, through a handle of its own: the list is
// made from blocks of records as the search reads them, and holds an index
// of 8 bytes a listed miner and the records the window shows. While it
// stands it follows the file: the rows shown are read again on every news
// of the file (in a frame), the list made again when the file's length
// changes or its name leads to another file.
class Roster {
 public:
  static constexpr std::uint8_t Command = '*';

  // `takeNews`: the file's news since the last look, as the player screen
  // takes it; `rereads`: whether every firing of the console's watch is to
  // be taken as news (a network file system, which tells nothing).
  Roster(console::Console& console, playerfile::FileOps& files, std::string fileName,
         std::function<playerfile::WatchNews()> takeNews, bool rereads);
  ~Roster();
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;

  // Shows the roster with player `shown` highlighted, with no filter and in
  // the order last chosen, until Enter (the player chosen) or Esc
  // (nothing). The screen is the roster's meanwhile; the caller draws its
  // own again after. A failure of the file stops the program, as the
  // search's does.
  std::optional<std::int16_t> Choose(std::int16_t shown);

  // The count as the top row shows it, with thousands separators.
  static std::string Counted(std::int64_t n);

 private:
  // A handle of the roster's own on the file the name leads to now, or the
  // host's error, negated.
  int OpenHandle();
  // The same, a failure stopping the program.
  void OpenFile();
  void CloseFile();
  // Makes the index anew: the miners the filter finds, in the order.
  void MakeList();
  // Reads the records the window shows (those not read yet, or all).
  void ReadWindow(bool again);
  // The record at `place` and the `count` - 1 after it, into `into`: how
  // many the file held whole.
  std::size_t ReadRun(std::int32_t place, std::size_t count, std::uint8_t* into);
  void Woken();
  void Draw();
  int ListRows() const;
  // The highlight on the entry at `position`, the window moved to show it.
  void MoveTo(std::int64_t position);
  // Keeps `place` highlighted in the list as made now, if it is in it.
  void Keep(std::int32_t place);
  void Fail(int hostError);

  console::Console& console_;
  playerfile::FileOps& files_;
  std::string fileName_;
  std::function<playerfile::WatchNews()> takeNews_;
  bool rereads_;
  int fd_ = -1;
  std::int64_t records_ = 0;

  RosterOrder order_ = RosterOrder::Place;
  std::string filter_;
  std::vector<RosterEntry> list_;
  std::int64_t highlight_ = 0;
  std::int64_t top_ = 0;
  // The window's records, by row from top_.
  std::vector<playerfile::PlayerRecord> shown_;
  std::vector<std::int32_t> shownPlaces_;
  // The room blocks are read into, for the list and the window.
  std::unique_ptr<std::uint8_t[]> room_;
};

}  // namespace editor
