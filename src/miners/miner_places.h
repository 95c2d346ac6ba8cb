#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "miners/field_table.h"
#include "miners/listed_value.h"
#include "playerfile/batch_file.h"
#include "playerfile/player_record.h"

namespace miners {

// Where a miner is now among the records a batch read, by its names: the
// game moves its miners up when one leaves, so a miner looked for at its
// old place may be found at another.
// A miner's two names as the listing shows them, in the form of
// MinerPlaces::Key: the miner as a person knows it, whatever name columns a
// table has.
std::string BothNamesKey(const playerfile::PlayerRecord& record);
// The same put together in `room`, with nothing allocated: a check of a
// whole file makes one for every miner.
inline constexpr std::size_t BothNamesRoom = 2 * (ListedValueRoom + 1);
std::string_view BothNamesKey(const playerfile::PlayerRecord& record,
                              std::array<char, BothNamesRoom>& room);

class MinerPlaces {
 public:
  // The name fields that know a miner, in the listing's order.
  explicit MinerPlaces(std::vector<const miners::FieldMeaning*> names) : names_(std::move(names)) {}

  // A miner's names as the listing shows them (in the order of the fields
  // given), one after another with a tab behind each: the same text for
  // the same miner.
  std::string Key(const playerfile::PlayerRecord& record) const;

  // The player whose record lists as `key`; none for no one or several.
  // Every record's key is made at the first look, as only an error needs
  // one.
  std::optional<std::int64_t> Holder(const std::string& key, const playerfile::BatchFile& file);

 private:
  std::vector<const miners::FieldMeaning*> names_;
  // Every miner's key, to the player holding it (-1: several).
  std::optional<std::unordered_map<std::string, std::int64_t>> holders_;
};

}  // namespace miners
