#pragma once

// Text whose characters are not its bytes: `count` times é, two bytes of
// UTF-8 each and one of code page 437 (0x82).

#include <string>

namespace cli::testing {

inline std::string Accents(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xC3\xA9";
  return text;
}

}  // namespace cli::testing
