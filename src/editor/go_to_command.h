#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "editor/last_row.h"

namespace editor {

// The command "#N": a line "#12" goes to player 12, as -p 12 starts at it.
// A place the file does not hold, or no number, leaves the player as it
// is, and the last row says so until the next key.
class GoToCommand {
 public:
  static constexpr std::uint8_t Command = '#';

  explicit GoToCommand(console::Console& console) : console_(console) {}

  // The rest of the line typed behind the "#"; before the pass writes back.
  void Take(std::string_view typed);
  // The player the pass goes to from `current`, the file holding `records`
  // records as the write-back found it.
  std::int16_t Next(std::int16_t current, std::int64_t records);
  // The player screen was just drawn: what went wrong, if anything, on the
  // last row until the next key.
  void Drawn();

  // The number typed, blanks around it allowed; nothing for anything else.
  static std::optional<std::int64_t> Parse(std::string_view typed);
  // The last row's words for `typed` on a file of `records`, when it leads
  // nowhere.
  static std::string Refusal(std::string_view typed, std::int64_t records);

 private:
  console::Console& console_;
  std::string typed_;
  std::string refused_;
  LastRowMessage row_;
};

}  // namespace editor
