#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// month and day). An empty date is none: the editor stores one for an
// empty line.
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
  std::int64_t FailingSeveral() const { return failingSeveral_; }
  // What the check says of a file that is none: "not a player file (...)".
  FileProblem Problem() const;

 private:
  std::int64_t players_ = 0;
  std::int64_t failingSeveral_ = 0;
};

// The names of every miner seen so far, each kept once with the first
// player under them: a flat table over pages of their bytes that never
// move, as a file of 32,768 miners goes through it (a store grown by
// copying would hold the names twice over at its peak).
class NamesSeen {
 public:
  // The first player seen under `key` (at most MostKeyBytes bytes); none,
  // with `player` kept as the first, when the key is new.
  std::optional<std::int64_t> FirstUnder(std::string_view key, std::int64_t player);

  static constexpr std::size_t MostKeyBytes = 1024;

 private:
  static constexpr std::size_t PageBytes = 64 * 1024;
  struct Kept {
    std::int64_t Player;
    std::string_view Key;
  };
  // A name kept at `place`: the player, the key's length, its bytes.
  Kept At(std::uint32_t place) const;
  std::uint32_t Keep(std::string_view key, std::int64_t player);
  // The slot `key` is in, or the empty one it would take.
  std::size_t SlotOf(std::string_view key) const;
  void Grow();

  std::vector<std::unique_ptr<char[]>> pages_;
  std::size_t used_ = PageBytes;  // bytes taken of the last page
  std::size_t kept_ = 0;
  std::vector<std::uint32_t> slots_;  // a kept name's place + 1; 0 for an empty slot
};

// Where the check tells each problem, as soon as it is found.
using ProblemTold = std::function<void(const FileProblem&)>;

// The check of a whole file, fed its records in order, telling each problem
// as it is found (no problem is kept, only each miner's names, to find two
// alike, so the memory grows with the miners and never with the problems). Beside each record's own
// problems it finds two miners whose names list alike (which the write-back and a table's lines
// take for one), a trailing partial record, input longer than a player file can be, and a file that
// is no player file at all: most of its records failing two or more checks, said once instead of
// thousands of times. That is judged on the first JudgedRecords records, whose problems wait for
// the judgement, and said again of the whole file at its end.
class FileCheck {
 public:
  static constexpr std::int64_t JudgedRecords = 512;

  explicit FileCheck(ProblemTold told) : told_(std::move(told)) {}
  void Add(std::int64_t player, const playerfile::PlayerRecord& record);
  // The file's own problems, once it has been read: `cut` when the input
  // went on past the most records a player file holds and was read no
  // further, else the bytes of a trailing partial record.
  void Finish(std::size_t partialBytes, bool cut = false);
  // A problem of the file found beside its records (the mount it lies on).
  void TellOfTheFile(std::string message) { Tell({std::nullopt, {}, std::move(message)}); }
  std::int64_t Players() const { return verdict_.Players(); }
  std::size_t Problems() const { return problems_; }

 private:
  void Tell(const FileProblem& problem);
  void Judge();

  ProblemTold told_;
  PlayerFileVerdict verdict_;
  std::size_t problems_ = 0;
  bool judged_ = false;
  // Judged no player file on its first records: how many of them failed.
  bool noPlayerFile_ = false;
  std::int64_t judgedFailing_ = 0;
  // The problems of the records not yet judged.
  std::vector<FileProblem> waiting_;
  NamesSeen names_;
};

// A trailing partial record in words: "a trailing partial record of 40
// bytes".
std::string PartialRecord(std::size_t bytes);

// The summary a check ends with: "3000 players, 2 problems", then a line end.
std::string CheckSummary(std::int64_t players, std::size_t problems);

// A problem as standard error tells it, appended to `out` as a line:
// "playeredit: PLAYER.DAT: player 12: slot is 14, not 12".
void AppendProblemLine(std::string& out, std::string_view fileName, const FileProblem& problem);

// A problem as a line of JSON Lines, appended to `out`: {"player":12,
// "field":"slot","problem":"slot is 14, not 12"} (null for no player or no
// field).
void AppendProblemJson(std::string& out, const FileProblem& problem);

// The summary as the last line of JSON Lines: {"players":3000,"problems":2}.
std::string CheckSummaryJson(std::int64_t players, std::size_t problems);

}  // namespace cli
