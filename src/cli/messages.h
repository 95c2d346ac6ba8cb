#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "playerfile/record_lock.h"

namespace cli {

// Bytes from the command line, a table or the player file as they may be
// shown in a message on a terminal: a control character never acts, so a
// line stays one line and no escape sequence reaches the terminal. LF, CR
// and TAB are written \n, \r and \t, every other control character (C1
// ones too) and every byte that is not part of a UTF-8 character as three
// octal digits (\033), a backslash as \\; all else stays as it is.
std::string Printable(std::string_view bytes);

// A line for standard error: "playeredit: ", the message made printable,
// a line end.
std::string ErrorLine(std::string_view message);

// What a file of that many records holds: "the file holds players 0 to
// 999", for a player it does not hold.
std::string PlayersHeld(std::int64_t records);

// What could not be locked in time, and how long it was waited for:
// "players 256 to 511 stayed locked by another program for 10 seconds",
// then `outcome` ("nothing was written").
std::string LockRefusal(const playerfile::LockResult& lock, std::string_view outcome);

// Writes text whole to standard error; a standard error that cannot take it
// loses it and nothing else.
void WriteStandardError(std::string_view text);

}  // namespace cli
