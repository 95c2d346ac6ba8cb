#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "playerfile/player_record.h"

namespace miners {

// What every line of one change says of it: when (taken once for the
// change), who, and how ("edit", "set", "apply").
struct ChangeFacts {
  std::string Time;
  std::string User;
  std::string How;
};

// A moment as the journal gives it: UTC to the second, 2026-12-19T03:12:45Z.
std::string JournalTime(std::chrono::system_clock::time_point moment);

// What every line of one change begins with: its number `change`, its
// time, user and how, each behind a tab.
std::string ChangeLead(std::string_view change, const ChangeFacts& facts);

// The journal's lines for one record, appended to `out`, each beginning with
// `lead` (see ChangeLead) and ending in its check and a line end. A line a
// field whose
// bytes differ, in the record's order, with the miner's names before the
// change and the field's values before and after as the listing shows them;
// a field whose bytes changed where the listing shows the same (bytes
// behind a name's length) has a line all the same, its from and to alike,
// so every changed byte is accounted for. No line for a record whose bytes
// are all as they were.
void AppendChangeLines(std::string& out, std::string_view lead, std::int64_t player,
                       const playerfile::PlayerRecord& before,
                       const playerfile::PlayerRecord& after);

}  // namespace miners
