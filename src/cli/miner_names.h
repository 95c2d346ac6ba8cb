#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/change_table.h"
#include "miners/field_table.h"
#include "miners/miner_places.h"
#include "playerfile/batch_file.h"
#include "playerfile/player_record.h"

namespace cli {

// Which miner a line of a table is for. A player number is only a place,
// and the game moves its miners up when one leaves: the names the line
// gives, in whichever name columns the table has (first_name, last_name or
// both; an empty cell for an empty name), are the miner. A table without a
// name column names places only.
// Whether the field is one of the names a miner is known by.
constexpr bool NamesTheMiner(const miners::FieldMeaning& field) {
  return field.Id == playerfile::FieldId::FirstName || field.Id == playerfile::FieldId::LastName;
}

class MinerNames {
 public:
  explicit MinerNames(const ChangeTable& table);

  // Whether the line names the miner at all.
  bool Checks() const { return !names_.empty(); }

  // What is wrong when the record at `player` is another miner than the
  // line names, as "player 3 holds Björn Ström, not Mary Smith (now player
  // 2)": the holder by both names, whichever the table has, and the player
  // that holds the line's miner now, when exactly one of the records read
  // from `file` does. Nothing when it is the miner.
  std::optional<std::string> Mismatch(const TableLine& line, std::int64_t player,
                                      const playerfile::PlayerRecord& record,
                                      const playerfile::BatchFile& file);

 private:
  // The line's names, in the form of miners::MinerPlaces::Key.
  std::string Key(const TableLine& line) const;

  // The name fields the table has columns for, in the listing's order.
  std::vector<const miners::FieldMeaning*> names_;
  miners::MinerPlaces places_;
};

}  // namespace cli
