#include "miners/quoted_value.h"

#include <algorithm>

#include "console/utf8.h"

namespace miners {

using console::IsControl;
using console::NextCharacter;

namespace {

void AppendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = NextCharacter(bytes, codePoint);
    if (length == 0) {
      AppendOctal(out, static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint == '\\') {
      out += "\\\\";
    } else if (IsControl(codePoint)) {
      for (std::size_t i = 0; i < length; ++i)
        AppendOctal(out, static_cast<unsigned char>(bytes[i]));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string Shortened(std::string_view value) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < value.size(); ++characters) {
    if (characters == MostQuotedCharacters) {
      return std::string(value.substr(0, at)) + "\u2026";
    }
    char32_t codePoint = 0;
    at += std::max<std::size_t>(NextCharacter(value.substr(at), codePoint), 1);
  }
  return std::string(value);
}

std::string Quoted(std::string_view value) { return "'" + Shortened(value) + "'"; }

}  // namespace miners
