// Bytes of a command line, a table or the player file in a message: a line
// stays one line, and nothing reaches the terminal as a control character.

#include "cli/messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/accents.h"

namespace cli {
namespace {

// Each row pairs raw input with the exact text expected, first for Printable alone, then for
// Quoted alone. The later tests join the two steps: Quoted shortens a value and leaves its control
// bytes raw, then ErrorLine escapes the whole line, so the limit counts characters of the value
// and not of its longer escaped form.
struct PrintableCase {
  const char* Name;
  std::string Bytes;
  std::string Shown;
  // GoogleTest finds this through the argument's type and prints the row's name; without it a
  // failure would show the struct as a dump of its bytes.
  friend void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.Name; }
};

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, EscapesWhatWouldAct) {
  EXPECT_EQ(Printable(GetParam().Bytes), GetParam().Shown);
}

// An escaped byte without a short form becomes three octal digits: 0x9B is 2*64 + 3*8 + 3, so
// \233, and the fixed width keeps it apart from the "31m" after it. That input is split in two
// literals because \x9B would otherwise take in the 3 and the 1. U+009B is valid UTF-8 and is
// escaped all the same.
INSTANTIATE_TEST_SUITE_P(
    Bytes, PrintableTest,
    ::testing::Values(PrintableCase{"Plain", "gold=12", "gold=12"},
                      PrintableCase{"LineEndTabAndCarriageReturn", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
                      PrintableCase{"Escape", "\x1b[2J", "\\033[2J"},
                      PrintableCase{"BellAndNul", std::string("\a\0", 2), "\\007\\000"},
                      PrintableCase{"Delete", "\x7f", "\\177"},
                      PrintableCase{"Backslash", "a\\n", "a\\\\n"},
                      PrintableCase{"Utf8Letters", "Ren\xC3\xA9 \xE2\x95\x90",
                                    "Ren\xC3\xA9 \xE2\x95\x90"},
                      PrintableCase{"C1ControlInUtf8",
                                    "\xC2\x9B"
                                    "31m",
                                    "\\302\\23331m"},
                      PrintableCase{"NotUtf8", "Ren\x82!", "Ren\\202!"},
                      PrintableCase{"CutShortUtf8", "\xE2\x95", "\\342\\225"},
                      PrintableCase{"OverlongUtf8", "\xC0\xAF", "\\300\\257"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct QuotedCase {
  const char* Name;
  std::string Value;
  std::string Quoted;
  friend void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.Name; }
};

class QuotedTest : public ::testing::TestWithParam<QuotedCase> {};

// A value in a message is cut after 40 characters, at a character's edge,
// with "…" where it was cut; bytes that are no UTF-8 count one each.
TEST_P(QuotedTest, CutsALongValue) { EXPECT_EQ(Quoted(GetParam().Value), GetParam().Quoted); }

// Three bytes but one character, added after the 40 that are kept.
const std::string Ellipsis = "\xE2\x80\xA6";
using testing::Accents;

// Forty characters pass whole and the forty-first causes the cut. In the last row 39 stray bytes
// and one three-byte glyph make 40 characters in 42 bytes, so the glyph stays whole and only the z
// goes.
INSTANTIATE_TEST_SUITE_P(
    Values, QuotedTest,
    ::testing::Values(
        QuotedCase{"Empty", "", "''"}, QuotedCase{"Short", "12x", "'12x'"},
        QuotedCase{"FortyCharacters", std::string(40, 'a'), "'" + std::string(40, 'a') + "'"},
        QuotedCase{"FortyOneCharacters", std::string(41, 'a'),
                   "'" + std::string(40, 'a') + Ellipsis + "'"},
        QuotedCase{"FiftyMegabytes", std::string(50'000'000, '7'),
                   "'" + std::string(40, '7') + Ellipsis + "'"},
        QuotedCase{"CutAtACharactersEdge", Accents(41), "'" + Accents(40) + Ellipsis + "'"},
        QuotedCase{"ControlCharactersCountOne", std::string(41, '\x1b'),
                   "'" + std::string(40, '\x1b') + Ellipsis + "'"},
        QuotedCase{"StrayBytesCountOne", std::string(39, '\x82') + "\xE2\x95\x90z",
                   "'" + std::string(39, '\x82') + "\xE2\x95\x90" + Ellipsis + "'"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Cut, then made printable: an escape cut short is never half shown.
TEST(ErrorLine, ShowsACutValueEscaped) {
  EXPECT_EQ(
      ErrorLine("gold: " + Quoted(std::string(45, '\x1b')) + " is not a number"),
      "playeredit: gold: '" +
          [] {
            // Forty of the 45 bytes survive the cut and each grows to four characters, 160 in all.
            std::string escaped;
            for (int i = 0; i < 40; ++i) escaped += "\\033";
            return escaped;
          }() +
          Ellipsis + "' is not a number\n");
}

TEST(ErrorLine, IsOneLineNamingTheProgram) {
  EXPECT_EQ(ErrorLine("t.tsv:3: gold: '1\n2' is not a number"),
            "playeredit: t.tsv:3: gold: '1\\n2' is not a number\n");
}

// The argument is a count and numbering starts at 0, so 1000 gives 999; a count of zero has no
// last player and gets its own wording.
TEST(PlayersHeld, NamesTheLastPlayer) {
  EXPECT_EQ(PlayersHeld(1000), "the file holds players 0 to 999");
  EXPECT_EQ(PlayersHeld(1), "the file holds players 0 to 0");
  EXPECT_EQ(PlayersHeld(0), "the file holds no players");
}

}  // namespace
}  // namespace cli
