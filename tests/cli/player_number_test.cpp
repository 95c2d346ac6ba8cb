// A player number, as -p and a table's player column give it: one reading
// for every path, and one range, to the last place the file's positions
// reach.

#include "cli/player_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

namespace cli {
namespace {

struct PlayerCase {
  const char* Name;
  std::string Given;
  std::variant<std::int32_t, std::string> Read;
  friend void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.Name; }
};

class PlayerNumberTest : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(PlayerNumberTest, ReadsOrSaysWhy) {
  EXPECT_EQ(ReadPlayerNumber(GetParam().Given), GetParam().Read);
}

const std::string Digits = " is not a player number: decimal digits, 0 to 22605091";
const std::string Past = " is past every player: 0 to 22605091";

INSTANTIATE_TEST_SUITE_P(
    Numbers, PlayerNumberTest,
    ::testing::Values(PlayerCase{"Zero", "0", 0}, PlayerCase{"LeadingZeros", "0007", 7},
                      PlayerCase{"ManyLeadingZeros", std::string(60, '0') + "1", 1},
                      // The editor's own highest, and past it: still a player of a file.
                      PlayerCase{"EditorsHighest", "32767", 32767},
                      PlayerCase{"PastTheEditors", "39999", 39999},
                      // 22605091 * 95 is the last place a 32-bit position reaches.
                      PlayerCase{"Highest", "22605091", 22605091},
                      PlayerCase{"PastTheHighest", "22605092", "'22605092'" + Past},
                      PlayerCase{"PastThirtyTwoBits", "4294967296", "'4294967296'" + Past},
                      PlayerCase{"Empty", "", "a player number is needed (0 to 22605091)"},
                      PlayerCase{"Negative", "-1", "'-1'" + Digits},
                      PlayerCase{"Plus", "+1", "'+1'" + Digits},
                      PlayerCase{"BlankBefore", " 1", "' 1'" + Digits},
                      PlayerCase{"BlankAfter", "1 ", "'1 '" + Digits},
                      PlayerCase{"Hexadecimal", "$10", "'$10'" + Digits},
                      PlayerCase{"Letters", "abc", "'abc'" + Digits},
                      PlayerCase{"LongIsCut", std::string(50, '9') + "x",
                                 "'" + std::string(40, '9') + "\xE2\x80\xA6'" + Digits}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli
