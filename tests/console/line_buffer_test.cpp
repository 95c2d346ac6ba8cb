#include "console/line_buffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace console {
namespace {

constexpr char CtrlA = 1;
constexpr char CtrlD = 4;
constexpr char CtrlF = 6;
constexpr char CtrlS = 19;
constexpr char Esc = 27;
const std::string Bs = "\b";

struct Position {
  int Column;
  int Row;
  friend bool operator==(const Position&, const Position&) = default;
};

std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "(" << p.Column << ", " << p.Row << ")";
}

// A screen and a line buffer fed from a script of keys. Every key taken is
// logged with the cursor position at that moment, so a test sees what the
// user saw while the program waited. Running out of keys is a test failure
// (the real keyboard would wait for ever).
class LineInput : public testing::Test {
 protected:
  void Type(std::string keys) { script_ += std::move(keys); }
  int KeysTaken() const { return static_cast<int>(next_); }
  // Cursor position when the n-th key (from 0) was asked for.
  Position CursorAtKey(int n) const { return cursorAtKey_.at(static_cast<std::size_t>(n)); }
  Position Cursor() const { return {screen_.CursorColumn(), screen_.CursorRow()}; }

  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= screen_.Columns(); ++column) {
      text.push_back(static_cast<char>(screen_.At(column, row).Char));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // The typed characters of the line just collected (without CR LF).
  std::string Typed() const {
    const std::string_view line = buffer_.Line();
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    return std::string(line.substr(0, line.size() - 2));
  }

  Screen screen_{80, 25, 0x07};
  std::string script_;
  std::size_t next_ = 0;
  std::vector<Position> cursorAtKey_;
  LineBuffer buffer_{screen_, [this] {
                       if (next_ >= script_.size()) throw std::runtime_error("waits for a key");
                       cursorAtKey_.push_back(Cursor());
                       return static_cast<std::uint8_t>(script_[next_++]);
                     }};
};

// --- Line collection -------------------------------------------------------

TEST_F(LineInput, EchoesInTextAttributeAndEndsWithCrLf) {
  screen_.TextAttribute = 0x1E;
  Type("ab\xCD\r");
  buffer_.CollectLine();
  EXPECT_EQ(buffer_.Line(), "ab\xCD\r\n");
  EXPECT_EQ(buffer_.Unread(), "ab\xCD\r\n");
  EXPECT_EQ(Row(1), "ab\xCD");
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(screen_.At(column, 1).Attribute, 0x1E);
  EXPECT_EQ(Cursor(), (Position{1, 2}));
}

TEST_F(LineInput, IgnoresOtherControlCharacters) {
  // Ctrl-C never arrives as a byte on this host, but a stray 3 is still just
  // a control character; 127 is a character like any above 31.
  Type(std::string("a\x03\x1A\t\x0B\x0C\x1C") + '\0' + "\x02\x7F" + "b\r");
  buffer_.CollectLine();
  EXPECT_EQ(Typed(),
            "a\x7F"
            "b");
  EXPECT_EQ(Row(1),
            "a\x7F"
            "b");
}

struct EditCase {
  const char* Name;
  std::vector<std::string> PreviousLines;  // typed before, in order
  std::string Keys;                        // the line under test, without Enter
  std::string Expected;
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }
};

class LineEditing : public LineInput, public testing::WithParamInterface<EditCase> {};

