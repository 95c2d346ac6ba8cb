#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace miners {

// Bytes from the command line, a table or the player file as they may be
// shown in a message on a terminal: a control character never acts, so a
// line stays one line and no escape sequence reaches the terminal. LF, CR
// and TAB are written \n, \r and \t, every other control character (C1
// ones too) and every byte that is not part of a UTF-8 character as three
// octal digits (\033), a backslash as \\; all else stays as it is.
std::string Printable(std::string_view bytes);

// The most characters of a value that a message quotes: a value from a
// table or a command line may be megabytes long, and a message stays a
// line a person reads.
inline constexpr std::size_t MostQuotedCharacters = 40;

// A value as a message shows it: its first MostQuotedCharacters characters
// (a byte that is no part of a UTF-8 character counts as one), then "…"
// where it was cut; all of it when it is no longer.
std::string Shortened(std::string_view value);

// A value quoted in a message: 'gold=12x', shortened. Every message that
// quotes a value does it through here.
std::string Quoted(std::string_view value);

}  // namespace miners
