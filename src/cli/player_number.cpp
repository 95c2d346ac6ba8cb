#include "cli/player_number.h"

#include <algorithm>

#include "cli/messages.h"

namespace cli {

namespace {

std::string Range() { return "0 to " + std::to_string(HighestPlayer); }

}  // namespace

std::variant<std::int32_t, std::string> ReadPlayerNumber(std::string_view text) {
  if (text.empty()) return "a player number is needed (" + Range() + ")";
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Quoted(text) + " is not a player number: decimal digits, " + Range();
  }
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > HighestPlayer) return Quoted(text) + " is past every player: " + Range();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace cli
