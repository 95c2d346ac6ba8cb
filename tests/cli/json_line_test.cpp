// JSON Lines as the program writes them: every hostile text a valid JSON
// string on one line, and the listing's players as objects keyed by the
// listing's own columns.

#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/listing.h"
#include "editor/player_image.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

struct StringCase {
  const char* Name;
  std::string Text;
  std::string Json;
  friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.Name; }
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonMustNotHoldAsItIs) {
  std::string out = "x";
  AppendJsonString(out, GetParam().Text);
  EXPECT_EQ(out, "x" + GetParam().Json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringTest,
    ::testing::Values(StringCase{"Plain", "Dubois", "\"Dubois\""}, StringCase{"Empty", "", "\"\""},
                      StringCase{"QuotesAndBackslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      StringCase{"LineEndsAndTab", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
                      StringCase{"OtherControlBytes", std::string("\0\x01\x1b\x1f", 4),
                                 "\"\\u0000\\u0001\\u001b\\u001f\""},
                      StringCase{"Delete", "\x7f", "\"\\u007f\""},
                      StringCase{"C1Control", "\xC2\x9B", "\"\\u009b\""},
                      StringCase{"UnicodeAsItIs", "Ren\xC3\xA9 \xE2\x95\x90\xE2\x86\x90",
                                 "\"Ren\xC3\xA9 \xE2\x95\x90\xE2\x86\x90\""},
                      StringCase{"ByteFF",
                                 "a\xFF"
                                 "b",
                                 "\"a\\ufffdb\""},
                      StringCase{"CutCharacter", "\xE2\x95", "\"\\ufffd\\ufffd\""},
                      StringCase{"Surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JsonLine, WritesMembersInOrderOnOneLine) {
  std::string out;
  JsonLine line(out);
  line.Number("player", 0).String("name", "a\"b").Null("field").Number("gold", -2147483648LL);
  line.End();
  EXPECT_EQ(out, "{\"player\":0,\"name\":\"a\\\"b\",\"field\":null,\"gold\":-2147483648}\n");
  std::string empty;
  JsonLine(empty).End();
  EXPECT_EQ(empty, "{}\n");
}

playerfile::PlayerRecord AsRecord(const Bytes& image) {
  playerfile::PlayerRecord record;
  std::copy_n(image.begin(), RecordSize, record.Bytes.begin());
  return record;
}

// The listing's keys, numbers as numbers (turns_left as the screen shows
// it), the names' bytes as the listing's glyphs: a quote and a backslash
// escaped, ESC and byte 255 as the listing draws them.
TEST(ListingJson, IsTheListingLineAsAnObject) {
  Miner miner = SampleMiner(3);
  miner.FirstName = "\"Q\\\x1b";
  miner.LastName = "\xFF\x82";
  miner.Gold = -7;
  std::string out;
  AppendListingJson(out, 3, AsRecord(RecordImage(miner)));
  EXPECT_EQ(out,
            "{\"player\":3,\"first_name\":\"\\\"Q\\\\\xE2\x86\x90\",\"last_name\":\" "
            "\xC3\xA9\",\"gold\":-7,\"coins_on_hand\":203,\"coins_in_bank\":30003,"
            "\"laborers\":15,\"carts\":6,\"mines\":4,\"turns_left\":7,\"slot\":3,"
            "\"date_last_played\":\"03/13/1994\"}\n");
}

}  // namespace
}  // namespace cli::testing
