// The real editor on a terminal in the character set its locale says. The
// terminal here is one of one byte a character (UTF-8 off), which acts on
// the 8-bit control codes 0x80-0x9F: in the C locale (ASCII) and in an
// ISO-8859-1 locale, named by its set or known by its data alone, the
// editor sends it none of them. The code page's letters the set has go out
// as its own (é in Latin-1), the rest as stand-ins (the double line as '='),
// and a Latin-1 é typed for the date stores the code page's é, 130. A UTF-8
// locale the system does not have still draws in UTF-8.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "editor/reliability/sent_bytes.h"
#include "editor_session.h"
#include "support/test_locale.h"

namespace editor::testing {
namespace {

using console::Codeset;
using testsupport::TerminalCharacters;

struct CharacterSetCase {
  const char* Name;
  const char* Locale;  // LC_ALL
  bool MadeLocale;     // the ISO-8859-1 locale made for the tests, by LOCPATH
  TerminalCharacters Terminal;
  Codeset Shown;            // the set the editor must draw in
  std::string TypedEAcute;  // é as the terminal sends it
  bool Stored;              // whether that é is stored, as 130
  friend void PrintTo(const CharacterSetCase& c, std::ostream* os) { *os << c.Name; }
};

// What a terminal in `set` shows for the bytes these tests put on the
// screen: the glyph where the set has it, else its stand-in.
std::string GlyphIn(Codeset set, std::uint8_t c) {
  switch (c) {
    case 130:  // é, which Latin-1 has too
      return set == Codeset::Ascii ? "?" : Glyph(c);
    case 205:  // the double horizontal line
      return set == Codeset::Utf8 ? Glyph(c) : "=";
    default:
      return Glyph(c);
  }
}

class CharacterSetTest : public EditorSession,
                         public ::testing::WithParamInterface<CharacterSetCase> {};

TEST_P(CharacterSetTest, ScreensAndATypedLetterInTheLocalesSet) {
  const CharacterSetCase& c = GetParam();
  Miner miner = SampleMiner(0);
  miner.FirstName = "Andr\x82";  // é
  const Bytes before = RecordImage(miner);
  WriteFile(before);

  testsupport::LaunchOptions options = EditorLaunch({});
  options.Locale = c.Locale;
  options.Characters = c.Terminal;
  if (c.MadeLocale) {
    std::string whyNot;
    const testsupport::Latin1Locale* locale = testsupport::Latin1Locale::Get(whyNot);
    if (locale == nullptr) GTEST_SKIP() << "no ISO-8859-1 locale: " << whyNot;
    for (const auto& variable : locale->Environment(c.Locale)) {
      options.Environment.push_back(variable);
    }
  }
  testsupport::PtySession& session = Launch(options);

  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(session.WaitSettled(300ms));
  const GlyphOf glyph = [&](std::uint8_t byte) { return GlyphIn(c.Shown, byte); };
  EXPECT_TRUE(ScreenShows(session, StartScreenTexts(), glyph));
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.WaitSettled(200ms));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(0, miner), glyph));

  ASSERT_TRUE(session.Send("8\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Date Last Played(MM/DD/19YY): ", 19));
  ASSERT_TRUE(session.Send("01/0" + c.TypedEAcute + "/93\r"));
  const std::string date = c.Stored ? "01/0\x82/93" : "01/0/93";
  std::string shown;
  for (const char ch : date) shown += glyph(static_cast<std::uint8_t>(ch));
  ASSERT_TRUE(session.WaitForText("  8.)  Date Last Played: " + shown + " ", 13));
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  const reliability::SentBytes sent = reliability::CheckSentBytes(session.Received(), c.Shown);
  EXPECT_TRUE(sent.Valid) << sent.Fault << " at byte " << sent.At << " of what was sent";
  // The old date's last characters stay behind the shorter one.
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::LastPlayed, ShortStringBytes(date)));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CharacterSetTest,
    ::testing::Values(CharacterSetCase{"CLocale", "C", false, TerminalCharacters::Latin1,
                                       Codeset::Ascii, "\xE9", false},
                      CharacterSetCase{"Latin1ByItsName", "fr_FR.ISO-8859-1", true,
                                       TerminalCharacters::Latin1, Codeset::Latin1, "\xE9", true},
                      CharacterSetCase{"Latin1ByItsData", "fr_FR", true, TerminalCharacters::Latin1,
                                       Codeset::Latin1, "\xE9", true},
                      CharacterSetCase{"Utf8NotInstalled", "xx_YY.UTF-8", false,
                                       TerminalCharacters::Utf8, Codeset::Utf8, "\xC3\xA9", true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace editor::testing
