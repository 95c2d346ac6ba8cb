#pragma once

#include <string_view>

namespace console {

// Whether `text` follows `form` character by character: a decimal digit
// wherever the form holds `digit`, the form's own character elsewhere
// (a date as 99/99/1999 with digit '9' is no date; with '0' as 00/00/1900,
// it is the game's).
constexpr bool FollowsForm(std::string_view text, std::string_view form, char digit) {
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool isDigit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == digit ? !isDigit : text[i] != form[i]) return false;
  }
  return true;
}

}  // namespace console
