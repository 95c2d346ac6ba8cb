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

// The printable character (a Unicode code point) that one byte is on its
// own in the set: 0x20-0x7E in every set, 0xA0-0xFF in Latin-1 and Latin-9
// as well. Nothing for control codes, for 0x80-0x9F, and for a byte that is
// only part of a character (UTF-8).
std::optional<char32_t> CharacterOf(Codeset codeset, std::uint8_t byte);

// The byte that is this printable character on its own in the set, where
// there is one; the reverse of CharacterOf.
std::optional<std::uint8_t> ByteOf(Codeset codeset, char32_t codePoint);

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
