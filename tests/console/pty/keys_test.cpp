#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "driver_session.h"

namespace consoletest {
namespace {

using namespace std::chrono_literals;

// Bytes as the terminal sends them for key presses, and how long the user
// waits before the next ones.
struct Keys {
  std::string Bytes;
  Milliseconds After{0};
};

struct KeyCase {
  const char* Name;
  std::vector<Keys> Typed;
  std::string Line;  // what ReadText gives
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.Name; }

// The text ReadText returned, from its "text HEX pending F" record.
std::string TextOf(const std::string& record) {
  const std::size_t start = record.find(' ') + 1;
  return FromHex(record.substr(start, record.find(' ', start) - start));
}

class LineInput : public ::testing::TestWithParam<KeyCase> {};

// Each line is typed into a waiting ReadText; the echo on the screen must
// be the model's too.
TEST_P(LineInput, TypedKeysReachTheLine) {
  DriverRun run("readtext 126\nmodel\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRawMode());
  for (const Keys& keys : GetParam().Typed) {
    ASSERT_TRUE(session.Send(keys.Bytes));
    if (keys.After.count() > 0) session.Pump(keys.After);
  }
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(0)) << session.Dump();
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_EQ(session.StandardErrorText(), "");
  const std::vector<std::string> texts = run.Records("text");
  ASSERT_EQ(texts.size(), 1u) << session.Dump();
  EXPECT_EQ(TextOf(texts[0]), GetParam().Line);
  EXPECT_EQ(texts[0].substr(texts[0].rfind(' ') + 1), "0") << "a failure is pending";
  const std::vector<Model> models = run.Models();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(ScreenShows(session, models[0]));
}

// The lone Esc is told from the start of a sequence by the time that passes
// after it.
constexpr Milliseconds Lone{200};

INSTANTIATE_TEST_SUITE_P(
    Console, LineInput,
    ::testing::Values(KeyCase{"PlainLine", {{"hello world\r"}}, "hello world"},
                      KeyCase{"ArrowsAndFunctionKeysAreDropped",
                              {{"a\x1b[Ab\x1b[1;5Cc\x1bOPd\x1b[15~e\x1b[Df\r"}},
                              "abcdef"},
                      // What follows a lone Esc is read as usual, even what would have made
                      // an escape sequence of it.
                      KeyCase{"LoneEscErasesTheLine", {{"abc"}, {"\x1b", Lone}, {"[A\r"}}, "[A"},
                      KeyCase{"EscThenALetterIsEscAndTheLetter", {{"abc\x1bx\r"}}, "x"},
                      KeyCase{"Utf8IsStoredAsItsCodePageByte", {{"é\r"}}, "\x82"},
                      KeyCase{"BoxDrawingFromUtf8", {{"═║\r"}}, "\xCD\xBA"},
                      KeyCase{"CharactersOutsideTheCodePageAreDropped", {{"a€b😀c\r"}}, "abc"},
                      KeyCase{"BackspaceAs127", {{"abc\x7f\r"}}, "ab"},
                      KeyCase{"BackspaceAs8", {{"abc\x08\r"}}, "ab"},
                      KeyCase{"CtrlSErasesOneCharacter", {{"abc\x13\x13\r"}}, "a"},
                      KeyCase{"CtrlAErasesTheLine",
                              {{"abc\x01"
                                "d\r"}},
                              "d"},
                      KeyCase{"CtrlZCtrlBackslashCtrlQTabAndLineFeedAreIgnored",
                              {{"a\x1a\x1c\x11\t\nb\r"}},
                              "ab"},
                      KeyCase{"CtrlFOnTheFirstLineBringsErasedCharactersBack",
                              {{"abc\x1b", Lone}, {"\x06\r"}},
                              "abc"},
                      KeyCase{"TheLineHoldsAt126Characters",
                              {{std::string(130, 'k') + "\r"}},
                              std::string(126, 'k')}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.Name; });

TEST(LineInput, CtrlFReentersThePreviousLine) {
  DriverRun run("readtext 126\nskipline\nreadtext 126\nmodel\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRawMode());
  ASSERT_TRUE(session.Send("hello\r"));
  ASSERT_TRUE(session.Send("ab\x06\r"));
  ASSERT_TRUE(session.WaitExit());
  const std::vector<std::string> texts = run.Records("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(TextOf(texts[0]), "hello");
  EXPECT_EQ(TextOf(texts[1]), "abllo");
  EXPECT_TRUE(ScreenShows(session, run.Models().at(0)));
}

// Keys typed while the program is busy stay queued, unechoed, and begin the
// next line.
TEST(LineInput, KeysTypedDuringAPauseBeginTheNextLine) {
  DriverRun run("text wait\nmark paused\npause 600\nreadtext 20\nmodel\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRecords("mark", 1));
  ASSERT_TRUE(session.WaitForText("wait", 1));
  ASSERT_TRUE(session.Send("ab"));
  session.Pump(200ms);
  EXPECT_FALSE(session.ScreenContains("ab")) << "echoed during the pause";
  ASSERT_TRUE(session.Send("c\r"));
  ASSERT_TRUE(session.WaitExit());
  const std::vector<std::string> texts = run.Records("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(TextOf(texts[0]), "abc");
  EXPECT_TRUE(ScreenShows(session, run.Models().at(0)));
}

// The readers on typed lines, end to end: ReadChar, SkipLine and ReadNumber.
TEST(LineInput, ReadersTakeTheTypedLines) {
  DriverRun run("readchar\nskipline\nreadnumber\nreadnumber\nskipline\nreadchar\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRawMode());
  ASSERT_TRUE(session.Send("1abc\r"));
  ASSERT_TRUE(session.Send("\r   \r  -42 $1f rest\r"));
  ASSERT_TRUE(session.Send("\r"));
  ASSERT_TRUE(session.WaitExit());
  const std::vector<std::string> expected = {
      "char 49 pending 0",   "skipline pending 0", "number -42 pending 0",
      "number 31 pending 0", "skipline pending 0", "char 13 pending 0",
  };
  EXPECT_EQ(run.Records(), expected);
}

TEST(LineInput, ModesWhileRunningDeliverSingleKeys) {
  DriverRun run("readchar\nend\n");
  PtySession& session = run.Session();
  ASSERT_TRUE(run.WaitRawMode());
  const termios modes = session.TerminalModes();
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u) << "Ctrl-C must stay the break key";
  EXPECT_EQ(modes.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
  EXPECT_EQ(modes.c_oflag & OPOST, 0u);
  EXPECT_EQ(modes.c_cc[VINTR], 3);
  EXPECT_EQ(modes.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);
  ASSERT_TRUE(session.Send("x\r"));
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(run.Records("char"), std::vector<std::string>{"char 120 pending 0"});
}

}  // namespace
}  // namespace consoletest
