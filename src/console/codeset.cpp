#include "console/codeset.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <string>

namespace console {

namespace {

// Where Latin-9 differs from Latin-1: eight bytes that hold other letters
// (and the euro sign) there.
struct Latin9Letter {
  std::uint8_t Byte;
  char32_t CodePoint;
};
constexpr std::array<Latin9Letter, 8> kLatin9Letters = {{
    {0xA4, U'\u20AC'},  // € for ¤
    {0xA6, U'\u0160'},  // Š for ¦
    {0xA8, U'\u0161'},  // š for ¨
    {0xB4, U'\u017D'},  // Ž for ´
    {0xB8, U'\u017E'},  // ž for ¸
    {0xBC, U'\u0152'},  // Œ for ¼
    {0xBD, U'\u0153'},  // œ for ½
    {0xBE, U'\u0178'},  // Ÿ for ¾
}};

bool IsPrintableAscii(char32_t c) { return c >= 0x20 && c <= 0x7E; }
bool IsOneByteSet(Codeset codeset) {
  return codeset == Codeset::Latin1 || codeset == Codeset::Latin9;
}

// The name with case, '-' and '_' taken out: "ISO-8859-1" and "iso88591"
// are the same set.
std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

// "UTF-8" of "en_US.UTF-8@euro"; nothing for a name without one.
std::optional<std::string_view> CodesetPart(std::string_view name) {
  name = name.substr(0, name.find('@'));
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

// The locale the character type comes from, by the environment's order.
std::string_view RequestedLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

Codeset CodesetNamed(std::string_view name) {
  const std::string folded = Folded(name);
  if (folded == "utf8") return Codeset::Utf8;
  if (folded == "iso88591" || folded == "latin1") return Codeset::Latin1;
  if (folded == "iso885915" || folded == "latin9") return Codeset::Latin9;
  return Codeset::Ascii;
}

Codeset CodesetOfLocaleName(std::string_view name) {
  const std::optional<std::string_view> part = CodesetPart(name);
  return CodesetNamed(part ? *part : name.substr(0, name.find('@')));
}

std::optional<char32_t> CharacterOf(Codeset codeset, std::uint8_t byte) {
  if (IsPrintableAscii(byte)) return byte;
  if (!IsOneByteSet(codeset) || byte < 0xA0) return std::nullopt;
  if (codeset == Codeset::Latin9) {
    for (const Latin9Letter& letter : kLatin9Letters) {
      if (letter.Byte == byte) return letter.CodePoint;
    }
  }
  return byte;
}

std::optional<std::uint8_t> ByteOf(Codeset codeset, char32_t codePoint) {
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

Codeset LocaleCodeset() {
  const std::string_view requested = RequestedLocale();
  if (CodesetPart(requested)) return CodesetOfLocaleName(requested);
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // A locale this system does not have: the terminal is still in the set
    // its name says, if any.
    return CodesetOfLocaleName(requested);
  }
  return CodesetNamed(::nl_langinfo(CODESET));
}

}  // namespace console
