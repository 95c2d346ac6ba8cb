/*
 * Compares what the terminal shows with the console's own model of the screen, which the driver
 * records at each model command of its script. Fixed scripts are compared once, after the run has
 * ended; the random sequence and some other tests compare while it runs. For that, a skipline
 * after model holds the driver in place, so the picture stands still until the test sends a CR.
 * Records and screen output reach the test separately, so it waits for the record first and then
 * for the screen to agree with it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "driver_session.h"

namespace consoletest {
namespace {

using namespace std::chrono_literals;
using testsupport::TermProp;

// Checks what no output of the console may ever do: answerable queries,
// title or mode changes, sequences the terminal does not know, control
// characters other than ESC, CR, LF, BS and BEL.
void ExpectOnlyScreenOutput(PtySession& session) {
  EXPECT_EQ(session.UnrecognisedSequences(), 0);
  EXPECT_EQ(session.Replies(), "");
  for (TermProp prop : {TermProp::Title, TermProp::IconName, TermProp::AltScreen, TermProp::Mouse,
                        TermProp::Reverse}) {
    EXPECT_EQ(session.PropChanges(prop), 0) << "property " << static_cast<int>(prop);
  }
  for (std::size_t i = 0; i < session.Received().size(); ++i) {
    const auto b = static_cast<unsigned char>(session.Received()[i]);
    const bool allowed = b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b' || b == 7;
    // Bytes from 0x80 up belong to UTF-8 text and pass. DEL is above 0x20 and passes the first
    // test too, so it is refused by itself.
    if (!allowed || b == 0x7F) {
      ADD_FAILURE() << "control byte 0x" << std::hex << int{b} << " sent at offset " << std::dec
                    << i;
      return;
    }
  }
}

std::string AllBytes() {
  std::string script = "clear\n";
  for (int b = 0; b < 256; ++b) script += "char " + std::to_string(b) + "\n";
  return script;
}

std::string AllColours() {
  std::string script;
  for (int background = 0; background < 8; ++background) {
    script += "move 1 " + std::to_string(background + 1) + "\n";
    for (int foreground = 0; foreground < 16; ++foreground) {
      // The background is in bits 4 to 6, the foreground in bits 0 to 3 and blink in bit 7: yellow
      // 14 on blue 1 is 30, and blinking 158. Each pair takes three columns, X, a blank and B, so
      // the 16 foregrounds fill 48 of a row's 80.
      const int attribute = background << 4 | foreground;
      script += "attr " + std::to_string(attribute) + "\ntext X \n";
      script += "attr " + std::to_string(attribute | 0x80) + "\ntext B\n";
    }
  }
  // Colours of 16 and up blink, over the background kept.
  script += "attr 23\ncolor 30\ntext blinking yellow on blue\n";
  return script;
}

struct RenderCase {
  const char* Name;
  std::string Script;
  int Bells;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.Name; }

class FinalScreen : public ::testing::TestWithParam<RenderCase> {};

// After the normal end the terminal shows the model as it was last drawn.
TEST_P(FinalScreen, ShowsTheModel) {
  // The model command is joined directly to the script, so each case's script has to end with a
  // line end of its own.
  DriverRun run(GetParam().Script + "model\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.Status(), (testsupport::ExitStatus{true, 0, 0}));
  const std::vector<Model> models = run.Models();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(ScreenShows(session, models[0]));
  EXPECT_EQ(session.Bells(), GetParam().Bells);
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_EQ(session.StandardErrorText(), "");
  ExpectOnlyScreenOutput(session);
}

// From column 75 the digits 0 to 5 fill the row up to column 80, and 6789 go to the next row.
// Eighty characters on row 25 wrap at once and scroll, so the top line is gone before next is
// written. Eleven blanks from column 70 end exactly at column 80. The three bells of the last case
// are two in the text and one from char 7.
INSTANTIATE_TEST_SUITE_P(
    Console, FinalScreen,
    ::testing::Values(
        RenderCase{"EveryByteAsItsGlyph", AllBytes(), 1},
        RenderCase{"EveryColourPairAndBlink", AllColours(), 0},
        RenderCase{"TheEightiethCharacterWrapsAtOnce", "move 75 3\ntext 0123456789\n", 0},
        RenderCase{"AFullBottomRowScrolls",
                   "text top\nmove 1 25\ntext " + std::string(80, 'b') + "\ntext next\n", 0},
        RenderCase{"EndLineOnTheBottomRowScrolls",
                   "text top\nmove 1 24\ntext above\nendline\ntext last\nendline\nendline\n", 0},
        RenderCase{"OnlyFourControlCharactersAct",
                   "text abc" + ScriptText("\rX\nY\bZ\a") + "\nendline\ntext " +
                       ScriptText("\t\v\f\x1b\x7f\x01\x1f") + "|\n",
                   1},
        RenderCase{"ClearedInAColour",
                   "attr 30\nclear\ntext hello\nmove 10 10\ntext x\nattr 7\ntext y\n", 0},
        RenderCase{
            "ColouredBlanksInAGreyScreen",
            "attr 112\ntext    \nattr 64\nmove 70 20\ntext " + std::string(11, ' ') + "\nattr 7\n",
            0},
        RenderCase{"MovesOutsideTheScreenDoNothing",
                   "move 5 5\nmove 0 5\nmove 81 1\nmove 1 26\nmove 0 0\ntext here\n", 0},
        RenderCase{"Numbers", "number -2147483648\ntext  \nnumber 0\ntext  \nnumber 2147483647\n",
                   0},
        RenderCase{"TheLastCellOfTheScreen", "move 80 25\ntext Z\ntext after\n", 0},
        RenderCase{"BellsSoundOncePerBel", "text " + ScriptText("\a\a") + "\nchar 7\n", 3}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return info.param.Name; });

// The line the random sequence writes: mostly printable characters, now and
// then any byte at all.
std::string RandomText(std::mt19937& rng, int length) {
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(percent(rng) < 80 ? printable(rng) : any(rng));
  }
  return text;
}

// The fixed default makes each run draw the same sequence; the environment variable chooses
// another or repeats a failed one. A value that does not start with a number is read as 0.
unsigned Seed() {
  if (const char* seed = std::getenv("PLAYEREDIT_RANDOM_SEED")) {
    return static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
  }
  return 20261218u;
}

// A long seeded sequence of output operations, drawn and compared at every
// line the driver waits for: the difference rendering must bring the
// terminal to the model from whatever it showed before, through wrapping,
// scrolling, clearing and colour changes.
TEST(RandomSequence, EveryFrameShowsTheModel) {
  const unsigned seed = Seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set PLAYEREDIT_RANDOM_SEED to repeat)");
  std::mt19937 rng(seed);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  constexpr int Frames = 80;
  std::string script;
  int bells = 0;
  for (int frame = 0; frame < Frames; ++frame) {
    const int operations = pick(1, 14);
    for (int i = 0; i < operations; ++i) {
      const int kind = pick(0, 99);
      if (kind < 30) {
        const std::string text = RandomText(rng, pick(1, 120));
        for (char c : text) bells += c == '\a';
        script += "text " + ScriptText(text) + "\n";
      } else if (kind < 40) {
        const int c = pick(0, 255);
        bells += c == 7;
        script += "char " + std::to_string(c) + "\n";
      } else if (kind < 48) {
        // About two numbers in three are drawn from the whole range, the others from 0 to 99. The
        // sign is put on afterwards, and the lowest value reached is -2147483647, so the negation
        // cannot overflow.
        const int magnitude = pick(0, 2) == 0 ? pick(0, 99) : pick(0, 2147483647);
        script += "number " + std::to_string(pick(0, 1) ? magnitude : -magnitude) + "\n";
      } else if (kind < 60) {
        script += "move " + std::to_string(pick(0, 81)) + " " + std::to_string(pick(0, 26)) + "\n";
      } else if (kind < 70) {
        script += "color " + std::to_string(pick(0, 31)) + "\n";
      } else if (kind < 78) {
        script += "attr " + std::to_string(pick(0, 255)) + "\n";
      } else if (kind < 88) {
        script += "endline\n";
      } else if (kind < 93) {
        script += "clear\n";
      } else {
        script += "flush\n";
      }
    }
    script += "model\nskipline\n";
  }
  script += "end\n";

  DriverRun run(script);
  PtySession& session = run.Session();
  for (int frame = 0; frame < Frames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(run.WaitRecords("model", static_cast<std::size_t>(frame) + 1));
    const Model model = run.Models()[static_cast<std::size_t>(frame)];
    ASSERT_TRUE(run.WaitScreenShows(model));
    ASSERT_TRUE(session.Send("\r"));
  }
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(0)) << *session.Status();
  // Bells are counted while the script is built; equal totals show that no drawing drops or
  // repeats one.
  EXPECT_EQ(session.Bells(), bells);
  EXPECT_EQ(session.StandardErrorText(), "");
  ExpectOnlyScreenOutput(session);
}

// A pass that clears the screen and draws the same again sends nothing, and
// one changed cell costs a few bytes.
TEST(DifferenceRendering, AnUnchangedScreenCostsNothing) {
  const std::string draw =
      "clear\nattr 30\ntext Player screen\nattr 7\nmove 1 3\ntext 1) Gold: 500\n"
      "move 1 4\ncolor 9\ntext 2) Coins: 12\ncolor 7\nmove 1 6\ntext Choice: \n";
  // Column 12 of row 3 is the last 0 of Gold: 500, so the third pass turns it into 506. The cursor
  // then goes back to column 9 behind the Choice prompt, where the earlier passes left it.
  DriverRun run(draw + "model\nskipline\n" + draw + "model\nskipline\n" +
                "move 12 3\ntext 6\nmove 9 6\nmodel\nskipline\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("model", 1));
  ASSERT_TRUE(run.WaitScreenShows(run.Models()[0]));

  session.ResetReceived();
  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(run.WaitRecords("model", 2));
  ASSERT_TRUE(run.WaitScreenShows(run.Models()[1]));
  // Nothing changes in this pass, so the screen matches the model at once and the wait above can
  // return before late bytes have come. The count is therefore taken after a quiet spell.
  session.WaitSettled(200ms);
  EXPECT_LE(session.BytesReceived(), 8u) << "sent for an unchanged screen: " << session.Dump();

  session.ResetReceived();
  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(run.WaitRecords("model", 3));
  ASSERT_TRUE(run.WaitScreenShows(run.Models()[2]));
  session.WaitSettled(200ms);
  // Moving to the cell with both coordinates, writing 6 and moving back the same way takes 7 + 1 +
  // 6 = 14 bytes, inside the limit.
  EXPECT_LE(session.BytesReceived(), 24u) << "sent for one changed cell";
  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(session.WaitExit());
}

// After a resize the whole model is drawn again, whatever the terminal
// showed meanwhile; the console keeps its own size.
TEST(DifferenceRendering, AResizeDrawsEverythingAgain) {
  DriverRun run("attr 30\ntext hello\nmove 40 12\ntext middle\nmodel\nskipline\nmodel\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("model", 1));
  const Model model = run.Models()[0];
  ASSERT_TRUE(run.WaitScreenShows(model));

  session.FeedEmulator("\x1b[m\x1b[H\x1b[2Jscribbled");
  // The scribble went to the emulator alone, so the driver knows nothing of it. Without this check
  // the wait below could pass on the old picture. No key is sent before that wait, so the redraw
  // has to come from the resize itself while the driver sits in skipline.
  ASSERT_FALSE(ScreenShows(session, model));
  session.Resize(90, 30);
  EXPECT_TRUE(run.WaitScreenShows(model));

  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(session.WaitExit());
  const std::vector<Model> models = run.Models();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].Columns, 80);
  EXPECT_EQ(models[1].Rows, 25);
}

// The console takes the terminal's size at the start.
TEST(DifferenceRendering, TheScreenHasTheTerminalsSize) {
  DriverRun::Options options;
  options.Columns = 40;
  options.Rows = 12;
  // Z goes into the bottom right cell of a 40 by 12 screen, so it wraps and scrolls at once, and
  // the next text lands on row 12. A console that took 80 by 25 would put that text right beside
  // the Z instead.
  DriverRun run("move 40 12\ntext Z\ntext wrapped\nmodel\nend\n", options);
  ASSERT_TRUE(run.Session().WaitExit());
  const std::vector<Model> models = run.Models();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].Columns, 40);
  EXPECT_EQ(models[0].Rows, 12);
  EXPECT_TRUE(ScreenShows(run.Session(), models[0]));
}

}  // namespace
}  // namespace consoletest
