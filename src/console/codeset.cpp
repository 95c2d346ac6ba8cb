#include "console/codeset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>

namespace console {

namespace {

// Whether a name spells `folded` (lower case, no '-' or '_'): case, '-'
// and '_' do not count, so "ISO-8859-1" and "iso88591" are the same set.
bool Spells(std::string_view name, std::string_view folded) {
  std::size_t at = 0;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (at >= folded.size() || folded[at] != lower) return false;
    ++at;
  }
  return at == folded.size();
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
  if (Spells(name, "utf8")) return Codeset::Utf8;
  if (Spells(name, "iso88591") || Spells(name, "latin1")) return Codeset::Latin1;
  if (Spells(name, "iso885915") || Spells(name, "latin9")) return Codeset::Latin9;
  return Codeset::Ascii;
}

Codeset CodesetOfLocaleName(std::string_view name) {
  const std::optional<std::string_view> part = CodesetPart(name);
  return CodesetNamed(part ? *part : name.substr(0, name.find('@')));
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
