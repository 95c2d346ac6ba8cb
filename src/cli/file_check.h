#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playerfile/player_record.h"

namespace cli {

// One thing wrong with a player file that a program sharing it should know
// of: the game, the editor's write-back, a script reading the listing.
struct FileProblem {
  // The player it is in; none for the file as a whole.
  std::optional<std::int64_t> Player;
  // The listing's column it is in; empty when it is in none.
  std::string_view Field;
  // What is wrong, without the file or the player ("slot is 14, not 12");
  // names and dates in it as the listing shows them.
  std::string Message;
  friend bool operator==(const FileProblem&, const FileProblem&) = default;
};

// What is wrong with one record on its own at its place: a slot that is not
// its place, a length byte past its field's capacity, turns used outside 0
// to 10, a date that is not one in the game's form (MM/DD/19YY, a real
// month and day).
std::vector<FileProblem> RecordProblems(std::int64_t player,
                                        const playerfile::PlayerRecord& record);

// Whether the text is a date in the game's form, MM/DD/19YY, with a month
// and a day that there are (29 February in leap years only; 1900 is none).
bool IsGameDate(std::string_view text);

// Whether a file is a player file at all, fed the number of problems of
// each record (RecordProblems): none when most of its records fail two or
// more checks. Counts only, so a whole file is judged in constant memory.
class PlayerFileVerdict {
 public:
  void Add(std::size_t recordProblems) {
    ++players_;
    if (recordProblems >= 2) ++failingSeveral_;
  }
  bool IsPlayerFile() const { return players_ == 0 || failingSeveral_ * 2 <= players_; }
  std::int64_t Players() const { return players_; }
  // What the check says of a file that is none: "not a player file (...)".
  FileProblem Problem() const;

 private:
  std::int64_t players_ = 0;
  std::int64_t failingSeveral_ = 0;
};

// The check of a whole file, fed its records in order. Beside each record's
// own problems it finds two miners under the same names (which the
// write-back takes for one), a trailing partial record, and a file that is
// no player file at all: most of its records failing two or more checks,
// said once instead of thousands of times.
class FileCheck {
 public:
  void Add(std::int64_t player, const playerfile::PlayerRecord& record);
  // Every problem, in player order, the file's own last.
  std::vector<FileProblem> Finish(std::size_t partialBytes);
  std::int64_t Players() const { return verdict_.Players(); }

 private:
  struct Named {
    std::uint64_t Hash;
    std::size_t At;  // the names' key in keys_
    std::size_t Size;
    std::int64_t Player;
  };

  PlayerFileVerdict verdict_;
  std::vector<FileProblem> problems_;
  std::vector<Named> named_;
  std::string keys_;
};

// A trailing partial record in words: "a trailing partial record of 40
// bytes".
std::string PartialRecord(std::size_t bytes);

// The summary a check ends with: "3000 players, 2 problems", then a line end.
std::string CheckSummary(std::int64_t players, std::size_t problems);

// The problems as standard error tells them, a line each: "playeredit:
// PLAYER.DAT: player 12: slot is 14, not 12".
std::string ProblemLines(std::string_view fileName, const std::vector<FileProblem>& problems);

// The problems and then the summary as JSON Lines: {"player":12,
// "field":"slot","problem":"slot is 14, not 12"} (null for no player or no
// field), and last {"players":3000,"problems":2}.
std::string ProblemsJson(std::int64_t players, const std::vector<FileProblem>& problems);

}  // namespace cli
