// The number token conversion against an oracle of its own, written from the
// rules a typed number follows and not from the conversion's code: both must
// agree on every token, value and failure alike.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/number_token.h"

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <typename Predicate>
bool AllOf(std::string_view digits, Predicate isDigit) {
  for (char c : digits) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The digits without their leading zeros ("0" stays "0"): strtoull would also
// take blanks, signs and "0x", so it only ever sees checked digits.
std::string Significant(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  return std::string(digits.substr(first));
}

// The rules: an empty token is 0; an optional sign; then "$" and at least one
// hexadecimal digit (any 32-bit pattern, leading zeros free) or at least one
// decimal digit (at most 2147483647); nothing may follow the digits; "-"
// negates in 32-bit two's complement.
std::optional<std::int32_t> Oracle(std::string_view token) {
  if (token.empty()) return 0;
  bool negative = false;
  if (token.front() == '+' || token.front() == '-') {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  int base = 10;
  if (!token.empty() && token.front() == '$') {
    base = 16;
    token.remove_prefix(1);
  }
  if (token.empty()) return std::nullopt;
  if (!(base == 16 ? AllOf(token, IsHexDigit) : AllOf(token, IsDecimalDigit))) {
    return std::nullopt;
  }
  const std::string digits = Significant(token);
  // Eight hexadecimal digits fill 32 bits; decimal past ten digits is too
  // big for any value strtoull could still hold.
  if (digits.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
  errno = 0;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  if (errno != 0) return std::nullopt;
  if (base == 10 && magnitude > 2147483647ull) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

std::string Show(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : std::string("not a number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view token(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Oracle(token);
  const std::optional<std::int32_t> got = console::ConvertNumberToken(token);
  if (got != expected) {
    std::fprintf(stderr, "token of %zu bytes: converted to %s, the rules say %s\n", size,
                 Show(got).c_str(), Show(expected).c_str());
    std::abort();
  }
  return 0;
}
