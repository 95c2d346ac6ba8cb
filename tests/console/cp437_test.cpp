#include "console/cp437.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

// Decodes one UTF-8 character; -1 when the bytes are not exactly one.
long DecodeOne(std::string_view s) {
  if (s.empty()) return -1;
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || s.size() != length) return -1;
  long cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

struct GlyphCase {
  std::uint8_t Byte;
  const char* Utf8;
};

TEST(Cp437, GlyphsOfKnownBytes) {
  const GlyphCase cases[] = {
      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x03, "\u2665"}, {0x07, "\u2022"}, {0x08, "\u25D8"},
      {0x0A, "\u25D9"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x41, "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x82, "\u00E9"}, {0x9B, "\u00A2"},
      {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
      {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE0, "\u03B1"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"},
      {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(cp437::Glyph(c.Byte), c.Utf8) << "byte " << int(c.Byte);
  }
  // The editor's separator is byte 205, the double horizontal line.
  EXPECT_EQ(cp437::Glyph(205), "\xE2\x95\x90");
}

TEST(Cp437, NulAndFFAreDrawnBlankButKeepTheirCodePoints) {
  EXPECT_EQ(cp437::Glyph(0x00), " ");
  EXPECT_EQ(cp437::Glyph(0xFF), " ");
  EXPECT_EQ(cp437::CodePoint(0x00), U'\u0000');
  EXPECT_EQ(cp437::CodePoint(0xFF), U'\u00A0');
  for (int b = 0; b < 256; ++b) {
    const bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
    EXPECT_EQ(cp437::IsBlank(static_cast<std::uint8_t>(b)), blank) << b;
  }
}

// Whatever a cell holds, the terminal must receive a printable character:
// no C0 control, no DEL, no C1 control (0x9B would start a CSI).
TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const long cp = DecodeOne(cp437::Glyph(byte));
    ASSERT_GE(cp, 0) << "byte " << b << " is not one UTF-8 character";
    EXPECT_GE(cp, 0x20) << b;
    EXPECT_NE(cp, 0x7F) << b;
    EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << b;
    if (!cp437::IsBlank(byte)) {
      EXPECT_EQ(cp, static_cast<long>(cp437::CodePoint(byte))) << b;
    }
  }
}

TEST(Cp437, CodePointsMapBackToTheirByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437::FromCodePoint(cp437::CodePoint(byte)), byte) << b;
  }
  EXPECT_EQ(cp437::FromCodePoint(U'\u00E9'), 130);  // é
  EXPECT_EQ(cp437::FromCodePoint(U'\u00F1'), 164);  // ñ
  EXPECT_EQ(cp437::FromCodePoint(U'\u2550'), 205);
  EXPECT_EQ(cp437::FromCodePoint(U'a'), 'a');
}

TEST(Cp437, CodePointsOutsideTheCodePageHaveNoByte) {
  for (char32_t cp : {U'\u20AC', U'\u00E3', U'\u0100', U'\u4E2D', U'\U0001F600', U'\u2651'}) {
    EXPECT_FALSE(cp437::FromCodePoint(cp).has_value()) << static_cast<long>(cp);
  }
}

// The code page in each set a terminal may be in, all 256 bytes as the
// terminal shows them, 16 to a row: where the set has the glyph, the glyph
// (UTF-8 has all of them, Latin-1 é ü ½ £ ß µ ± ¶ § and more, Latin-9 all of
// those but ½ and ¼); where it has not, its stand-in (box lines - = | +,
// shades and blocks #, the rest ?). 0x00 and 0xFF are blank everywhere.
struct CodesetChart {
  const char* Name;
  Codeset Set;
  const char* Rows[16];  // in UTF-8, as the emulator would show each byte
  friend void PrintTo(const CodesetChart& chart, std::ostream* os) { *os << chart.Name; }
};

const CodesetChart kCharts[] = {
    {"Utf8",
     Codeset::Utf8,
     {" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
      "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~⌂",
      "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ "}},
    {"Latin1",
     Codeset::Latin1,
     {" ???????????????", "????¶§??????????", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
      "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~?",
      "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥??", "áíóúñÑªº¿?¬½¼¡«»", "###|++++++|+++++",
      "++++-++++++++=++", "+++++++++++#####", "?ß????µ?????????", "?±????÷?°?·??²? "}},
    {"Latin9",
     Codeset::Latin9,
     {" ???????????????", "????¶§??????????", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
      "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~?",
      "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥??", "áíóúñÑªº¿?¬??¡«»", "###|++++++|+++++",
      "++++-++++++++=++", "+++++++++++#####", "?ß????µ?????????", "?±????÷?°?·??²? "}},
    {"Ascii",
     Codeset::Ascii,
     {" ???????????????", "????????????????", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
      "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~?",
      "????????????????", "????????????????", "????????????????", "###|++++++|+++++",
      "++++-++++++++=++", "+++++++++++#####", "????????????????", "??????????????? "}},
};

