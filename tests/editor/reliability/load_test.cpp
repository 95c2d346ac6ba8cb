// Load: a paste far longer than a line, and a thousand commands sent as fast
// as the terminal takes them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::PutInteger;
using editor::testing::PutShortString;
using editor::testing::SampleFile;

constexpr int LineCapacity = 126;
constexpr std::string_view DatePrompt = "Enter New Date Last Played(MM/DD/19YY): ";

// 10,000 characters, each telling its place (a 62-character cycle).
std::string Paste() {
  constexpr std::string_view Cycle =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string paste;
  for (int i = 0; i < 10000; ++i) paste += Cycle[static_cast<std::size_t>(i) % Cycle.size()];
  return paste;
}

// At the date prompt: the line stops at 126 characters, however many come,
// and the next key after them is still taken and acted on.
class PasteTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    WriteFile(SampleFile(1));
    Start();
    ASSERT_TRUE(WaitForPlayer(0));
    ASSERT_TRUE(Session().Send("8\r"));
    ASSERT_TRUE(Session().WaitForText(DatePrompt, 19));
    ASSERT_TRUE(Session().Send(paste_));
  }

  // The prompt and then `line` echoed: rows 19 and 20 full, the rest on 21.
  bool Shows(std::string_view line) {
    const std::string row19 = std::string(DatePrompt) + std::string(line.substr(0, 40));
    const std::string row20 = std::string(line.substr(40, 80));
    std::string row21 = std::string(line.substr(120));
    const int cursorColumn = static_cast<int>(row21.size()) + 1;
    row21.resize(80, ' ');
    return Session().RowText(19) == row19 && Session().RowText(20) == row20 &&
           Session().RowText(21) == row21 &&
           Session().RowText(22).find_first_not_of(' ') == std::string::npos &&
           Session().CursorColumn() == cursorColumn && Session().CursorRow() == 21;
  }

  const std::string paste_ = Paste();
};

TEST_F(PasteTest, Of10000CharactersKeeps126AndTakesTheNextKey) {
  const std::string_view kept = std::string_view(paste_).substr(0, LineCapacity);
  ASSERT_TRUE(Session().WaitUntil([&] { return Shows(kept); }, 30s, "126 characters echoed"));
  EXPECT_EQ(Session().ScrolledOffLines(), 0);

  ASSERT_TRUE(Session().Send("\x7f"));
  ASSERT_TRUE(Session().WaitUntil([&] { return Shows(kept.substr(0, LineCapacity - 1)); }, 60s,
                                  "the erase echoed"));
  ASSERT_TRUE(Passes("\r", 0));
  EXPECT_TRUE(Session().ScreenContains("  8.)  Date Last Played: " + paste_.substr(0, 10)));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  Bytes expected = SampleFile(1);
  PutShortString(expected, fields::LastPlayed.Offset, paste_.substr(0, 10));
  EXPECT_EQ(FileBytes(), expected);
}

// The key after the paste is answered at once: keys already typed are taken
// without a frame between them, so the 9,874 ignored characters cost no
// drawing.
TEST_F(PasteTest, TheKeyAfterItIsAnsweredAtOnce) {
  const std::string_view kept = std::string_view(paste_).substr(0, LineCapacity);
  ASSERT_TRUE(Session().WaitUntil([&] { return Shows(kept); }, 30s, "126 characters echoed"));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(Session().Send("\x7f"));
  ASSERT_TRUE(Session().WaitUntil([&] { return Shows(kept.substr(0, LineCapacity - 1)); }, 60s,
                                  "the erase echoed"));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
}

// The players of the file and where the editor is, command by command:
// what the file must hold after the same commands.
struct FileModel {
  Bytes File;
  int Count;
  int Current = 0;

  std::size_t At(editor::testing::Field field) const {
    return static_cast<std::size_t>(Current) * RecordSize + field.Offset;
  }
};

// A small fixed-seed generator: the same thousand commands every run.
struct Commands {
  std::uint32_t State = 20240611;
  std::uint32_t Next() {
    State = State * 1664525u + 1013904223u;
    return State >> 8;
  }

  // One command line (and its answer line), applied to the model.
  std::string Make(FileModel& model) {
    const std::uint32_t pick = Next() % 10;
    const auto number = [&](std::int64_t low, std::int64_t high) {
      return low + static_cast<std::int64_t>(Next() % static_cast<std::uint32_t>(high - low + 1));
    };
    switch (pick) {
      case 0:
        model.Current = model.Current == model.Count - 1 ? 0 : model.Current + 1;
        return "]\r";
      case 1:
        model.Current = model.Current == 0 ? model.Count - 1 : model.Current - 1;
        return "[\r";
      case 2:
      case 3:
      case 4: {
        static constexpr editor::testing::Field Amounts[] = {fields::Gold, fields::CoinsOnHand,
                                                             fields::CoinsInBank};
        const std::int64_t value = number(-2000000000, 2000000000);
        PutInteger(model.File, model.At(Amounts[pick - 2]), value, 4);
        return std::to_string(pick - 1) + "\r" + std::to_string(value) + "\r";
      }
      case 5:
      case 6: {
        const editor::testing::Field counts[] = {fields::Laborers, fields::Mines};
        const std::int64_t value = number(-32768, 32767);
        PutInteger(model.File, model.At(counts[pick - 5]), value, 2);
        return std::string(pick == 5 ? "4" : "6") + "\r" + std::to_string(value) + "\r";
      }
      case 7: {
        const std::int64_t left = number(-32768, 32767);
        PutInteger(model.File, model.At(fields::TurnsUsed), static_cast<std::int16_t>(10 - left),
                   2);
        return "7\r" + std::to_string(left) + "\r";
      }
      case 8: {
        char date[11];
        std::snprintf(date, sizeof date, "%02d/%02d/19%02d", static_cast<int>(number(1, 12)),
                      static_cast<int>(number(1, 28)), static_cast<int>(number(80, 99)));
        PutShortString(model.File, model.At(fields::LastPlayed), date);
        return "8\r" + std::string(date) + "\r";
      }
      default:
        return "9\r";  // only rewrites and redraws
    }
  }
};

// All thousand commands go in at once, as fast as the terminal takes them;
// every one is carried out, in order, and the file ends as the same commands
// leave the model.
TEST_F(ReliabilityTest, ThousandCommandsSentAtOnceAreAllCarriedOutInOrder) {
  FileModel model{SampleFile(5), 5};
  WriteFile(model.File);
  Commands commands;
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += commands.Make(model);
  keys += "0\r";

  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send(keys, 60s));
  ASSERT_TRUE(EndsWithCode(0, 60s));
  EXPECT_TRUE(session.RowText(3).starts_with("               Player " +
                                             std::to_string(model.Current) + " "))
      << session.Dump();
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), model.File);
}

}  // namespace
}  // namespace reliability
