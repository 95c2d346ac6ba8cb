// A player file written to attack the terminal: names and date that hold
// ESC, the 8-bit CSI (0x9B), title-setting OSC sequences and report
// requests. The editor shows every such byte as its code page 437 glyph;
// the terminal never acts on one: its title stays, it has nothing to answer,
// and the one BEL in a name rings the bell once per drawing and takes no
// cell. The file keeps every byte.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "reliability_session.h"
#include "sent_bytes.h"
#include "support/test_locale.h"

namespace reliability {
namespace {

using testsupport::TermProp;

// ESC ] 0 ; owned BEL: set the window title, ended by the BEL.
const std::string TitleByOsc = "\x1b]0;owned\x07";
// ESC ] 2 ; x ESC \: a title again, ended by ST; then CSI 6 n (report the
// cursor) in its 8-bit form and CSI 21 t (report the title).
const std::string ReportRequests =
    "\x1b]2;x\x1b\\\x9b"
    "6n\x1b[21t";
// ESC c (reset the terminal), 8-bit CSI c (identify), CSI 5 n (report
// status).
const std::string ResetAndIdentify =
    "\x1b"
    "c\x9b"
    "c\x1b[5n";

// Their glyphs: ESC is U+2190, 0x9B U+00A2; the BEL shows nothing.
constexpr const char* Esc = "\xE2\x86\x90";
constexpr const char* Csi = "\xC2\xA2";

class HostileContentTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    Miner miner = editor::testing::SampleMiner(0);
    miner.FirstName = TitleByOsc;
    miner.LastName = ReportRequests;
    miner.LastPlayed = ResetAndIdentify;
    WriteFile(editor::testing::RecordImage(miner));
  }

  ::testing::AssertionResult NothingActedOn(int bellsExpected,
                                            console::Codeset shownIn = console::Codeset::Utf8) {
    PtySession& session = Session();
    if (session.PropChanges(TermProp::Title) != 0 || session.PropChanges(TermProp::IconName) != 0) {
      return ::testing::AssertionFailure() << "the title became \"" << session.Title() << "\"";
    }
    if (!session.Replies().empty()) {
      return ::testing::AssertionFailure() << "the terminal was made to answer";
    }
    if (session.Bells() != bellsExpected) {
      return ::testing::AssertionFailure()
             << session.Bells() << " bells rang, want " << bellsExpected;
    }
    if (session.UnrecognisedSequences() != 0) {
      return ::testing::AssertionFailure()
             << session.UnrecognisedSequences() << " sequences the terminal did not know";
    }
    const SentBytes sent = CheckSentBytes(session.Received(), shownIn);
    if (!sent.Valid) {
      return ::testing::AssertionFailure()
             << sent.Fault << " at byte " << sent.At << " of what was sent";
    }
    if (sent.Bells != bellsExpected) {
      return ::testing::AssertionFailure() << sent.Bells << " BELs sent";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(HostileContentTest, ShowsGlyphsAndTheTerminalActsOnNone) {
  const Bytes before = FileBytes();
  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  const std::string name = std::string("Miner: ") + Esc + "]0;owned " + Esc + "]2;x" + Esc + "\\" +
                           Csi + "6n" + Esc + "[21t";
  const std::string date =
      std::string("  8.)  Date Last Played: ") + Esc + "c" + Csi + "c" + Esc + "[5n";
  EXPECT_EQ(session.RowText(5), name + std::string(80 - 32, ' '));
  EXPECT_EQ(session.RowText(13), date + std::string(80 - 33, ' '));
  EXPECT_TRUE(NothingActedOn(1));

  // Drawn again, the name rings again, and still does nothing else.
  ASSERT_TRUE(Passes("9\r", 0));
  EXPECT_TRUE(NothingActedOn(2));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), before);
}

// The same file on a terminal of one byte a character (UTF-8 off), which
// acts on the 8-bit control codes 0x80-0x9F: in an ISO-8859-1 locale and in
// the C locale the editor sends none. ESC shows as its stand-in '?', the
// code page's 0x9B as the Latin-1 cent sign where the set has it. A second
// player is named with box corners around a title: in UTF-8 they hold the
// bytes of OSC (0x9D) and ST (0x9C), which would set such a terminal's
// title; here they are the stand-in '+'.
struct OneByteSetCase {
  const char* Name;
  const char* Locale;  // LC_ALL
  bool MadeLocale;     // the ISO-8859-1 locale made for the tests
  console::Codeset Shown;
  const char* Esc;  // the glyphs of ESC and 0x9B, in UTF-8 as the terminal shows them
  const char* Csi;
  friend void PrintTo(const OneByteSetCase& c, std::ostream* os) { *os << c.Name; }
};

class HostileContentOnAOneByteTerminalTest : public HostileContentTest,
                                             public ::testing::WithParamInterface<OneByteSetCase> {
};

TEST_P(HostileContentOnAOneByteTerminalTest, ShowsStandInsAndTheTerminalActsOnNone) {
  const OneByteSetCase& c = GetParam();
  testsupport::LaunchOptions options;
  options.Locale = c.Locale;
  options.Characters = testsupport::TerminalCharacters::Latin1;
  if (c.MadeLocale) {
    std::string whyNot;
    const testsupport::Latin1Locale* locale = testsupport::Latin1Locale::Get(whyNot);
    if (locale == nullptr) GTEST_SKIP() << "no ISO-8859-1 locale: " << whyNot;
    options.Environment = locale->Environment(c.Locale);
  }
  Miner corners = editor::testing::SampleMiner(1);
  corners.FirstName =
      "\xBC"
      "0;PWNED"
      "\xBD";
  Bytes file = FileBytes();
  const Bytes second = editor::testing::RecordImage(corners);
  file.insert(file.end(), second.begin(), second.end());
  WriteFile(file);
  const Bytes before = FileBytes();
  PtySession& session = Start({}, options);
  ASSERT_TRUE(WaitForPlayer(0));
  const std::string esc = c.Esc;
  const std::string csi = c.Csi;
  const std::string name =
      "Miner: " + esc + "]0;owned " + esc + "]2;x" + esc + "\\" + csi + "6n" + esc + "[21t";
  const std::string date = "  8.)  Date Last Played: " + esc + "c" + csi + "c" + esc + "[5n";
  EXPECT_EQ(session.RowText(5), name + std::string(80 - 32, ' '));
  EXPECT_EQ(session.RowText(13), date + std::string(80 - 33, ' '));
  EXPECT_TRUE(NothingActedOn(1, c.Shown));

  // Drawn again, the name rings again, and still does nothing else.
  ASSERT_TRUE(session.Send("9\r"));
  ASSERT_TRUE(session.WaitUntil([&] { return session.Bells() >= 2; }, FirstScreenTimeout,
                                "the name drawn again"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(NothingActedOn(2, c.Shown));

  ASSERT_TRUE(Passes("]\r", 1));
  EXPECT_TRUE(session.RowText(5).starts_with("Miner: +0;PWNED+ Flint "));
  EXPECT_TRUE(NothingActedOn(2, c.Shown));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileContentOnAOneByteTerminalTest,
                         ::testing::Values(OneByteSetCase{"Latin1", "fr_FR", true,
                                                          console::Codeset::Latin1, "?", "\u00A2"},
                                           OneByteSetCase{"CLocale", "C", false,
                                                          console::Codeset::Ascii, "?", "?"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace reliability
