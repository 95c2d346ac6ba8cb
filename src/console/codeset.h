#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// The character set the terminal works in, as the locale names it. Chosen
// once at start and handed to what draws and what decodes keys.
//
// UTF-8 has a character for every code page 437 glyph. ISO 8859-1 (Latin-1)
// and ISO 8859-15 (Latin-9) are one byte a character, with the 8-bit control
// codes 0x80-0x9F in the middle of their upper half: such a terminal acts on
// those bytes (0x9B starts a sequence, 0x9D sets the title), so they are
// never sent. Any other set is taken as ASCII, the part every set shares.
enum class Codeset { Utf8, Latin1, Latin9, Ascii };

// The set a codeset name stands for: a name as nl_langinfo(CODESET) gives it
// ("UTF-8", "ISO-8859-15", "ANSI_X3.4-1968") or as the codeset part of a
// locale name writes it ("utf8", "iso88591"). Case, '-' and '_' do not
// count; a name of no set known here is ASCII.
Codeset CodesetNamed(std::string_view name);

// The set a locale name says: its codeset part ("fr_FR.ISO-8859-1@euro"
// says ISO 8859-1), or, with none, the whole name read as a codeset (a
// client over SSH may send the bare "UTF-8"), ASCII where it names no set.
Codeset CodesetOfLocaleName(std::string_view name);

namespace codeset_detail {

// Where Latin-9 differs from Latin-1: eight bytes that hold other letters
// (and the euro sign) there.
struct Latin9Letter {
  std::uint8_t Byte;
  char32_t CodePoint;
};
inline constexpr Latin9Letter kLatin9Letters[] = {
    {0xA4, U'\u20AC'},  // € for ¤
    {0xA6, U'\u0160'},  // Š for ¦
    {0xA8, U'\u0161'},  // š for ¨
    {0xB4, U'\u017D'},  // Ž for ´
    {0xB8, U'\u017E'},  // ž for ¸
    {0xBC, U'\u0152'},  // Œ for ¼
    {0xBD, U'\u0153'},  // œ for ½
    {0xBE, U'\u0178'},  // Ÿ for ¾
};

constexpr bool IsPrintableAscii(char32_t c) { return c >= 0x20 && c <= 0x7E; }
constexpr bool IsOneByteSet(Codeset codeset) {
  return codeset == Codeset::Latin1 || codeset == Codeset::Latin9;
}

}  // namespace codeset_detail

// The printable character (a Unicode code point) that one byte is on its
// own in the set: 0x20-0x7E in every set, 0xA0-0xFF in Latin-1 and Latin-9
// as well. Nothing for control codes, for 0x80-0x9F, and for a byte that is
// only part of a character (UTF-8).
constexpr std::optional<char32_t> CharacterOf(Codeset codeset, std::uint8_t byte) {
  using namespace codeset_detail;
  if (IsPrintableAscii(byte)) return byte;
  if (!IsOneByteSet(codeset) || byte < 0xA0) return std::nullopt;
  if (codeset == Codeset::Latin9) {
    for (const Latin9Letter& letter : kLatin9Letters) {
      if (letter.Byte == byte) return letter.CodePoint;
    }
  }
  return byte;
}

// The byte that is this printable character on its own in the set, where
// there is one; the reverse of CharacterOf.
constexpr std::optional<std::uint8_t> ByteOf(Codeset codeset, char32_t codePoint) {
  using namespace codeset_detail;
  if (IsPrintableAscii(codePoint)) return static_cast<std::uint8_t>(codePoint);
  if (!IsOneByteSet(codeset)) return std::nullopt;
  if (codeset == Codeset::Latin9) {
    for (const Latin9Letter& letter : kLatin9Letters) {
      if (letter.CodePoint == codePoint) return letter.Byte;
      if (letter.Byte == codePoint) return std::nullopt;  // that Latin-1 character is gone
    }
  }
  if (codePoint >= 0xA0 && codePoint <= 0xFF) return static_cast<std::uint8_t>(codePoint);
  return std::nullopt;
}

// The terminal's set as the user's locale says, for the character type
// (LC_ALL, else LC_CTYPE, else LANG). A locale whose name says its codeset
// ("en_US.UTF-8") is in that set, as the C library takes no locale whose
// data says another: it is read from the name, without loading the
// locale's character tables (0.4 MB of memory). Any other is loaded
// (setlocale(LC_CTYPE, "")) and asked for its codeset; one the system lacks
// is read by its name too. Only the character type is taken: numbers and
// the listing keep their fixed forms.
Codeset LocaleCodeset();

}  // namespace console
