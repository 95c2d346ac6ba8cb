#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/console.h"

namespace editor {

// The command "?": one screen of every key there is, the player screen's
// commands, the keys of a line being typed, the break key and the roster's
// keys, until any key is pressed.
class HelpScreen {
 public:
  static constexpr std::uint8_t Command = '?';

  // The screen's lines, each at most 80 characters, 24 of them: the 25th
  // row says how to leave.
  static const std::array<std::string_view, 24>& Lines();

  // Shows the help until a key is pressed (the key is used up); the caller
  // draws its own screen again after. `news`: what the console's watch runs
  // meanwhile in place of its own (which would draw on the player screen),
  // to take the file's news that the screen drawn after reads anyway.
  static void Show(console::Console& console, const std::function<void()>& news);
};

}  // namespace editor
