#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "miners/field_table.h"
#include "playerfile/player_record.h"

namespace cli {

// The changes a run makes, field by field, as lines of the changes' table
// ("player", "field", "from", "to", each value as the listing shows it) or
// as JSON Lines with those keys; put in player order at the end, as a table
// may name its players in any order.
class ChangeList {
 public:
  ChangeList(bool wanted, bool json) : wanted_(wanted), json_(json) {}

  bool Wanted() const { return wanted_; }

  void Add(std::int64_t player, const miners::FieldMeaning& field,
           const playerfile::PlayerRecord& before, const playerfile::PlayerRecord& after);

  // The table under its header (JSON Lines have none).
  std::string Text();

 private:
  struct Entry {
    std::int64_t Player;
    std::size_t At;
    std::size_t Size;
  };
  bool wanted_;
  bool json_;
  bool sorted_ = true;
  std::string lines_;
  std::vector<Entry> entries_;
};

}  // namespace cli
