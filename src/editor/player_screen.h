#pragma once

#include <cstdint>

#include "console/console.h"
#include "playerfile/player_record.h"

namespace editor {

// The three-line start screen, shown before the first player.
void DrawStartScreen(console::Console& console);

// One player on the fixed player screen, ending with the cursor behind the
// command prompt. The player number is the record's position, from 0.
void DrawPlayerScreen(console::Console& console, const playerfile::PlayerRecord& record,
                      std::int16_t playerNumber);

}  // namespace editor
