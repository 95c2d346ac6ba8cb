/*
 * Checks that texts and numbers are spelled as distinct names of letters and digits, and that
 * quoting escapes what is not printable ASCII.
 */
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace testsupport {
namespace {

bool IsName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  return true;
}

// Every byte alone spells a name a test runner takes, each its own: so two
// texts of one length that differ spell two names.
TEST(SpelledName, EveryByteIsANameOfItsOwn) {
  std::set<std::string> names;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string name = SpelledName(std::string(1, static_cast<char>(byte)));
    EXPECT_TRUE(IsName(name)) << byte << ": \"" << name << "\"";
    EXPECT_TRUE(names.insert(name).second) << byte << " spells " << name << " as another did";
  }
}

TEST(SpelledName, SpellsTextsAndNumbers) {
  EXPECT_EQ(SpelledName("$1f"), "Dollar1f");
  EXPECT_EQ(SpelledName(" -+.,"), "BlankMinusPlusDotComma");
  EXPECT_EQ(SpelledName("a[]{}~@:`"),
            "aLeftBracketRightBracketLeftBraceRightBraceTildeAtColonBackquote");
  EXPECT_EQ(SpelledName("\x1b\x82\xff"), "Byte1BByte82ByteFF");
  EXPECT_EQ(SpelledName(""), "Nothing");
  EXPECT_EQ(SpelledName(-32768), "Minus32768");
  // A literal 0 could also become a null text pointer, but the standard conversion to long long is
  // preferred over building a string_view.
  EXPECT_EQ(SpelledName(0), "0");
}

TEST(Quoted, EscapesEveryByteOutsidePrintableAscii) {
  EXPECT_EQ(Quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // 0x7F lies just past '~', the last printable character, so it is escaped too.
  EXPECT_EQ(Quoted("\xB2\x1b[0m\x7f"), "\"\\xB2\\x1B[0m\\x7F\"");
}

}  // namespace
}  // namespace testsupport
