#pragma once

#include <cstdint>

#include "console/screen.h"
#include "editor/place_row.h"
#include "playerfile/player_record.h"

namespace editor {

// The player on screen kept up with the file while the editor waits for a
// line: when another program changes the record shown, the cells that
// differ change in place, and nothing else; the line being typed, the
// prompts and the cursor stay as they are. It shows only: what the pass
// edits and writes stays the miner loaded at its top. So when the place
// holds another miner now, that one is shown, as the file holds it, and
// the last row says that an edit here is not saved; when the record is
// gone, the last values stay, and the row says so.
class PlayerView {
 public:
  // The player screen was just drawn on `screen` for `record` as player
  // `number`, starting from `attribute` (the text attribute in force when
  // the drawing began): the miner the pass loaded.
  void Drawn(const console::Screen& screen, const playerfile::PlayerRecord& record,
             std::int16_t number, std::uint8_t attribute);

  // `record` in place of the record shown: every cell the player screen
  // would draw otherwise for it, where the screen still shows the player
  // (rows scrolled off since are left out); and the last row as the place
  // now stands (see PlaceRow).
  void Show(console::Screen& screen, const playerfile::PlayerRecord& record);
  // No whole record is at the place any more.
  void ShowGone(console::Screen& screen);

 private:
  // The player screen for `record`, drawn by the same code on a screen of
  // its own of the same size.
  console::Screen Image(const playerfile::PlayerRecord& record) const;

  bool SameSize(const console::Screen& screen) const;

  // The names the pass's miner is known by, and what is shown of the place.
  playerfile::PlayerRecord loaded_;
  playerfile::PlayerRecord shown_;
  PlaceRow row_;
  std::int16_t number_ = 0;
  std::uint8_t attribute_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  // The screen's scroll count when the drawing was done.
  long scrolls_ = 0;
};

}  // namespace editor
