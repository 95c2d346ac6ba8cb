#pragma once

// What the journal's reader makes of a journal's text, in one line: each
// change as it ends, "+N" landed or "-N" not, and "bad L" for each line L it
// tells as damaged, in the journal's order.

#include <cstdint>
#include <string>
#include <string_view>

#include "playerfile/journal_reader.h"

namespace playerfile::testing {

inline std::string JournalLandings(std::string_view text) {
  std::string told;
  JournalReader reader(
      [](const JournalLine&) {},
      [&](std::int64_t number, std::string_view) { told += "bad " + std::to_string(number) + " "; },
      [&](std::int64_t change, bool landed) {
        told += (landed ? "+" : "-") + std::to_string(change) + " ";
      });
  reader.Feed(text);
  reader.Finish();
  return told;
}

}  // namespace playerfile::testing
