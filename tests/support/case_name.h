#pragma once

// Names for the rows of a table of cases whose case is a text or a number
// (a typed token, a line, a slot): the value spelled as a name a test runner
// takes (letters and digits only) and a person reads in the test output, so
// no row is named by a bare index or the bytes of its value.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace testsupport {

// "$1f" is "Dollar1f", "-7" "Minus7", " 1" "Blank1", byte 0xB2 "ByteB2",
// "" "Nothing". Letters and digits stand for themselves; every other
// character is a word.
inline std::string SpelledName(std::string_view text) {
  static constexpr const char* Punctuation[] = {
      "Blank",       "Exclamation", "Quote",        "Hash",       "Dollar",     "Percent",
      "Ampersand",   "Apostrophe",  "LeftParen",    "RightParen", "Star",       "Plus",
      "Comma",       "Minus",       "Dot",          "Slash",  // ' ' to '/'
      "Colon",       "Semicolon",   "Less",         "Equals",     "Greater",    "Question",
      "At",  // ':' to '@'
      "LeftBracket", "Backslash",   "RightBracket", "Caret",      "Underscore", "Backquote",
      "LeftBrace",   "Bar",         "RightBrace",   "Tilde",
  };
  if (text.empty()) return "Nothing";
  std::string name;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      name += c;
    } else if (byte >= ' ' && byte <= '/') {
      name += Punctuation[byte - ' '];
    } else if (byte >= ':' && byte <= '@') {
      name += Punctuation[16 + byte - ':'];
    } else if (byte >= '[' && byte <= '`') {
      name += Punctuation[23 + byte - '['];
    } else if (byte >= '{' && byte <= '~') {
      name += Punctuation[29 + byte - '{'];
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "Byte%02X", byte);
      name += hex;
    }
  }
  return name;
}

// A number as a name: -1 is "Minus1".
inline std::string SpelledName(long long number) { return SpelledName(std::to_string(number)); }

// The text as a C string literal, every byte outside printable ASCII
// escaped: what a failure message shows of a case's text.
inline std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= ' ' && byte <= '~') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out + "\"";
}

}  // namespace testsupport
