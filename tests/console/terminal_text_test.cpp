#include "console/terminal_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/cp437.h"

namespace console {
namespace {

std::string Shown(std::string_view text, Codeset codeset) {
  std::string out;
  AppendTerminalText(out, text, codeset);
  return out;
}

// The bytes a terminal of the set acts on as control codes, or cannot show.
bool ForeignTo(Codeset codeset, unsigned char byte) {
  if (codeset == Codeset::Ascii) return byte >= 0x80;
  return byte >= 0x80 && byte <= 0x9F;
}

TEST(TerminalText, TextInTheTerminalsSet) {
  // UTF-8 glyphs holding the bytes of CSI, OSC and ST; those control codes
  // as code points; the euro sign in UTF-8 and in Latin-9.
  const std::string csiGlyph = "\xE2\x95\x9B";
  const std::string oscGlyph = "\xE2\x95\x9D";
  const std::string stGlyph = "\xE2\x95\x9C";
  const std::string c1Csi = "\xC2\x9B";
  const std::string c1Osc = "\xC2\x9D";
  const std::string euro = "\xE2\x82\xAC";
  const std::string latin9Euro = "\xA4";
  const struct {
    const char* Name;
    Codeset Set;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"ASCII with tabs and line ends as it is", Codeset::Ascii, "player\tgold\n0\t-5\r\n",
       "player\tgold\n0\t-5\r\n"},
      {"UTF-8 keeps every character", Codeset::Utf8, "Bj\xC3\xB6rn \xE2\x95\x9B \xE6\xBC\xA2",
       "Bj\xC3\xB6rn \xE2\x95\x9B \xE6\xBC\xA2"},
      {"UTF-8 C1 control is none", Codeset::Utf8, "a" + c1Csi + "2J", "a?2J"},
      {"UTF-8 stray bytes are none", Codeset::Utf8, "a\xFF\x9B" + std::string("b\xE2\x95"),
       "a??b??"},
      {"Latin-1 letters as its own bytes", Codeset::Latin1, "\xC3\xA9\xC3\xBC\xC2\xA3\xC2\xBD",
       "\xE9\xFC\xA3\xBD"},
      {"Latin-1 letter the code page lacks", Codeset::Latin1, "\xC3\x83", "\xC3"},
      {"Latin-1 box glyph holding CSI", Codeset::Latin1, csiGlyph + "2J", "+2J"},
      {"Latin-1 box glyphs holding OSC and ST", Codeset::Latin1, oscGlyph + "0;PWNED" + stGlyph,
       "+0;PWNED+"},
      {"Latin-1 lines and shades", Codeset::Latin1,
       "\xE2\x95\x90\xE2\x94\x80\xE2\x95\x91\xE2\x96\x91", "=-|#"},
      {"Latin-1 C1 control", Codeset::Latin1, c1Osc + "0;x", "?0;x"},
      {"Latin-1 character neither has", Codeset::Latin1, "\xE2\x82\xAC\xF0\x9F\x98\x80", "??"},
      {"Latin-1 ellipsis as dots", Codeset::Latin1, "'12345\xE2\x80\xA6'", "'12345...'"},
      {"UTF-8 ellipsis as it is", Codeset::Utf8, "\xE2\x80\xA6", "\xE2\x80\xA6"},
      {"Latin-9 euro", Codeset::Latin9, euro + "5", latin9Euro + "5"},
      {"Latin-9 lacks one half", Codeset::Latin9, "\xC2\xBD", "?"},
      {"ASCII letters as stand-ins", Codeset::Ascii, "Ren\xC3\xA9 " + csiGlyph + "2J", "Ren? +2J"},
      {"ASCII invalid bytes", Codeset::Ascii, "\xC0\xAF\xED\xA0\x80", "?????"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.Text, c.Set), c.Expected) << c.Name;
}

// Every glyph of the code page, as the listing writes it in UTF-8, reaches
// a terminal as the very character the editor draws for its byte there.
TEST(TerminalText, GlyphsAsTheEditorDrawsThem) {
  for (const Codeset codeset : {Codeset::Utf8, Codeset::Latin1, Codeset::Latin9, Codeset::Ascii}) {
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(Shown(cp437::Glyph(byte), codeset), cp437::Glyphs(codeset)[byte].View())
          << "set " << int(codeset) << " byte " << b;
    }
  }
}

// Every lead byte with every continuation behind it (so every character
// of up to three bytes, the four-byte ones of the planes' edges, and every
// overlong form, surrogate and stray byte among them): none reaches a
// terminal of one byte a character (or of ASCII) as a byte it takes for a
// control code.
TEST(TerminalText, NoCharacterBecomesAControlCodeOfTheSet) {
  std::string all;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int first = 0x80; first <= 0xBF; ++first) {
      const std::string two = {static_cast<char>(lead), static_cast<char>(first)};
      if (lead < 0xE0) {
        all += two;
        continue;
      }
      for (int second = 0x80; second <= 0xBF; ++second) {
        if (lead >= 0xF0 && second != 0x80 && second != 0xBF) continue;
        const std::string three = two + static_cast<char>(second);
        if (lead < 0xF0) {
          all += three;
          continue;
        }
        for (int third = 0x80; third <= 0xBF; ++third) all += three + static_cast<char>(third);
      }
    }
  }
  for (const Codeset codeset : {Codeset::Latin1, Codeset::Latin9, Codeset::Ascii}) {
    const std::string shown = Shown(all, codeset);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      ASSERT_FALSE(ForeignTo(codeset, static_cast<unsigned char>(shown[i])))
          << "set " << int(codeset) << ": byte " << int(static_cast<unsigned char>(shown[i]))
          << " at " << i;
    }
  }
}

TEST(TerminalText, OnlyATerminalHasASet) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(TerminalCodeset(fds[1]), std::nullopt);
  ::close(fds[0]);
  ::close(fds[1]);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_EQ(TerminalCodeset(slave), LocaleCodeset());
  ::close(slave);
  ::close(master);
}

TEST(ScreenCharacters, UTF8AsTheCodePagesBytes) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"ASCII", "PLAYER.DAT", "PLAYER.DAT"},
      {"letters and lines", "\xC3\xA9\xE2\x95\x90\xE2\x98\xBA", "\x82\xCD\x01"},
      {"stand-ins for what it lacks", "\xE2\x82\xAC\xE2\x95\xAD\xE2\x80\xA6", "?+..."},
      {"control characters are no glyphs", "a\x1b\nb", "a??b"},
      {"bytes that are no UTF-8", "\xFF\xC3", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenCharacters(c.Text), c.Expected) << c.Name;
}

}  // namespace
}  // namespace console
