#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "editor/last_row.h"
#include "playerfile/file_ops.h"

namespace editor {

// The command "/": asks "Find Miner: " as a field edit asks for its value,
// and the pass then goes to the next player whose names hold the text (see
// MinerSearch), after the current one and round from player 0, as "]"
// goes. An empty text looks for the last one again. When no miner holds it,
// the player stays and the last row says so until the next key.
class FindCommand {
 public:
  static constexpr std::uint8_t Command = '/';

  // `lastText`: what an empty text looks for, until a text is typed (the
  // command line's search; empty for none).
  FindCommand(console::Console& console, playerfile::FileOps& files, std::string fileName,
              std::string lastText);

  // Asks for the text and reads it; before the pass writes back.
  void Ask();
  // The player the pass goes to from `current`, once the pass has written
  // back; a failure of the file stops the program.
  std::int16_t Next(std::int16_t current);
  // The player screen was just drawn: says that the last search found no
  // miner, if so, on the last row until the next key.
  void Drawn();

  // The last row's text for a search that found nothing, for a row of
  // `columns` cells: the text cut so that it fits.
  static std::string NoMatchMessage(std::string_view text, int columns);

 private:
  console::Console& console_;
  playerfile::FileOps& files_;
  std::string fileName_;
  std::string lastText_;
  // The text of a search that found nothing, not yet told.
  std::string missed_;
  LastRowMessage row_;
  // The room the search reads blocks into, for the whole run: no pass
  // spends a call on getting memory for it. Not touched until a search.
  std::unique_ptr<std::uint8_t[]> room_;
};

}  // namespace editor