TEST_P(LineEditing, StoresAndShowsTheLine) {
  const EditCase& c = GetParam();
  for (const std::string& line : c.PreviousLines) Type(line + "\r");
  Type(c.Keys + "\r");
  for (std::size_t i = 0; i < c.PreviousLines.size(); ++i) buffer_.CollectLine();
  const int row = Cursor().Row;
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), c.Expected);
  EXPECT_EQ(Row(row), c.Expected) << "the echo shows exactly what is stored";
  EXPECT_EQ(KeysTaken(), static_cast<int>(script_.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditing,
    testing::Values(
        EditCase{"CtrlFRepeatsPreviousLine", {"hello"}, {CtrlF}, "hello"},
        EditCase{"CtrlFCompletesOverTyped", {"hello"}, std::string("ab") + CtrlF, "abllo"},
        EditCase{"CtrlFAfterBackspaces", {"hello"}, "xyz" + Bs + Bs + Bs + CtrlF, "xyzlo"},
        EditCase{"CtrlFAfterEscOnFirstLine", {}, std::string("abc") + Esc + CtrlF, "abc"},
        EditCase{"CtrlDAfterEscOnFirstLine", {}, std::string("abc") + Esc + CtrlD, "a"},
        EditCase{"CtrlDTakesOneEach", {"hello"}, {CtrlD, CtrlD}, "he"},
        EditCase{"CtrlSIsBackspace", {}, std::string("abc") + CtrlS + CtrlS + CtrlF, "abc"},
        EditCase{"CtrlAIsEsc", {}, std::string("abc") + CtrlA + CtrlD + CtrlD, "ab"},
        EditCase{"CtrlFStopsAtPreviousCr", {"hello"}, {CtrlF, CtrlF, CtrlD}, "hello"},
        EditCase{"CtrlFOnFirstLineGivesNothing", {}, {CtrlF, CtrlD}, ""},
        EditCase{"CtrlFReachesFarthestBeyondPreviousEnd",
                 {"hello"},
                 std::string("hello world") + Esc + CtrlF,
                 "hello world"},
        EditCase{"OnlyTheLastLineCounts", {"hello", "ab"}, {CtrlF}, "ab"},
        EditCase{
            "TypedOverPreviousCrStopsAtLf", {"hello", "ab"}, std::string("abc") + CtrlF, "abc"},
        EditCase{"BackspaceOnEmptyLineDoesNothing", {}, Bs + Bs + "ab", "ab"},
        EditCase{"EscThenRetype", {"hello"}, std::string("hex") + Esc + "yo", "yo"},
        EditCase{"EmptyLine", {"hello"}, "", ""}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.Name); });

TEST_F(LineInput, ErasedCharactersAreBlankedOnScreen) {
  screen_.TextAttribute = 0x1E;
  Type("abc" + Bs + Bs);
  Type("\r");
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), "a");
  EXPECT_EQ(Row(1), "a");
  EXPECT_EQ(CursorAtKey(5), (Position{2, 1}));
  EXPECT_EQ(screen_.At(2, 1), (Cell{' ', 0x1E}));
}

TEST_F(LineInput, KeepsAtMost126Characters) {
  Type(std::string(130, 'x') + "\r");
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), std::string(126, 'x'));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2), std::string(46, 'x'));
  EXPECT_EQ(CursorAtKey(130), (Position{47, 2})) << "ignored characters are not echoed";
  EXPECT_EQ(Cursor(), (Position{1, 3}));
}

TEST_F(LineInput, ReentryStopsAt126Characters) {
  Type(std::string(126, 'a') + "\r");
  Type(std::string("b") + CtrlF + "zz\r");
  buffer_.CollectLine();
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), "b" + std::string(125, 'a'));
}

TEST_F(LineInput, ReentryOfAFull126CharacterLine) {
  Type(std::string(126, 'a') + "\r");
  Type(std::string(1, CtrlF) + "\r");
  buffer_.CollectLine();
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), std::string(126, 'a'));
}

TEST_F(LineInput, ErasingPastColumnOneOfAWrappedLine) {
  std::string typed;
  for (int i = 0; i < 82; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  Type(typed + Bs + Bs + Bs + Bs + "\r");
  buffer_.CollectLine();
  // 86 keys before Enter: the 82 characters and 4 Backspaces.
  EXPECT_EQ(CursorAtKey(82), (Position{3, 2}));
  EXPECT_EQ(CursorAtKey(84), (Position{1, 2}));
  EXPECT_EQ(CursorAtKey(85), (Position{1, 2})) << "BS does not go back up a row";
  EXPECT_EQ(CursorAtKey(86), (Position{1, 2}));
  EXPECT_EQ(Row(1), typed.substr(0, 80)) << "the row above stays visible";
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Typed(), typed.substr(0, 78)) << "but the characters are gone from the buffer";
}

// --- Readers ---------------------------------------------------------------

struct NumberCase {
  const char* Name;
  std::string Keys;
  std::optional<std::int32_t> Expected;  // no value: not a number
  std::string Unread;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.Name; }
};

