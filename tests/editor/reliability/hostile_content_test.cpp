// A player file written to attack the terminal: names and date that hold
// ESC, the 8-bit CSI (0x9B), title-setting OSC sequences and report
// requests. The editor shows every such byte as its code page 437 glyph;
// the terminal never acts on one: its title stays, it has nothing to answer,
// and the one BEL in a name rings the bell once per drawing and takes no
// cell. The file keeps every byte.

#include <gtest/gtest.h>

#include <string>

#include "reliability_session.h"
#include "sent_bytes.h"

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

  ::testing::AssertionResult NothingActedOn(int bellsExpected) {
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
    const SentBytes sent = CheckSentBytes(session.Received());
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

}  // namespace
}  // namespace reliability
