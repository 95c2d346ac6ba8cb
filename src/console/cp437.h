#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console::cp437 {

// The Unicode code point of a code page 437 byte, as the code page defines it
// (0x01 is U+263A, 0xCD U+2550, 0xFF U+00A0; 0x00 is U+0000).
char32_t CodePoint(std::uint8_t byte);

// What the terminal is sent to draw a cell holding `byte`: the glyph in UTF-8.
// Never a control character: 0x00 and 0xFF, which have no visible glyph, are
// drawn as a blank.
std::string_view Glyph(std::uint8_t byte);

// True for the bytes that draw as a blank (space, 0x00, 0xFF): their look
// depends only on the background.
bool IsBlank(std::uint8_t byte);

// The code page 437 byte for a code point, where the code page has one.
std::optional<std::uint8_t> FromCodePoint(char32_t codePoint);

}  // namespace console::cp437
