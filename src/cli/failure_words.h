#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// A run-time stop's cause in plain words, as GNU tools give it: the system's
// own words for the host's error behind the code where there is one
// ("Permission denied"), else what the code means ("fewer than 95 bytes
// could be read ...").
std::string FailureCause(std::uint16_t code, int hostError);

// Whether the player file failed (its open, a read, a write, a sync), not
// the terminal or a value typed.
bool IsFileFailure(std::uint16_t code, int hostError);

// The line standard error gets for a stop: "playeredit: FILE: cause" for a
// failure of the file, "playeredit: cause" for any other, then a line end.
std::string FailureLine(std::string_view fileName, std::uint16_t code, int hostError);

}  // namespace cli
