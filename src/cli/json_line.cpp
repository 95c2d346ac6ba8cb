/*
 * Writes text and numbers as JSON straight into the caller's string. AppendJsonString copies runs
 * of plain ASCII whole and decodes the rest a character at a time; JsonLine writes a key before
 * each value and passes its strings through that same function. Members come out in the order of
 * the calls, with first_ deciding whether a comma is due.
 */
#include "cli/json_line.h"

#include <array>
#include <charconv>

#include "cli/utf8.h"

namespace cli {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

void AppendEscape(std::string& out, char32_t codePoint) {
  switch (codePoint) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      out += "\\u00";
      out += HexDigits[(codePoint >> 4) & 0xF];
      out += HexDigits[codePoint & 0xF];
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  while (!utf8.empty()) {
    // The run of plain characters, the most of any name, in one append.
    std::size_t plain = 0;
    while (plain < utf8.size()) {
      const auto byte = static_cast<unsigned char>(utf8[plain]);
      // Bytes from 0x80 up end the run as well, so C1 controls and broken UTF-8 reach the decoder.
      if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') break;
      ++plain;
    }
    out.append(utf8.substr(0, plain));
    utf8.remove_prefix(plain);
    if (utf8.empty()) break;

    char32_t codePoint = 0;
    const std::size_t length = NextCharacter(utf8, codePoint);
    if (length == 0) {
      out += "\\ufffd";
      // Dropping a single byte lets a good character right behind a bad byte still be found.
      utf8.remove_prefix(1);
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(codePoint);
    } else if (IsControl(codePoint)) {
      AppendEscape(out, codePoint);
    } else {
      out.append(utf8.substr(0, length));
    }
    utf8.remove_prefix(length);
  }
  out += '"';
}

void JsonLine::Key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '"';
  out_ += key;
  out_ += "\":";
}

JsonLine& JsonLine::Number(std::string_view key, std::int64_t value) {
  Key(key);
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  std::array<char, 24> digits;
  char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  return *this;
}

JsonLine& JsonLine::String(std::string_view key, std::string_view utf8) {
  Key(key);
  AppendJsonString(out_, utf8);
  return *this;
}

JsonLine& JsonLine::Null(std::string_view key) {
  Key(key);
  out_ += "null";
  return *this;
}

}  // namespace cli
