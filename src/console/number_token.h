#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// The value of a number token as the user typed it: an optional "+" or "-",
// then decimal digits (at most 2147483647) or "$" and hexadecimal digits (any
// 32-bit pattern, so "$FFFFFFFF" is -1). A "-" negates in two's complement.
// An empty token is 0. Anything else, including leftover characters after the
// digits, is not a number and gives no value.
std::optional<std::int32_t> ConvertNumberToken(std::string_view token);

}  // namespace console
