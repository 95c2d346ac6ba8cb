#include "console/number_token.h"

namespace console {

namespace {

constexpr std::uint32_t LargestDecimal = 2147483647;

int DecimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> ConvertNumberToken(std::string_view token) {
  if (token.empty()) return 0;

  std::size_t at = 0;
  bool negative = false;
  if (token[0] == '+' || token[0] == '-') {
    negative = token[0] == '-';
    ++at;
    if (at == token.size()) return std::nullopt;
  }

  std::uint32_t value = 0;
  if (token[at] == '$') {
    ++at;
    const std::size_t firstDigit = at;
    for (; at < token.size(); ++at) {
      const int digit = HexDigit(token[at]);
      if (digit < 0) break;
      // Leading zeros are free; a set bit must never be shifted out.
      if (value > 0x0FFFFFFFu) return std::nullopt;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (at == firstDigit) return std::nullopt;
  } else {
    for (; at < token.size(); ++at) {
      const int digit = DecimalDigit(token[at]);
      if (digit < 0) break;
      const auto d = static_cast<std::uint32_t>(digit);
      if (value > (LargestDecimal - d) / 10) return std::nullopt;
      value = value * 10 + d;
    }
  }
  if (at != token.size()) return std::nullopt;

  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace console
