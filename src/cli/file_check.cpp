#include "cli/file_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/change_table.h"
#include "cli/json_line.h"
#include "cli/listing.h"
#include "cli/messages.h"
#include "console/text_form.h"
#include "miners/field_table.h"
#include "miners/miner_places.h"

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

// A key's names as a person reads them: "René Dubois".
std::string ShownNames(std::string_view key) {
  std::string shown(key.substr(0, key.size() - 1));
  shown[shown.find('\t')] = ' ';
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
  // The editor stores an empty date for an empty line at its prompt: no
  // date yet, not a wrong one.
  if (!record.LastPlayed().empty() && !IsGameDate(record.LastPlayed())) {
    std::string shown;
    miners::AppendListedValue(shown, record, Field(FieldId::LastPlayed));
    add(FieldId::LastPlayed, std::string(Field(FieldId::LastPlayed).Column) + ": " + Quoted(shown) +
                                 " is not a date of the form MM/DD/19YY");
  }
  return problems;
}

std::optional<std::int64_t> NamesSeen::FirstUnder(std::string_view key, std::int64_t player) {
  if (2 * (kept_ + 1) > slots_.size()) Grow();
  const std::size_t slot = SlotOf(key);
  if (slots_[slot] != 0) return At(slots_[slot] - 1).Player;
  slots_[slot] = Keep(key, player) + 1;
  ++kept_;
  return std::nullopt;
}

NamesSeen::Kept NamesSeen::At(std::uint32_t place) const {
  const char* at = pages_[place / PageBytes].get() + place % PageBytes;
  Kept kept{};
  std::uint16_t size = 0;
  std::memcpy(&kept.Player, at, sizeof kept.Player);
  std::memcpy(&size, at + sizeof kept.Player, sizeof size);
  kept.Key = std::string_view(at + sizeof kept.Player + sizeof size, size);
  return kept;
}

std::uint32_t NamesSeen::Keep(std::string_view key, std::int64_t player) {
  const auto size = static_cast<std::uint16_t>(std::min(key.size(), MostKeyBytes));
  const std::size_t bytes = sizeof player + sizeof size + size;
  if (used_ + bytes > PageBytes) {
    // Left as it comes: every byte is written before it is read.
    pages_.push_back(std::unique_ptr<char[]>(new char[PageBytes]));
    used_ = 0;
  }
  char* at = pages_.back().get() + used_;
  std::memcpy(at, &player, sizeof player);
  std::memcpy(at + sizeof player, &size, sizeof size);
  std::memcpy(at + sizeof player + sizeof size, key.data(), size);
  const auto place = static_cast<std::uint32_t>((pages_.size() - 1) * PageBytes + used_);
  used_ += bytes;
  return place;
}

std::size_t NamesSeen::SlotOf(std::string_view key) const {
  key = key.substr(0, MostKeyBytes);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = Hash(key) & mask;
  while (slots_[slot] != 0 && At(slots_[slot] - 1).Key != key) slot = (slot + 1) & mask;
  return slot;
}

void NamesSeen::Grow() {
  // Room for the miners of the largest player file from the start, so that
  // no growth takes every name again on the way.
  std::vector<std::uint32_t> old(std::max<std::size_t>(2 * GamePlayers, 2 * slots_.size()), 0);
  old.swap(slots_);
  for (const std::uint32_t taken : old) {
    if (taken != 0) slots_[SlotOf(At(taken - 1).Key)] = taken;
  }
}

void FileCheck::Tell(const FileProblem& problem) {
  ++problems_;
  told_(problem);
}

FileProblem PlayerFileVerdict::Problem() const {
  return {std::nullopt,
          {},
          "not a player file (" + Grouped(failingSeveral_) + " of " + Grouped(players_) +
              " records fail two or more checks)"};
}

void FileCheck::Judge() {
  judged_ = true;
  noPlayerFile_ = !verdict_.IsPlayerFile();
  judgedFailing_ = verdict_.FailingSeveral();
  if (!noPlayerFile_) {
    for (const FileProblem& problem : waiting_) Tell(problem);
  }
  std::vector<FileProblem>().swap(waiting_);
}

void FileCheck::Add(std::int64_t player, const PlayerRecord& record) {
  std::vector<FileProblem> problems = RecordProblems(player, record);
  verdict_.Add(problems.size());
  if (noPlayerFile_) return;  // said once, at the end
  if (!IsBlank(record.FirstName()) || !IsBlank(record.LastName())) {
    std::array<char, miners::BothNamesRoom> room;
    const std::string_view key = miners::BothNamesKey(record, room);
    if (const std::optional<std::int64_t> first = names_.FirstUnder(key, player)) {
      problems.push_back({player,
                          {},
                          "same names as player " + std::to_string(*first) + ", " +
                              Quoted(ShownNames(key)) + "; a write-back cannot tell them apart"});
    }
  }
  for (FileProblem& problem : problems) {
    if (judged_) {
      Tell(problem);
    } else {
      waiting_.push_back(std::move(problem));
    }
  }
  if (!judged_ && verdict_.Players() == JudgedRecords) Judge();
}

void FileCheck::Finish(std::size_t partialBytes, bool cut) {
  if (!judged_) Judge();
  // Told once: thousands of lines would hide the one thing to know. Of the
  // whole file where that holds, else of the first records it was judged on.
  const bool noPlayerFile = noPlayerFile_ || !verdict_.IsPlayerFile();
  if (!verdict_.IsPlayerFile()) {
    Tell(verdict_.Problem());
  } else if (noPlayerFile_) {
    Tell({std::nullopt,
          {},
          "not a player file (" + Grouped(judgedFailing_) + " of its first " +
              Grouped(JudgedRecords) + " records fail two or more checks)"});
  }
  if (cut) {
    Tell({std::nullopt,
          {},
          "more than " + Grouped(static_cast<std::int64_t>(GamePlayers)) +
              " records, the most a player file holds; read no further"});
  } else if (partialBytes > 0 && !noPlayerFile) {
    Tell({std::nullopt, {}, PartialRecord(partialBytes)});
  }
}

std::string PartialRecord(std::size_t bytes) {
  return "a trailing partial record of " + Counted(static_cast<std::int64_t>(bytes), "byte");
}

std::string CheckSummary(std::int64_t players, std::size_t problems) {
  return Counted(players, "player") + ", " +
         Counted(static_cast<std::int64_t>(problems), "problem") + "\n";
}

void AppendProblemLine(std::string& out, std::string_view fileName, const FileProblem& problem) {
  const std::string player =
      problem.Player ? "player " + std::to_string(*problem.Player) + ": " : "";
  out += ErrorLine(std::string(fileName) + ": " + player + problem.Message);
}

void AppendProblemJson(std::string& out, const FileProblem& problem) {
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

std::string CheckSummaryJson(std::int64_t players, std::size_t problems) {
  std::string out;
  JsonLine summary(out);
  summary.Number("players", players).Number("problems", static_cast<std::int64_t>(problems));
  summary.End();
  return out;
}

}  // namespace cli
