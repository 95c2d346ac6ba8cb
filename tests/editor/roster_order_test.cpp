#include "editor/roster_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor/go_to_command.h"
#include "editor/roster.h"
#include "playerfile/player_record.h"

namespace editor {
namespace {

// The game's own form only, a real day of a year of the 1900s; anything
// else sorts after every date.
TEST(RosterOrder, GameDatesAreRealDaysInTheGamesForm) {
  struct Case {
    const char* Text;
    std::optional<std::uint32_t> Date;
  };
  const Case cases[] = {
      {"03/14/1994", 19940314},      {"12/31/1999", 19991231},
      {"01/01/1900", 19000101},      {"02/29/1996", 19960229},
      {"02/29/1900", std::nullopt},  // 1900 was no leap year
      {"02/29/1995", std::nullopt},  {"04/31/1995", std::nullopt},
      {"00/10/1995", std::nullopt},  {"13/01/1995", std::nullopt},
      {"01/00/1995", std::nullopt},  {"01/02/2001", std::nullopt},  // not 19YY
      {"1/2/1995", std::nullopt},    {"01-02-1995", std::nullopt},
      {"01/02/1995 ", std::nullopt}, {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GameDate(c.Text), c.Date) << c.Text;
}

playerfile::PlayerRecord Named(const char* first, const char* last, std::int32_t gold,
                               const char* date) {
  playerfile::PlayerRecord record;
  record.SetFirstName(first);
  record.SetLastName(last);
  record.SetNumber(playerfile::FieldId::Gold, gold);
  record.SetText(playerfile::FieldId::LastPlayed, date);
  return record;
}

// The places in the order the roster's rounds sort `records` in.
std::vector<int> Sorted(RosterOrder order, const std::vector<playerfile::PlayerRecord>& records) {
  std::vector<RosterEntry> entries;
  for (std::size_t i = 0; i < records.size(); ++i) {
    entries.push_back(
        MakeEntry(0, OrderValue(order, records[i].Bytes.data(), 0), static_cast<std::int32_t>(i)));
  }
  for (std::size_t round = 1; SortAndRank(entries) && round < 16; ++round) {
    std::sort(entries.begin(), entries.end(),
              [](RosterEntry a, RosterEntry b) { return PlaceOf(a) < PlaceOf(b); });
    for (RosterEntry& entry : entries) {
      const auto place = static_cast<std::size_t>(PlaceOf(entry));
      entry = MakeEntry(static_cast<std::uint32_t>(entry >> 48),
                        OrderValue(order, records[place].Bytes.data(), round), PlaceOf(entry));
    }
  }
  std::vector<int> places;
  for (const RosterEntry entry : entries) places.push_back(PlaceOf(entry));
  return places;
}

// Names that agree far past one round's bytes are still told apart, a name
// that ends before another sorts first, and equal names keep their places'
// order; gold is signed, most first; dates of other forms come last, in
// place order.
TEST(RosterOrder, OrdersSortWholeValues) {
  const std::vector<playerfile::PlayerRecord> records = {
      Named("Maximilian", "Wolkenstein-Zeta", 5, "garbage"),
      Named("MAXIMILIAN", "Wolkenstein-Alpha", -1, "01/02/1995"),
      Named("Maximilian", "Wolkenstein", 2147483647, ""),
      Named("Ann", "Lee", -2147483647 - 1, "01/02/1996"),
      Named("ann", "lee", 0, "12/31/1995"),
  };
  EXPECT_EQ(Sorted(RosterOrder::Name, records), (std::vector<int>{3, 4, 2, 1, 0}));
  EXPECT_EQ(Sorted(RosterOrder::Gold, records), (std::vector<int>{2, 0, 4, 1, 3}));
  EXPECT_EQ(Sorted(RosterOrder::LastPlayed, records), (std::vector<int>{3, 4, 1, 0, 2}));
  EXPECT_EQ(Sorted(RosterOrder::Place, records), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RosterOrder, CountsHaveThousandsSeparators) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {32767, "32,767"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(Roster::Counted(n), text) << n;
}

// What "#" takes: a number with blanks around it, nothing else.
TEST(GoToCommand, TakesANumberAlone) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {{"12", 12},
                                                                       {" 12 ", 12},
                                                                       {"0", 0},
                                                                       {"", std::nullopt},
                                                                       {"  ", std::nullopt},
                                                                       {"-1", std::nullopt},
                                                                       {"1 2", std::nullopt},
                                                                       {"12a", std::nullopt}};
  for (const auto& [typed, place] : cases) EXPECT_EQ(GoToCommand::Parse(typed), place) << typed;
  // However long, past every place, never wrapped round to one.
  EXPECT_GT(GoToCommand::Parse("99999999999999999999999").value_or(0), 32767);
  EXPECT_EQ(GoToCommand::Refusal("999", 6), "No player 999: the file holds players 0 to 5");
  EXPECT_EQ(GoToCommand::Refusal("5", 0), "No player 5: the file holds no players");
}

}  // namespace
}  // namespace editor
