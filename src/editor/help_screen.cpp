#include "editor/help_screen.h"

#include <utility>

namespace editor {

namespace {

constexpr int TitleColor = 9;  // light blue, as the player screen's title
constexpr int TextColor = 3;   // cyan, as its menu
constexpr int LeaveColor = 1;  // blue, as its prompt lines

constexpr std::array<std::string_view, 24> HelpLines = {
    "                             playeredit: the keys",
    "",
    " On the player screen, type a command and Enter:",
    "   1 to 8   set the value of that line of the menu",
    "   ]  [     the next player, the previous one",
    "   /        find a miner by name (empty: the last text again)",
    "   *        the roster: every miner, one a row",
    "   #N       go to player N, as #12",
    "   ?        this help                    0   exit the editor",
    "",
    " While a line is typed:",
    "   Backspace, Ctrl-S  erase a character    Esc, Ctrl-A  erase the line",
    "   Ctrl-D  the next character of the line before again, Ctrl-F  all the rest",
    "   Ctrl-C  the break key: leaves the editor at once, anywhere",
    "",
    " In the roster:",
    "   Up, Down  a row         Page Up, Page Down  a screenful",
    "   Home, End  the first and the last",
    "   letters  show only the miners whose names hold them; Backspace widens",
    "   Tab  the order: place, name, gold, last played",
    "   Enter  edit the miner highlighted          Esc  back to the player",
    "",
    " The whole reference: man playeredit",
    "",
};

}  // namespace

const std::array<std::string_view, 24>& HelpScreen::Lines() { return HelpLines; }

void HelpScreen::Show(console::Console& console, const std::function<void()>& news) {
  console::Screen& screen = console.ScreenModel();
  screen.ClearScreen();
  for (std::size_t i = 0; i < HelpLines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (row >= screen.Rows()) break;
    const auto attribute = static_cast<std::uint8_t>((screen.TextAttribute & 0x70) |
                                                     (i == 0 ? TitleColor : TextColor));
    const std::string_view line = HelpLines[i];
    for (std::size_t c = 0; c < line.size() && static_cast<int>(c) < screen.Columns(); ++c) {
      screen.Put(static_cast<int>(c) + 1, row,
                 console::Cell{static_cast<std::uint8_t>(line[c]), attribute});
    }
  }
  constexpr std::string_view Leave = "Press any key to go back";
  const auto attribute = static_cast<std::uint8_t>((screen.TextAttribute & 0x70) | LeaveColor);
  for (std::size_t c = 0; c < Leave.size(); ++c) {
    screen.Put(static_cast<int>(c) + 1, screen.Rows(),
               console::Cell{static_cast<std::uint8_t>(Leave[c]), attribute});
  }
  screen.MoveCursor(static_cast<int>(Leave.size()) + 1, screen.Rows());
  std::function<void(console::Screen&)> before =
      console.ReplaceWoken([&news](console::Screen&) { news(); });
  console.ReadKey();
  console.ReplaceWoken(std::move(before));
  console.CheckIo();
}

}  // namespace editor
