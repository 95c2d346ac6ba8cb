#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/codeset.h"

namespace console {

// Text on its way to a terminal. Everything the program writes as text is
// UTF-8; a terminal shows only the characters of its own set, and one of
// one byte a character takes the bytes 0x80-0x9F as control codes (0x9B
// starts a sequence, 0x9D sets the title), bytes that UTF-8 glyphs such as
// "╛" (E2 95 9B) hold. So text for a terminal goes through here, as the
// screen's cells go through the glyph tables.

// The bytes that show UTF-8 `text` on a terminal in `codeset`, appended to
// `out`: each character as the set's own where it has it, else as the
// stand-in the screen draws for it (box lines as '-', '=', '|', '+',
// shades and blocks '#', anything else '?'; an ellipsis as "..."). A byte
// that is no UTF-8 character, and a C1 control (U+0080-U+009F, a control
// in UTF-8 too), is '?'. ASCII, the line ends and tabs included, stays as
// it is: making control characters visible is the writer's part.
void AppendTerminalText(std::string& out, std::string_view text, Codeset codeset);

// The set of the terminal on `fd`, as the locale names it; nothing where
// `fd` is no terminal (a file, a pipe), which takes the UTF-8 as it is.
std::optional<Codeset> TerminalCodeset(int fd);

// UTF-8 `text` as code page 437 bytes for the cells of the screen: each
// character as its byte where the code page has it, else as its stand-in
// (as above); a byte that is no UTF-8 character as '?'. Each byte takes
// one cell.
std::string ScreenCharacters(std::string_view text);

}  // namespace console
