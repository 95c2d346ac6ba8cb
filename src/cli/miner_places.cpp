#include "cli/miner_places.h"

#include "editor/listed_value.h"

namespace cli {

namespace {

constexpr std::int64_t Several = -1;

}  // namespace

std::string MinerPlaces::Key(const playerfile::PlayerRecord& record) const {
  std::string key;
  for (const editor::FieldMeaning* field : names_) {
    editor::AppendListedValue(key, record, *field);
    key += '\t';
  }
  return key;
}

std::optional<std::int64_t> MinerPlaces::Holder(const std::string& key,
                                                const playerfile::BatchFile& file) {
  if (!holders_) {
    holders_.emplace();
    for (std::int64_t player = file.First(); player < file.First() + file.Held(); ++player) {
      const auto [at, first] = holders_->try_emplace(Key(file.Record(player)), player);
      if (!first) at->second = Several;
    }
  }
  const auto found = holders_->find(key);
  if (found == holders_->end() || found->second == Several) return std::nullopt;
  return found->second;
}

}  // namespace cli
