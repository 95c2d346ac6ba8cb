#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// The UTF-8 character at the start of `bytes`: its length in bytes, with its
// code point in `codePoint`; 0 when the bytes there are no character (a
// stray or missing continuation byte, an overlong form, a surrogate, past
// U+10FFFF, or nothing at all).
std::size_t NextCharacter(std::string_view bytes, char32_t& codePoint);

// Whether a code point is a control character, C0 or C1, or DEL.
constexpr bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

}  // namespace console