class ReadNumberOn : public LineInput, public testing::WithParamInterface<NumberCase> {};

TEST_P(ReadNumberOn, GivesValueAndLeavesTheRest) {
  const NumberCase& c = GetParam();
  Type(c.Keys);
  EXPECT_EQ(buffer_.ReadNumber(), c.Expected);
  EXPECT_EQ(buffer_.Unread(), c.Unread);
  EXPECT_EQ(KeysTaken(), static_cast<int>(script_.size()));
}

constexpr std::optional<std::int32_t> Invalid = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNumberOn,
    testing::Values(
        NumberCase{"LeadingBlanks", "   42\r", 42, "\r\n"},
        NumberCase{"Negative", "-7\r", -7, "\r\n"}, NumberCase{"Plus", "+5\r", 5, "\r\n"},
        NumberCase{"Hex", "$1f\r", 31, "\r\n"},
        NumberCase{"BlankEndsToken", "12 34\r", 12, " 34\r\n"},
        NumberCase{"TooLarge", "2147483648\r", Invalid, "\r\n"},
        NumberCase{"TrailingLetters", "12abc\r", Invalid, "\r\n"},
        NumberCase{"LoneMinus", "-\r", Invalid, "\r\n"},
        NumberCase{"LoneDollar", "$\r", Invalid, "\r\n"},
        NumberCase{"HexTooLong", "$123456789\r", Invalid, "\r\n"},
        NumberCase{"OnlyFirst32Count", std::string(32, '0') + "1\r", 0, "\r\n"},
        NumberCase{"First32Overflow", "1" + std::string(40, '0') + "\r", Invalid, "\r\n"},
        NumberCase{"TrailingGarbageBeyond32Ignored", std::string(31, '0') + "7xyz\r", 7, "\r\n"},
        NumberCase{"MinHex", "-$80000000\r", -2147483647 - 1, "\r\n"},
        NumberCase{"NegatedAllOnes", "-$FFFFFFFF\r", 1, "\r\n"},
        NumberCase{"PlusHex", "+$10\r", 16, "\r\n"},
        NumberCase{"DollarMinus", "$-1\r", Invalid, "\r\n"},
        NumberCase{"DoubleMinus", "--5\r", Invalid, "\r\n"},
        NumberCase{"PlusMinus", "+-5\r", Invalid, "\r\n"},
        NumberCase{"EmptyLinesPassedOver", "\r  \r42 \r", 42, " \r\n"},
        NumberCase{"ControlCharactersIgnoredBeforeToken", "\t 9\r", 9, "\r\n"}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.Name); });

TEST_F(LineInput, ReadNumberOnAnEmptyLineWaitsOnTheNextRow) {
  screen_.WriteText("Amount: ");
  Type("\r42\r");
  EXPECT_EQ(buffer_.ReadNumber(), 42);
  EXPECT_EQ(CursorAtKey(0), (Position{9, 1}));
  EXPECT_EQ(CursorAtKey(1), (Position{1, 2})) << "the Enter echo, then waiting";
  EXPECT_EQ(Row(1), "Amount:") << "no new prompt";
  EXPECT_EQ(Row(2), "42");
}

TEST_F(LineInput, TokenBehindBlankIsLeftForSkipLine) {
  Type("12 34\r");
  EXPECT_EQ(buffer_.ReadNumber(), 12);
  buffer_.SkipLine();
  EXPECT_EQ(buffer_.Unread(), "");
  EXPECT_EQ(KeysTaken(), 6) << "no further line collected";
}

TEST_F(LineInput, ReadCharOnEmptyLineThenSkipLineCollectsOneMore) {
  Type("\rabc\rx\r");
  EXPECT_EQ(buffer_.ReadChar(), '\r');
  EXPECT_EQ(buffer_.Unread(), "\n");
  buffer_.SkipLine();
  EXPECT_EQ(KeysTaken(), 5) << "one more line collected and dropped";
  EXPECT_EQ(buffer_.Unread(), "");
  EXPECT_EQ(buffer_.ReadChar(), 'x');
}

