#include "miners/miner_places.h"

#include "miners/listed_value.h"

namespace miners {

namespace {

constexpr std::int64_t Several = -1;

}  // namespace

std::string MinerPlaces::Key(const playerfile::PlayerRecord& record) const {
  std::string key;
  for (const miners::FieldMeaning* field : names_) {
    miners::AppendListedValue(key, record, *field);
    key += '\t';
  }
  return key;
}

std::string_view BothNamesKey(const playerfile::PlayerRecord& record,
                              std::array<char, BothNamesRoom>& room) {
  char* at = room.data();
  for (const playerfile::FieldId id :
       {playerfile::FieldId::FirstName, playerfile::FieldId::LastName}) {
    at = PutListedValue(at, record, Fields[static_cast<std::size_t>(id)]);
    *at++ = '\t';
  }
  return {room.data(), static_cast<std::size_t>(at - room.data())};
}

std::string BothNamesKey(const playerfile::PlayerRecord& record) {
  std::array<char, BothNamesRoom> room;
  return std::string(BothNamesKey(record, room));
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

}  // namespace miners
