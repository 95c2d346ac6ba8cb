#include "cli/miner_names.h"

#include <algorithm>
#include <string_view>

#include "cli/listing.h"
#include "cli/messages.h"

namespace cli {

using miners::FieldMeaning;

namespace {

using miners::FieldMeaning;
using playerfile::PlayerRecord;

// A key's names as a person reads them: "Mary Smith", each shortened.
std::string Shown(std::string_view key) {
  std::string shown;
  // Names end at a tab or at the key's end. Empty ones are skipped, so a key with only a first
  // name shows no stray space.
  for (std::size_t start = 0; start < key.size();) {
    const std::size_t tab = std::min(key.find('\t', start), key.size());
    const std::string_view name = key.substr(start, tab - start);
    start = tab + 1;
    if (!name.empty()) shown += (shown.empty() ? "" : " ") + Shortened(name);
  }
  return shown.empty() ? "(no name)" : shown;
}

std::vector<const FieldMeaning*> NameColumns(const ChangeTable& table) {
  std::vector<const FieldMeaning*> names;
  for (const FieldMeaning& field : miners::Fields) {
    if (NamesTheMiner(field) && table.HasColumn(field)) names.push_back(&field);
  }
  return names;
}

}  // namespace

// places_ is built from names_, so names_ must stay declared before it in the class.
MinerNames::MinerNames(const ChangeTable& table) : names_(NameColumns(table)), places_(names_) {}

std::string MinerNames::Key(const TableLine& line) const {
  std::string key;
  for (const FieldMeaning* field : names_) {
    key += line.Cells[static_cast<std::size_t>(field->Id)];
    // The tab follows empty names too, so "Ann" as a first name and "Ann" as a last name make
    // different keys.
    key += '\t';
  }
  return key;
}

std::optional<std::string> MinerNames::Mismatch(const TableLine& line, std::int64_t player,
                                                const PlayerRecord& record,
                                                const playerfile::BatchFile& file) {
  bool same = true;
  for (const FieldMeaning* field : names_) {
    same = same && CellListedAs(line, record, *field);
  }
  if (same) return std::nullopt;
  // Put in words only now: a table of thousands of lines that all match
  // comes through here without a string made.
  const std::string wanted = Key(line);
  // The holder by both names, as the operator knows the miner, whichever
  // of them the table has.
  std::string message = "player " + std::to_string(player) + " holds " +
                        Shown(miners::BothNamesKey(record)) + ", not " + Shown(wanted);
  if (const std::optional<std::int64_t> now = places_.Holder(wanted, file)) {
    message += " (now player " + std::to_string(*now) + ")";
  }
  return message;
}

}  // namespace cli
