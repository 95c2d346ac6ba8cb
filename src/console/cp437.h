#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/codeset.h"

namespace console::cp437 {

// The Unicode code point of a code page 437 byte, as the code page defines it
// (0x01 is U+263A, 0xCD U+2550, 0xFF U+00A0; 0x00 is U+0000).
char32_t CodePoint(std::uint8_t byte);

// What the terminal is sent to draw a cell holding `byte`: the glyph in UTF-8.
// Never a control character: 0x00 and 0xFF, which have no visible glyph, are
// drawn as a blank.
std::string_view Glyph(std::uint8_t byte);

// The bytes that draw one glyph: at most three (UTF-8 of a code point
// below U+10000).
struct GlyphBytes {
  char Bytes[3] = {};
  std::uint8_t Size = 0;
  constexpr std::string_view View() const { return {Bytes, Size}; }
};

// What a terminal in `codeset` is sent to draw each byte: the glyph as the
// set's own character where it has one (UTF-8 has all, Latin-1 has é, ü, ½
// and £), else its ASCII stand-in. Always one character that takes one
// cell, and never a control code, in that set.
using GlyphTable = std::array<GlyphBytes, 256>;
const GlyphTable& Glyphs(Codeset codeset);

// The ASCII character drawn for a glyph that a terminal's set lacks: box
// lines as '-', '=', '|' and '+', shades and blocks as '#', the rest '?'.
char StandIn(char32_t codePoint);

// True for the bytes that draw as a blank (space, 0x00, 0xFF): their look
// depends only on the background.
bool IsBlank(std::uint8_t byte);

// The code page 437 byte for a code point, where the code page has one.
std::optional<std::uint8_t> FromCodePoint(char32_t codePoint);

}  // namespace console::cp437