TEST_F(LineInput, ReadCharThenSkipLine) {
  Type("1abc\r");
  EXPECT_EQ(buffer_.ReadChar(), '1');
  EXPECT_EQ(buffer_.Unread(), "abc\r\n");
  buffer_.SkipLine();
  EXPECT_EQ(buffer_.Unread(), "");
  EXPECT_EQ(KeysTaken(), 5);
}

struct TextCase {
  const char* Name;
  std::string Keys;
  int Max;
  std::string Expected;
  std::string Unread;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }
};

class ReadTextOn : public LineInput, public testing::WithParamInterface<TextCase> {};

TEST_P(ReadTextOn, TakesUpToMaxBeforeCr) {
  const TextCase& c = GetParam();
  Type(c.Keys);
  EXPECT_EQ(buffer_.ReadText(c.Max), c.Expected);
  EXPECT_EQ(buffer_.Unread(), c.Unread);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextOn,
    testing::Values(TextCase{"Date", "01/02/1993 more\r", 10, "01/02/1993", " more\r\n"},
                    TextCase{"EmptyLine", "\r", 10, "", "\r\n"},
                    TextCase{"ShorterThanMax", "Smith\r", 30, "Smith", "\r\n"},
                    TextCase{"LeadingBlanksCount", "   abc\r", 4, "   a", "bc\r\n"},
                    TextCase{"ExactlyMax", "abc\r", 3, "abc", "\r\n"},
                    TextCase{"MaxZeroTakesNothing", "", 0, "", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.Name); });

TEST_F(LineInput, ReadTextOnAnEmptyLineDoesNotCollectMore) {
  Type("\r");
  EXPECT_EQ(buffer_.ReadText(10), "");
  EXPECT_EQ(KeysTaken(), 1);
}

TEST_F(LineInput, ReadersCollectTheNextLineOnlyWhenUsedUp) {
  Type("7 x\rname\r");
  EXPECT_EQ(buffer_.ReadNumber(), 7);
  EXPECT_EQ(buffer_.ReadChar(), ' ');
  buffer_.SkipLine();
  EXPECT_EQ(KeysTaken(), 4);
  EXPECT_EQ(buffer_.ReadText(30), "name");
  EXPECT_EQ(KeysTaken(), 9);
}

// --- An answer that may be taken back --------------------------------------

struct AnswerCase {
  const char* Name;
  std::string Keys;
  bool Holds;          // more than blanks
  std::string Unread;  // what the readers then read
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }
};

class CollectAnswerOn : public LineInput, public testing::WithParamInterface<AnswerCase> {};

TEST_P(CollectAnswerOn, EndsAtEnterOrAtEscOnAnEmptyLine) {
  const AnswerCase& c = GetParam();
  screen_.WriteText("Amount: ");
  Type(c.Keys);
  EXPECT_EQ(buffer_.CollectAnswer(), c.Holds);
  EXPECT_EQ(buffer_.Unread(), c.Unread);
  EXPECT_EQ(KeysTaken(), static_cast<int>(c.Keys.size())) << "no key left, none waited for";
  EXPECT_EQ(Cursor(), (Position{1, 2})) << "the line ended as Enter ends it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectAnswerOn,
    testing::Values(
        AnswerCase{"Number", "12,000\r", true, "12,000\r\n"},
        AnswerCase{"EmptyLine", "\r", false, ""}, AnswerCase{"BlanksOnly", "   \r", false, ""},
        AnswerCase{"EscOnAnEmptyLine", std::string(1, Esc), false, ""},
        AnswerCase{"EscErasesThenEnds", std::string("42") + Esc + Esc, false, ""},
        AnswerCase{"EscErasesThenRetyped", std::string("42") + Esc + "7\r", true, "7\r\n"},
        AnswerCase{"CtrlAOnAnEmptyLineOnlyErases", std::string(1, CtrlA) + "5\r", true, "5\r\n"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.Name); });

// Esc ends only an answer: the next ordinary line ignores it on an empty
// line, as ever.
TEST_F(LineInput, EscEndsNoLineButAnAnswer) {
  Type(std::string(1, Esc) + std::string(1, Esc) + "x\r");
  EXPECT_FALSE(buffer_.CollectAnswer());
  buffer_.CollectLine();
  EXPECT_EQ(Typed(), "x");
}

}  // namespace
}  // namespace console