// The characters of a chart row, one string each (UTF-8).
std::vector<std::string> Characters(std::string_view row) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < row.size();) {
    const auto lead = static_cast<unsigned char>(row[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    out.emplace_back(row.substr(i, length));
    i += length;
  }
  return out;
}

// The bytes a terminal in `set` is sent for a chart character: itself in
// UTF-8; in a one-byte set its code point as the byte (the chart's Latin-9
// characters are all where Latin-1 has them).
std::string InTheSet(const std::string& utf8, Codeset set) {
  if (set == Codeset::Utf8) return utf8;
  const long cp = DecodeOne(utf8);
  return cp >= 0 && cp <= 0xFF ? std::string(1, static_cast<char>(cp)) : "(not in the set)";
}

class GlyphsPerCodeset : public ::testing::TestWithParam<CodesetChart> {};

TEST_P(GlyphsPerCodeset, EveryByteAsTheChartShowsIt) {
  const CodesetChart& chart = GetParam();
  const cp437::GlyphTable& glyphs = cp437::Glyphs(chart.Set);
  for (int row = 0; row < 16; ++row) {
    const std::vector<std::string> characters = Characters(chart.Rows[row]);
    ASSERT_EQ(characters.size(), 16u) << "chart row " << row;
    for (int column = 0; column < 16; ++column) {
      const int b = row * 16 + column;
      EXPECT_EQ(glyphs[static_cast<std::size_t>(b)].View(),
                InTheSet(characters[static_cast<std::size_t>(column)], chart.Set))
          << "byte 0x" << std::hex << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, GlyphsPerCodeset, ::testing::ValuesIn(kCharts),
                         [](const auto& info) { return std::string(info.param.Name); });

// Whatever a cell holds, a terminal in a one-byte set gets one byte that
// is a printable character there: never a control code, never one of the
// 8-bit control codes 0x80-0x9F; ASCII gets nothing from 0x80.
TEST(Cp437, OneByteSetsGetOnePrintableByteForEveryGlyph) {
  for (const Codeset set : {Codeset::Latin1, Codeset::Latin9, Codeset::Ascii}) {
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = cp437::Glyphs(set)[static_cast<std::size_t>(b)].View();
      ASSERT_EQ(glyph.size(), 1u) << "set " << int(set) << " byte " << b;
      const auto sent = static_cast<unsigned char>(glyph[0]);
      EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && !(sent >= 0x80 && sent <= 0x9F))
          << "set " << int(set) << " byte " << b;
      if (set == Codeset::Ascii) {
        EXPECT_LT(sent, 0x80) << b;
      }
    }
  }
}

TEST(Cp437, TheUtf8TableIsTheGlyphOfEachByte) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437::Glyphs(Codeset::Utf8)[byte].View(), cp437::Glyph(byte)) << b;
  }
}

TEST(Cp437, StandInsOfTheBoxLinesBlocksAndTheRest) {
  EXPECT_EQ(cp437::StandIn(U'\u2500'), '-');
  EXPECT_EQ(cp437::StandIn(U'\u2550'), '=');
  EXPECT_EQ(cp437::StandIn(U'\u2502'), '|');
  EXPECT_EQ(cp437::StandIn(U'\u2551'), '|');
  EXPECT_EQ(cp437::StandIn(U'\u256C'), '+');
  EXPECT_EQ(cp437::StandIn(U'\u250C'), '+');
  EXPECT_EQ(cp437::StandIn(U'\u2591'), '#');
  EXPECT_EQ(cp437::StandIn(U'\u2588'), '#');
  EXPECT_EQ(cp437::StandIn(U'\u25A0'), '?');
  EXPECT_EQ(cp437::StandIn(U'\u263A'), '?');
  EXPECT_EQ(cp437::StandIn(U'\u03B1'), '?');
}

}  // namespace
}  // namespace console
