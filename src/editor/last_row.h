#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace editor {

// A path's last part: the file a row names, with no room for its folders.
std::string_view LastPart(std::string_view path);

// A message on the screen's last row, drawn over whatever is there and
// given back as it was: the cursor, the line being typed and the rest of
// the screen stay as they are.
class LastRowMessage {
 public:
  // `text` in code page 437 bytes, cut to the row, in `color` on the
  // background as it stands; another message in place of one shown.
  void Show(console::Screen& screen, std::string_view text, int color);
  // The row as it was before the message; nothing when none is shown.
  void Take(console::Screen& screen);
  bool Shown() const { return !covered_.empty(); }

 private:
  std::vector<console::Cell> covered_;
};

}  // namespace editor
