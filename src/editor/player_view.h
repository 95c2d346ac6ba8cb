#pragma once

#include <cstdint>

#include "console/screen.h"
#include "playerfile/player_record.h"

namespace editor {

// The player on screen kept up with the file while the editor waits for a
// line: when another program changes the record shown, the cells that
// differ change in place, and nothing else; the line being typed, the
// prompts and the cursor stay as they are. It shows only: what the pass
// edits and writes stays the miner loaded at its top.
class PlayerView {
 public:
  // The player screen was just drawn on `screen` for `record` as player
  // `number`, starting from `attribute` (the text attribute in force when
  // the drawing began).
  void Drawn(const console::Screen& screen, const playerfile::PlayerRecord& record,
             std::int16_t number, std::uint8_t attribute);

  // `record` in place of the record shown: every cell the player screen
  // would draw otherwise for it, where the screen still shows the player
  // (rows scrolled off since are left out).
  void Show(console::Screen& screen, const playerfile::PlayerRecord& record);

 private:
  // The player screen for `record`, drawn by the same code on a screen of
  // its own of the same size.
  console::Screen Image(const playerfile::PlayerRecord& record) const;

  playerfile::PlayerRecord shown_;
  std::int16_t number_ = 0;
  std::uint8_t attribute_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  // The screen's scroll count when the drawing was done.
  long scrolls_ = 0;
};

}  // namespace editor
