#include "console/terminal_text.h"

#include <unistd.h>

#include "console/cp437.h"
#include "console/utf8.h"

namespace console {

namespace {

constexpr char kNoCharacter = '?';
constexpr char32_t kEllipsis = U'\u2026';

// Calls `visit(codePoint, bytes)` for each UTF-8 character of `text`, and
// `visit(std::nullopt, byte)` for each byte that is none.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = NextCharacter(text, codePoint);
    if (length == 0) {
      visit(std::optional<char32_t>(), text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    visit(std::optional<char32_t>(codePoint), text.substr(0, length));
    text.remove_prefix(length);
  }
}

// What stands for a character that cannot be shown as itself: the screen's
// stand-in, and an ellipsis as three dots, so that a value cut short does
// not read as one that ends in '?'.
void AppendStandIn(std::string& out, char32_t codePoint) {
  if (codePoint == kEllipsis) {
    out += "...";
  } else {
    out += cp437::StandIn(codePoint);
  }
}

constexpr bool IsC1Control(char32_t codePoint) { return codePoint >= 0x80 && codePoint <= 0x9F; }

}  // namespace

void AppendTerminalText(std::string& out, std::string_view text, Codeset codeset) {
  ForEachCharacter(text, [&](std::optional<char32_t> codePoint, std::string_view bytes) {
    if (!codePoint || IsC1Control(*codePoint)) {
      out += kNoCharacter;
    } else if (*codePoint < 0x80 || codeset == Codeset::Utf8) {
      out += bytes;
    } else if (const auto byte = ByteOf(codeset, *codePoint)) {
      out += static_cast<char>(*byte);
    } else {
      AppendStandIn(out, *codePoint);
    }
  });
}

std::optional<Codeset> TerminalCodeset(int fd) {
  if (::isatty(fd) == 0) return std::nullopt;
  return LocaleCodeset();
}

std::string ScreenCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::optional<char32_t> codePoint, std::string_view) {
    if (!codePoint) {
      out += kNoCharacter;
    } else if (const auto byte = cp437::FromCodePoint(*codePoint)) {
      out += static_cast<char>(*byte);
    } else {
      AppendStandIn(out, *codePoint);
    }
  });
  return out;
}

}  // namespace console
