#include "cli/file_check.h"

#include <algorithm>
#include <string>

#include "cli/json_line.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "console/text_form.h"
#include "miners/field_table.h"

namespace cli {

using miners::FieldMeaning;

namespace {

using miners::FieldMeaning;
using playerfile::FieldId;
using playerfile::PlayerRecord;

const FieldMeaning& Field(FieldId id) { return miners::Fields[static_cast<std::size_t>(id)]; }

// A count as a person reads it: 2,811.
std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string Counted(std::int64_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

bool IsBlank(std::string_view name) {
  // Bytes 0 and 255 show as a blank too.
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c == ' ' || c == '\0' || c == '\xFF'; });
}

int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int DaysIn(int month, int year) {
  constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : Days[month - 1];
}

std::uint64_t Hash(std::string_view key) {
  // FNV-1a: only equal names need to meet, and they always do.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The two names as the write-back tells miners apart: their bytes as
// stored, the first one's length in front.
void AppendNamesKey(std::string& keys, const PlayerRecord& record) {
  keys += static_cast<char>(record.FirstName().size());
  keys += record.FirstName();
  keys += record.LastName();
}

// The names of a key as the listing shows them: "René Dubois".
std::string ShownNames(std::string_view key) {
  const auto first = static_cast<std::size_t>(static_cast<std::uint8_t>(key[0]));
  PlayerRecord record;
  record.SetFirstName(key.substr(1, first));
  record.SetLastName(key.substr(1 + first));
  std::string shown;
  miners::AppendListedValue(shown, record, Field(FieldId::FirstName));
  shown += ' ';
  miners::AppendListedValue(shown, record, Field(FieldId::LastName));
  return shown;
}

}  // namespace

bool IsGameDate(std::string_view text) {
  if (!console::FollowsForm(text, "00/00/1900", '0')) return false;
  const int month = TwoDigits(text, 0);
  const int day = TwoDigits(text, 3);
  const int year = 1900 + TwoDigits(text, 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysIn(month, year);
}

std::vector<FileProblem> RecordProblems(std::int64_t player, const PlayerRecord& record) {
  std::vector<FileProblem> problems;
  const auto add = [&](FieldId id, std::string message) {
    problems.push_back({player, Field(id).Column, std::move(message)});
  };
  if (record.Slot() != player) {
    add(FieldId::Slot,
        "slot is " + std::to_string(record.Slot()) + ", not " + std::to_string(player));
  }
  const struct {
    FieldId Id;
    std::uint8_t Length;
  } lengths[] = {{FieldId::FirstName, record.FirstNameLength()},
                 {FieldId::LastName, record.LastNameLength()},
                 {FieldId::LastPlayed, record.LastPlayedLength()}};
  for (const auto& length : lengths) {
    const std::size_t capacity = Field(length.Id).Capacity;
    if (length.Length <= capacity) continue;
    add(length.Id, std::string(Field(length.Id).Column) + ": length byte is " +
                       std::to_string(length.Length) + ", past the field's " +
                       std::to_string(capacity) + " characters");
  }
  const std::int16_t used = record.TurnsUsed();
  if (used < 0 || used > miners::TurnTotal) {
    add(FieldId::TurnsUsed,
        "turns used is " + std::to_string(used) + " (turns_left " +
            std::to_string(miners::ShownNumber(record, Field(FieldId::TurnsUsed))) +
            "), outside 0 to " + std::to_string(miners::TurnTotal));
  }
  if (!IsGameDate(record.LastPlayed())) {
    std::string shown;
    miners::AppendListedValue(shown, record, Field(FieldId::LastPlayed));
    add(FieldId::LastPlayed, std::string(Field(FieldId::LastPlayed).Column) + ": " + Quoted(shown) +
                                 " is not a date of the form MM/DD/19YY");
  }
  return problems;
}

void FileCheck::Add(std::int64_t player, const PlayerRecord& record) {
  std::vector<FileProblem> problems = RecordProblems(player, record);
  verdict_.Add(problems.size());
  for (FileProblem& problem : problems) problems_.push_back(std::move(problem));
  if (IsBlank(record.FirstName()) && IsBlank(record.LastName())) return;  // names no miner
  const std::size_t at = keys_.size();
  AppendNamesKey(keys_, record);
  const std::string_view key = std::string_view(keys_).substr(at);
  named_.push_back({Hash(key), at, key.size(), player});
}

FileProblem PlayerFileVerdict::Problem() const {
  return {std::nullopt,
          {},
          "not a player file (" + Grouped(failingSeveral_) + " of " + Grouped(players_) +
              " records fail two or more checks)"};
}

std::vector<FileProblem> FileCheck::Finish(std::size_t partialBytes) {
  std::vector<FileProblem> found;
  if (!verdict_.IsPlayerFile()) {
    // Told once: thousands of lines would hide the one thing to know.
    found.push_back(verdict_.Problem());
    return found;
  }
  found = std::move(problems_);

  // The same names: each later miner is told with the first one under
  // them. Sorted so that equal names lie together, in player order.
  const auto keyOf = [&](const Named& named) {
    return std::string_view(keys_).substr(named.At, named.Size);
  };
  std::sort(named_.begin(), named_.end(), [&](const Named& a, const Named& b) {
    if (a.Hash != b.Hash) return a.Hash < b.Hash;
    if (const int order = keyOf(a).compare(keyOf(b)); order != 0) return order < 0;
    return a.Player < b.Player;
  });
  for (std::size_t first = 0, i = 1; i < named_.size(); ++i) {
    if (keyOf(named_[i]) != keyOf(named_[first])) {
      first = i;
      continue;
    }
    found.push_back({named_[i].Player,
                     {},
                     "same names as player " + std::to_string(named_[first].Player) + ", " +
                         Quoted(ShownNames(keyOf(named_[i]))) +
                         "; a write-back cannot tell them apart"});
  }
  std::stable_sort(found.begin(), found.end(), [](const FileProblem& a, const FileProblem& b) {
    return a.Player.value_or(INT64_MAX) < b.Player.value_or(INT64_MAX);
  });
  if (partialBytes > 0) {
    found.push_back({std::nullopt, {}, PartialRecord(partialBytes)});
  }
  return found;
}

std::string PartialRecord(std::size_t bytes) {
  return "a trailing partial record of " + Counted(static_cast<std::int64_t>(bytes), "byte");
}

std::string CheckSummary(std::int64_t players, std::size_t problems) {
  return Counted(players, "player") + ", " +
         Counted(static_cast<std::int64_t>(problems), "problem") + "\n";
}

std::string ProblemLines(std::string_view fileName, const std::vector<FileProblem>& problems) {
  std::string lines;
  for (const FileProblem& problem : problems) {
    const std::string player =
        problem.Player ? "player " + std::to_string(*problem.Player) + ": " : "";
    lines += ErrorLine(std::string(fileName) + ": " + player + problem.Message);
  }
  return lines;
}

std::string ProblemsJson(std::int64_t players, const std::vector<FileProblem>& problems) {
  std::string out;
  for (const FileProblem& problem : problems) {
    JsonLine object(out);
    if (problem.Player) {
      object.Number("player", *problem.Player);
    } else {
      object.Null("player");
    }
    if (problem.Field.empty()) {
      object.Null("field");
    } else {
      object.String("field", problem.Field);
    }
    object.String("problem", problem.Message);
    object.End();
  }
  JsonLine summary(out);
  summary.Number("players", players).Number("problems", static_cast<std::int64_t>(problems.size()));
  summary.End();
  return out;
}

}  // namespace cli
