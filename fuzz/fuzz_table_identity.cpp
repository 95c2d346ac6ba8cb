// The names of a table as the miner a line is for: an arbitrary table
// applied with --apply to a file of a few miners whose names repeat (two
// miners of one name, a blank one, a name outside ASCII). Whatever the
// table holds: no name in the file ever changes; a line whose names are not
// those of the record at its player is an error, and then nothing at all is
// written; the error names the player that holds that miner now exactly
// when one does; and a table applied changed only lines whose names are
// their record's.
//
// Input: the first two bytes pick each record's miner (two bits each), the
// rest is the table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "apply_in_memory.h"
#include "cli/change_table.h"
#include "cli/messages.h"
#include "cli/miner_names.h"
#include "cli/scripted_edit.h"
#include "miners/field_table.h"
#include "playerfile/player_record.h"
#include "playerfile/power_loss_file_ops.h"

namespace {

using playerfile::PlayerRecord;
using Bytes = playerfile::testing::PowerLossFileOps::Bytes;

constexpr int Records = 6;

// A miner's names as the file holds them (code page 437) and as the
// listing shows them (UTF-8), written out here apart from the code under
// test.
struct PoolMiner {
  std::string_view First, Last;
  std::string_view ListedFirst, ListedLast;
};
constexpr PoolMiner Pool[] = {
    {"Ada", "Stone", "Ada", "Stone"},
    {"Mary", "Smith", "Mary", "Smith"},
    {"Bj\x94rn", "Str\x94m", "Bj\xC3\xB6rn", "Str\xC3\xB6m"},
    {"", "", "", ""},
};

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  fuzzing::Fail("table identity", what, detail);
}

Bytes PlayerFile(const std::vector<int>& miners) {
  Bytes file;
  for (int i = 0; i < Records; ++i) {
    PlayerRecord record;
    record.Bytes.fill(static_cast<std::uint8_t>('a' + i));
    record.SetFirstName(Pool[miners[i]].First);
    record.SetLastName(Pool[miners[i]].Last);
    record.SetGold(1000 + i);
    record.SetSlot(static_cast<std::int16_t>(i));
    record.SetLastPlayed("03/14/1994");
    file.insert(file.end(), record.Bytes.begin(), record.Bytes.end());
  }
  return file;
}

// The listed form of a pool miner's name in a name column.
std::string_view Listed(const PoolMiner& miner, const miners::FieldMeaning& field) {
  return field.Id == playerfile::FieldId::FirstName ? miner.ListedFirst : miner.ListedLast;
}

// Whether a line's name cells are the pool miner's names.
bool Names(const cli::TableLine& line, const std::vector<const miners::FieldMeaning*>& columns,
           const PoolMiner& miner) {
  for (const miners::FieldMeaning* field : columns) {
    if (line.Cells[static_cast<std::size_t>(field->Id)] != Listed(miner, *field)) return false;
  }
  return true;
}

// Plain, short text: a message shows it as it is.
bool Plain(std::string_view text) {
  if (text.size() > miners::MostQuotedCharacters) return false;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  return true;
}

// The names as a message shows them: the non-empty ones, a blank between.
std::string Shown(const std::vector<std::string_view>& names) {
  std::string shown;
  for (const std::string_view name : names) {
    if (!name.empty()) shown += (shown.empty() ? "" : " ") + std::string(name);
  }
  return shown.empty() ? "(no name)" : shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<int> miners;
  const unsigned picks = data[0] | (data[1] << 8);
  for (int i = 0; i < Records; ++i) miners.push_back((picks >> (2 * i)) & 3);
  const Bytes before = PlayerFile(miners);
  const std::string table(reinterpret_cast<const char*>(data + 2), size - 2);

  playerfile::testing::PowerLossFileOps files(before);
  const cli::EditOutcome outcome = fuzzing::ApplyInMemory(files, table, "table identity");

  // No name is ever set.
  for (int i = 0; i < Records; ++i) {
    for (const playerfile::FieldId id :
         {playerfile::FieldId::FirstName, playerfile::FieldId::LastName}) {
      const playerfile::FieldLayout& layout = playerfile::LayoutOf(id);
      const std::size_t at = static_cast<std::size_t>(i) * PlayerRecord::Size + layout.Offset;
      for (std::size_t b = at; b < at + layout.Size; ++b) {
        if (files.Cached[b] != before[b]) Fail("a name changed", outcome.Changes);
      }
    }
  }
  if (outcome.Status != 0 && files.Cached != before) Fail("a refused table wrote", outcome.Errors);

  // The table as the program read it, and what each line's names say.
  cli::ChangeTable read(table);
  if (!read.HeaderErrors().empty()) return 0;
  std::vector<const miners::FieldMeaning*> columns;
  for (const miners::FieldMeaning& field : miners::Fields) {
    if (cli::NamesTheMiner(field) && read.HasColumn(field)) columns.push_back(&field);
  }
  if (columns.empty()) return 0;
  // Only the lines before the count of errors told ran out are all told.
  const bool allTold = outcome.Errors.find("more than ") == std::string::npos;
  std::vector<bool> named(Records, false);
  cli::TableLine line;
  while (read.Next(line)) {
    if (!line.Errors.empty() || !line.Player || *line.Player >= Records) continue;
    const int player = static_cast<int>(*line.Player);
    if (named[player]) continue;  // on another line already: its own error
    named[player] = true;
    if (Names(line, columns, Pool[miners[player]])) continue;

    if (outcome.Status == 0) Fail("a line for another miner was applied", table);
    if (!allTold) continue;
    const std::string where = "playeredit: t.tsv:" + std::to_string(line.Number) + ": ";
    const std::string told = where + "player " + std::to_string(player) + " holds ";
    if (outcome.Errors.find(told) == std::string::npos) {
      Fail("a line for another miner without its error", outcome.Errors);
    }
    // With plain cells the whole line can be written out: the player
    // holding the miner now is named when exactly one does.
    std::vector<std::string_view> wanted;
    bool plain = true;
    for (const miners::FieldMeaning* field : columns) {
      const std::string_view cell = line.Cells[static_cast<std::size_t>(field->Id)];
      plain = plain && Plain(cell);
      wanted.push_back(cell);
    }
    // The holder by both names, whichever the table has.
    const std::vector<std::string_view> held = {
        Listed(Pool[miners[player]], miners::MeaningOf(playerfile::FieldId::FirstName)),
        Listed(Pool[miners[player]], miners::MeaningOf(playerfile::FieldId::LastName))};
    if (!plain) continue;
    int holders = 0;
    int holder = 0;
    for (int i = 0; i < Records; ++i) {
      if (Names(line, columns, Pool[miners[i]])) {
        ++holders;
        holder = i;
      }
    }
    std::string expected = told + Shown(held) + ", not " + Shown(wanted);
    if (holders == 1) expected += " (now player " + std::to_string(holder) + ")";
    if (outcome.Errors.find(expected + "\n") == std::string::npos) {
      Fail("the error does not say who holds the miner now", expected + "\n" + outcome.Errors);
    }
  }
  return 0;
}
