/*
 * Checks how ConvertNumberToken turns a token into an optional 32-bit number, with one table of
 * cases for all inputs. Each suite below feeds rows to the same parameterised test, which compares
 * the result with the row's expected value. The rows probe the limits of the range, where a
 * wrapped 32-bit result would look plausible.
 */
#include "console/number_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_name.h"

namespace console {
namespace {

struct TokenCase {
  std::string Token;
  std::optional<std::int32_t> Expected;  // no value: not a number
};

// GoogleTest finds this through the argument's namespace, so it must stay beside TokenCase.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << testsupport::Quoted(c.Token); }

// A row is named by its token spelled out: "$1f" is Dollar1f.
std::string TokenName(const testing::TestParamInfo<TokenCase>& info) {
  // GoogleTest rejects duplicate names within a suite, so a token may appear once per suite.
  return "Token" + testsupport::SpelledName(info.param.Token);
}

class NumberToken : public testing::TestWithParam<TokenCase> {};

TEST_P(NumberToken, Converts) {
  EXPECT_EQ(ConvertNumberToken(GetParam().Token), GetParam().Expected);
}

constexpr std::optional<std::int32_t> Invalid = std::nullopt;

// The decimal limit applies to the magnitude, so -2147483648 is refused although it fits the type.
// 4294967338 is 2^32 + 42 and would pass as 42 if the sum wrapped.
INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberToken,
    testing::Values(TokenCase{"42", 42}, TokenCase{"0", 0}, TokenCase{"-7", -7}, TokenCase{"+5", 5},
                    TokenCase{"-0", 0}, TokenCase{"007", 7}, TokenCase{"2147483647", 2147483647},
                    TokenCase{"-2147483647", -2147483647}, TokenCase{"0002147483647", 2147483647},
                    TokenCase{"2147483648", Invalid}, TokenCase{"-2147483648", Invalid},
                    TokenCase{"99999999999", Invalid}, TokenCase{"4294967296", Invalid},
                    TokenCase{"4294967338", Invalid}),
    TokenName);

// Hexadecimal tokens are 32-bit patterns: $FFFFFFFF is -1, and a minus negates that to 1. Leading
// zeros do not count towards the width.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, NumberToken,
    testing::Values(TokenCase{"$1f", 31}, TokenCase{"$1F", 31}, TokenCase{"$aBcD", 0xABCD},
                    TokenCase{"+$10", 16}, TokenCase{"$7FFFFFFF", 2147483647},
                    TokenCase{"$80000000", -2147483647 - 1},
                    TokenCase{"-$80000000", -2147483647 - 1}, TokenCase{"$FFFFFFFF", -1},
                    TokenCase{"-$FFFFFFFF", 1}, TokenCase{"$00000000FFFFFFFF", -1},
                    TokenCase{"$0", 0}, TokenCase{"$100000000", Invalid},
                    TokenCase{"$123456789", Invalid}, TokenCase{"$1FFFFFFFF", Invalid}),
    TokenName);

INSTANTIATE_TEST_SUITE_P(NotANumber, NumberToken,
                         testing::Values(TokenCase{"", 0}, TokenCase{"-", Invalid},
                                         TokenCase{"+", Invalid}, TokenCase{"$", Invalid},
                                         TokenCase{"-$", Invalid}, TokenCase{"$-1", Invalid},
                                         TokenCase{"--5", Invalid}, TokenCase{"+-5", Invalid},
                                         TokenCase{"12abc", Invalid}, TokenCase{"1.5", Invalid},
                                         TokenCase{"1,000", Invalid}, TokenCase{"$1g", Invalid},
                                         TokenCase{"5-", Invalid}, TokenCase{"$$1", Invalid},
                                         TokenCase{"1$", Invalid}, TokenCase{"abc", Invalid},
                                         TokenCase{"\xB2", Invalid}),
                         TokenName);

}  // namespace
}  // namespace console
