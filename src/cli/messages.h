#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "miners/quoted_value.h"
#include "playerfile/record_lock.h"

namespace cli {

using miners::MostQuotedCharacters;
using miners::Printable;
using miners::Quoted;
using miners::Shortened;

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
