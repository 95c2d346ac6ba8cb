// Which miners a text finds: the names as the screen shows them, letters
// in either case where the code page has both.

#include "miners/miner_search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace miners {
namespace {

struct SearchCase {
  const char* Name;
  std::string FirstName;
  std::string LastName;
  std::string Text;
  bool Finds;
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.Name; }
};

class MinerSearchTest : public ::testing::TestWithParam<SearchCase> {};

// The bytes behind each name's value are letters too ("QQQ..."), so a
// search that looked past a name's length would find them.
TEST_P(MinerSearchTest, FindsTheNamesAsTheScreenShowsThem) {
  playerfile::PlayerRecord record;
  record.Bytes.fill('Q');
  record.SetFirstName(GetParam().FirstName);
  record.SetLastName(GetParam().LastName);
  EXPECT_EQ(MinerSearch(GetParam().Text).Finds(record), GetParam().Finds);
}

// Code page 437: \202 e acute, \220 E acute, \204 a umlaut, \216 A umlaut,
// \224 o umlaut, \231 O umlaut, \201 u umlaut, \232 U umlaut, \206 a ring,
// \217 A ring, \221 ae, \222 AE, \207 c cedilla, \200 C cedilla, \244 n
// tilde, \245 N tilde, \205 a grave, \240 a acute, \345 sigma, \344 Sigma,
// \341 sharp s, \377 the blank glyph.
INSTANTIATE_TEST_SUITE_P(
    Texts, MinerSearchTest,
    ::testing::Values(
        SearchCase{"WholeFirstName", "Mary", "Smith", "Mary", true},
        SearchCase{"PartOfTheLastName", "Mary", "Smith", "mit", true},
        SearchCase{"BothNamesWithTheBlank", "Mary", "Smith", "ry Sm", true},
        SearchCase{"BothNamesWithoutTheBlank", "Mary", "Smith", "rySm", false},
        SearchCase{"AsciiInEitherCase", "Mary", "Smith", "sMITH", true},
        SearchCase{"NotThere", "Mary", "Smith", "Jones", false},
        SearchCase{"BeyondTheNamesLength", "Mary", "Smith", "SmithQ", false},
        SearchCase{"BeforeTheFirstName", "Mary", "Smith", " Mary", false},
        SearchCase{"AfterTheLastName", "Mary", "Smith", "Smith ", false},
        SearchCase{"SmallAccentFindsCapital", "\220lodie", "Roux", "\202lodie", true},
        SearchCase{"CapitalAccentFindsSmall", "Ren\202", "Dubois", "REN\220", true},
        SearchCase{"UmlautsInEitherCase", "J\224rg", "M\201ller", "\231RG M\232LLER", true},
        SearchCase{"AUmlautAndRing", "\216rne", "\206sberg", "\204RNE \217SBERG", true},
        SearchCase{"AeAndCedilla", "\222gir", "Fran\207ois", "\221gir fran\200ois", true},
        SearchCase{"NTilde", "I\244igo", "Pe\244a", "i\245igo pe\245a", true},
        SearchCase{"Sigma", "\344\345\344", "Greek", "\345\345\345", true},
        SearchCase{"AccentIsNotTheBareLetter", "Ren\202", "Dubois", "Rene", false},
        SearchCase{"SmallLetterWithoutCapitalFindsOnlyItself", "\205ngel", "Rio", "Angel", false},
        SearchCase{"SmallLetterWithoutCapitalFindsItself", "\205ngel", "Rio", "\205NGEL", true},
        SearchCase{"AcuteAIsNotGraveA", "\240na", "Rio", "\205na", false},
        SearchCase{"SharpSIsNoCapitalOfAnything", "Stra\341e", "Rio", "STRASSE", false},
        SearchCase{"BlankGlyphIsABlank", "Anna\377Lena", "Berg", "a l", true},
        SearchCase{"EmptyTextFindsNothing", "Mary", "Smith", "", false},
        SearchCase{"TheLongestText", std::string(30, 'a'), std::string(30, 'b'),
                   std::string(30, 'A') + " " + std::string(30, 'B'), true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A length byte past the capacity shows the capacity, and nothing of the
// field behind it: the last name's length byte is not part of the first.
TEST(MinerSearch, ADamagedLengthFindsOnlyWhatTheScreenShows) {
  playerfile::PlayerRecord record;
  record.Bytes.fill('x');
  record.SetFirstName(std::string(30, 'a'));
  record.SetLastName("Stone");
  record.Bytes[0] = 200;
  EXPECT_TRUE(MinerSearch(std::string(30, 'a') + " Stone").Finds(record));
  EXPECT_FALSE(MinerSearch(std::string(30, 'a') + "\005").Finds(record));
}

// Every capital the code page has in both cases folds to its small letter
// and back nowhere else; the rest fold to themselves, but the blank bytes.
TEST(FoldedForSearch, PairsOnlyTheLettersTheCodePageHasInBothCases) {
  int folded = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (FoldedForSearch(b) != b) ++folded;
  }
  // A-Z, the eight accented capitals, Sigma and Phi; and bytes 0 and 255.
  EXPECT_EQ(folded, 26 + 8 + 2 + 2);
  EXPECT_EQ(FoldedForSearch(0xE8), 0xED);  // Phi
  EXPECT_EQ(FoldedForSearch(0xE2), 0xE2);  // Gamma: no small gamma in the code page
  EXPECT_EQ(FoldedForSearch(0x00), ' ');
}

}  // namespace
}  // namespace miners
