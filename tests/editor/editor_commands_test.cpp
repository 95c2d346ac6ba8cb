// What the commands do to the file: the eight field edits byte for byte, the
// write-back after every command, the quirks of the command line, navigation
// and the write-back of a record whose Slot is wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_run.h"
#include "support/case_name.h"

namespace editor::testing {
namespace {

using Kind = FileCall::Kind;

std::vector<std::int64_t> Offsets(const std::vector<FileCall>& calls) {
  std::vector<std::int64_t> offsets;
  for (const FileCall& call : calls) offsets.push_back(call.Offset);
  return offsets;
}

std::int64_t At(int record) { return static_cast<std::int64_t>(record) * 95; }

struct EditCase {
  const char* Name;
  std::string Keys;  // the command line and the answer, Enter included
  Field Where;
  Bytes Stored;  // the bytes from the field's start
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }
};

class FieldEditTest : public EditorRun, public ::testing::WithParamInterface<EditCase> {};

// On player 1 of three: the file afterwards differs from before in that
// field's bytes of that record only.
TEST_P(FieldEditTest, ChangesExactlyItsFieldsBytes) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  ASSERT_EQ(Run("]\r" + GetParam().Keys + "0\r"), 0);
  EXPECT_EQ(FileBytes(), WithField(before, 1, GetParam().Where, GetParam().Stored));
}

Bytes Date(std::string_view text) { return ShortStringBytes(text); }

INSTANTIATE_TEST_SUITE_P(
    Commands, FieldEditTest,
    ::testing::Values(
        EditCase{"Gold", "1\r500\r", fields::Gold, LittleEndian(500, 4)},
        EditCase{"GoldHexMinusOne", "1\r$FFFFFFFF\r", fields::Gold, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        EditCase{"GoldLowest", "1\r-$80000000\r", fields::Gold, Bytes{0, 0, 0, 0x80}},
        EditCase{"GoldAfterCommandWithJunk", "1abc\r500\r", fields::Gold, LittleEndian(500, 4)},
        EditCase{"CoinsOnHandRestOfLineDropped", "2\r  250  extra\r", fields::CoinsOnHand,
                 LittleEndian(250, 4)},
        EditCase{"CoinsInBankAfterEmptyLine", "3\r\r77\r", fields::CoinsInBank,
                 LittleEndian(77, 4)},
        EditCase{"CoinsInBankNegative", "3\r-40\r", fields::CoinsInBank, LittleEndian(-40, 4)},
        EditCase{"LaborersLowest", "4\r-32768\r", fields::Laborers, Bytes{0x00, 0x80}},
        EditCase{"CartsHighest", "5\r32767\r", fields::Carts, Bytes{0xFF, 0x7F}},
        EditCase{"MinesZero", "6\r0\r", fields::Mines, Bytes{0, 0}},
        EditCase{"MinesHex", "6\r$1f\r", fields::Mines, Bytes{31, 0}},
        EditCase{"TurnsLeft10", "7\r10\r", fields::TurnsUsed, Bytes{0, 0}},
        EditCase{"TurnsLeft15", "7\r15\r", fields::TurnsUsed, LittleEndian(-5, 2)},
        EditCase{"TurnsLeftLowest", "7\r-32768\r", fields::TurnsUsed, LittleEndian(-32758, 2)},
        EditCase{"DateCutToTen", "8\r12/31/1999 and more\r", fields::LastPlayed,
                 Date("12/31/1999")},
        // Shorter and empty dates leave the old characters behind the length.
        EditCase{"DateShort", "8\r1/2/93\r", fields::LastPlayed, Date("1/2/93")},
        EditCase{"DateEmpty", "8\r\r", fields::LastPlayed, Date("")}),
    [](const auto& info) { return std::string(info.param.Name); });

// Read-only: every command as ever, not one write or write lock, the
// file as it was.
TEST_F(EditorRun, ReadOnlyMakesNoWriteNorWriteLock) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  EditorChoices readOnly;
  readOnly.ReadOnly = true;
  ASSERT_EQ(Run("]\r1\r4\r8\r[\r[\rx\r0\r", readOnly), 0);
  for (const FileCall& call : files_.Calls) {
    EXPECT_NE(call.What, Kind::Write) << "at " << call.Offset;
    EXPECT_NE(call.What, Kind::Lock) << "at " << call.Offset;
    EXPECT_NE(call.What, Kind::Sync);
  }
  EXPECT_EQ(FileBytes(), before);
}

// Asking again: the refused answers cost nothing, the one taken is stored,
// and one taken back stores nothing.
struct AskAgainCase {
  const char* Name;
  std::string Keys;  // on player 1, the command and its answers
  Bytes After;
  friend void PrintTo(const AskAgainCase& c, std::ostream* os) { *os << c.Name; }
};

class AskAgainRun : public EditorRun, public ::testing::WithParamInterface<AskAgainCase> {};

TEST_P(AskAgainRun, StoresOnlyTheAnswerTaken) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  EditorChoices askAgain;
  askAgain.AskAgain = true;
  ASSERT_EQ(Run("]\r" + GetParam().Keys + "0\r", askAgain), 0);
  EXPECT_EQ(FileBytes(), GetParam().After.empty() ? before : GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AskAgainRun,
    ::testing::Values(
        AskAgainCase{"CountAfterTwoRefusals", "4\r40000\r12,000\r-7\r",
                     WithField(SampleFile(3), 1, fields::Laborers, LittleEndian(-7, 2))},
        AskAgainCase{"TurnsAfterARefusal", "7\rq\r4\r",
                     WithField(SampleFile(3), 1, fields::TurnsUsed, LittleEndian(6, 2))},
        AskAgainCase{"DateTakesAnyText", "8\rq\r",
                     WithField(SampleFile(3), 1, fields::LastPlayed, ShortStringBytes("q"))},
        AskAgainCase{"CancelledAfterARefusal", "1\r1.5\r\r", {}},
        AskAgainCase{"EmptyDateCancels", "8\r\r", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TurnsEntry {
  const char* Typed;
  std::int16_t TurnsUsed;
  friend void PrintTo(const TurnsEntry& c, std::ostream* os) { *os << c.Typed; }
};

class TurnsLeftEntryTest : public EditorRun, public ::testing::WithParamInterface<TurnsEntry> {};

// Stored as 10 - the entry in 16 bits, so the next screen shows the entry
// again.
TEST_P(TurnsLeftEntryTest, ShowsAgainAsEntered) {
  WriteFile(SampleFile(1));
  const std::string typed = GetParam().Typed;
  ASSERT_EQ(Run("7\r" + typed + "\r0\r"), 0);

  const Bytes file = FileBytes();
  EXPECT_EQ(
      Bytes(file.begin() + fields::TurnsUsed.Offset, file.begin() + fields::TurnsUsed.Offset + 2),
      LittleEndian(GetParam().TurnsUsed, 2));
  const console::Screen& next = ScreenAtKey(2 + typed.size() + 1);
  const std::string label = "  7.)  Turns Left: ";
  EXPECT_EQ(RowText(next, 12, 1, static_cast<int>(label.size() + typed.size() + 1)),
            label + typed + " ");
}

INSTANTIATE_TEST_SUITE_P(Values, TurnsLeftEntryTest,
                         ::testing::Values(TurnsEntry{"10", 0}, TurnsEntry{"15", -5},
                                           TurnsEntry{"-32768", -32758}, TurnsEntry{"7", 3},
                                           TurnsEntry{"-2", 12}, TurnsEntry{"32767", -32757},
                                           TurnsEntry{"0", 10}),
                         [](const auto& info) {
                           return "Typed" + testsupport::SpelledName(info.param.Typed);
                         });

// One pass, one write-back, to the position that pass loaded, after every
// kind of command: under a lock on that record's 95 bytes (tried, and
// waited for only while another holds it), a look at the file the name
// leads to, the record read afresh, written whole and synced, then the lock
// let go. Navigation counts the records by the length that look gave, so
// it costs no call of its own. The file is closed after the write-back of
// the "0" pass.
using WriteBackTest = EditorRun;

std::string Describe(const FileCall& call) {
  const std::string at = std::to_string(call.Offset);
  switch (call.What) {
    case Kind::Read:
      return "read " + at + "+" + std::to_string(call.Count);
    case Kind::ReadNext:
      return "read on from " + at + "+" + std::to_string(call.Count);
    case Kind::Seekable:
      return "seekable";
    case Kind::Write:
      return "write " + at + "+" + std::to_string(call.Count);
    case Kind::Lock:
      return "lock " + at + "+" + std::to_string(call.Count) + " waiting " +
             std::to_string(call.WaitMilliseconds) + " ms";
    case Kind::Unlock:
      return "unlock " + at + "+" + std::to_string(call.Count);
    case Kind::Sync:
      return "sync";
    case Kind::Length:
      return "length";
    case Kind::Open:
      return "open";
    case Kind::Close:
      return "close";
    case Kind::LockShared:
      return "lock shared " + at + "+" + std::to_string(call.Count);
    case Kind::Identify:
      return "identify";
    case Kind::Stat:
      return "name";
    case Kind::ReadWatch:
      return "news";
  }
  return "?";
}

TEST_F(WriteBackTest, EveryPassWritesBackTheRecordItLoadedAndTheLastIsFollowedByTheClose) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  // Passes: 0 "]", 1 "1", 1 "[", 0 "9", 0 empty line, 0 "[", 2 "8", 2 "]", 0 "0".
  ASSERT_EQ(Run("]\r1\r5\r[\r9\r\rignored\r[\r8\rab\r]\r0\r"), 0);

  const std::vector<int> passes{0, 1, 1, 0, 0, 0, 2, 2, 0};
  // The file the handle is open on, once, for the looks at the name.
  std::vector<std::string> expected{"identify"};
  for (const int record : passes) {
    const std::string at = std::to_string(At(record));
    expected.push_back("read " + at + "+95");
    expected.push_back("lock " + at + "+95 waiting 0 ms");
    expected.push_back("name");
    expected.push_back("read " + at + "+95");
    expected.push_back("write " + at + "+95");
    expected.push_back("sync");
    expected.push_back("unlock " + at + "+95");
  }
  expected.push_back("close");
  std::vector<std::string> calls;
  for (const FileCall& call : files_.Calls) calls.push_back(Describe(call));
  EXPECT_EQ(calls, expected);

  Bytes expectedFile = WithField(before, 1, fields::Gold, LittleEndian(5, 4));
  expectedFile = WithField(expectedFile, 2, fields::LastPlayed, Date("ab"));
  EXPECT_EQ(FileBytes(), expectedFile);
}

struct RewriteCase {
  const char* Name;
  const char* Line;  // Enter not included
  friend void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.Name; }
};

class RewriteOnlyTest : public EditorRun, public ::testing::WithParamInterface<RewriteCase> {};

// A line that starts with anything but a command rewrites the record
// unchanged and shows the same player again.
TEST_P(RewriteOnlyTest, RewritesAndRedrawsTheSamePlayer) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  const std::string line = GetParam().Line;
  ASSERT_EQ(Run(line + "\r0\r"), 0);

  EXPECT_EQ(Offsets(files_.Of(Kind::Write)), (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(FileBytes(), before);
  EXPECT_TRUE(files_.Of(Kind::Length).empty()) << "no navigation";
  EXPECT_TRUE(ScreenShows(ScreenAtKey(line.size() + 1), PlayerScreenTexts(0, SampleMiner(0))));
}

INSTANTIATE_TEST_SUITE_P(Lines, RewriteOnlyTest,
                         ::testing::Values(RewriteCase{"NoCommandDigit", "9"},
                                           RewriteCase{"SmallLetter", "x"},
                                           RewriteCase{"CapitalLetter", "X"},
                                           RewriteCase{"Blank", " "},
                                           RewriteCase{"BlankBeforeACommand", " 1"},
                                           RewriteCase{"LetterBeforeACommand", "a1"},
                                           RewriteCase{"Minus", "-"}, RewriteCase{"Brace", "}"},
                                           // A code page 437 letter (e acute).
                                           RewriteCase{"CodePageLetter", "\x82"},
                                           RewriteCase{"NextBehindNoCommand", "9]"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Enter alone: the command is the CR, and the line behind it is collected
// and thrown away too, with no new prompt.
using CommandLineTest = EditorRun;

TEST_F(CommandLineTest, EmptyCommandLineSwallowsTheNextLine) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  // Were "1" taken as a command, "0" would become the gold and the run would
  // wait for more keys.
  ASSERT_EQ(Run("\r1\r0\r"), 0);

  const console::Screen& waiting = ScreenAtKey(1);
  EXPECT_TRUE(ScreenShows(waiting, PlayerScreenTexts(0, SampleMiner(0))));
  EXPECT_EQ(waiting.CursorColumn(), 1);
  EXPECT_EQ(waiting.CursorRow(), PromptRow + 1);
  EXPECT_EQ(Offsets(files_.Of(Kind::Write)), (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(FileBytes(), before);
}

// The first character counts and the rest of the line is dropped, even when
// it holds another command.
TEST_F(CommandLineTest, OnlyTheFirstCharacterOfTheCommandLineCounts) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  ASSERT_EQ(Run("]]]\r0]\r"), 0);
  EXPECT_EQ(Offsets(files_.Loads()), (std::vector<std::int64_t>{At(0), At(1)}));
  EXPECT_EQ(FileBytes(), before);
}

struct NavigationCase {
  const char* Name;
  int Records;
  std::string Keys;
  std::vector<int> Shown;  // the player of each pass
  friend void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.Name; }
};

class NavigationTest : public EditorRun, public ::testing::WithParamInterface<NavigationCase> {};

// Each pass shows the player at the position it moved to, numbered from 0,
// and wraps at both ends. A partial record behind the last is not a player
// and is never touched.
TEST_P(NavigationTest, MovesAndWraps) {
  const NavigationCase& c = GetParam();
  Bytes before = SampleFile(c.Records);
  for (int i = 0; i < 40; ++i) before.push_back(static_cast<std::uint8_t>(0xA0 + i));
  WriteFile(before);
  ASSERT_EQ(Run(c.Keys), 0);

  std::vector<std::int64_t> reads;
  for (int player : c.Shown) reads.push_back(At(player));
  EXPECT_EQ(Offsets(files_.Loads()), reads);
  // Every command here is two keys: the character and Enter.
  for (std::size_t pass = 0; pass < c.Shown.size(); ++pass) {
    EXPECT_TRUE(ScreenShows(ScreenAtKey(2 * pass),
                            PlayerScreenTexts(c.Shown[pass], SampleMiner(c.Shown[pass]))))
        << "pass " << pass;
  }
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NavigationTest,
    ::testing::Values(NavigationCase{"OneRecord", 1, "]\r[\r]\r0\r", {0, 0, 0, 0}},
                      NavigationCase{
                          "ThreeRecords", 3, "]\r]\r]\r[\r[\r[\r0\r", {0, 1, 2, 0, 2, 1, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

class LargeFileTest : public EditorRun {
 protected:
  // A sparse file: record 0 a sample, the rest zeros.
  void MakeFile(std::int64_t records) {
    WriteFile(RecordImage(SampleMiner(0)));
    std::filesystem::resize_file(PlayerFileName, static_cast<std::uintmax_t>(records * 95));
  }
};

// 32768 records are the most the player number can count: "[" on player 0
// reaches the last one and "]" there wraps to 0.
TEST_F(LargeFileTest, With32768RecordsNavigationReachesTheLast) {
  MakeFile(32768);
  const Bytes before = FileBytes();
  ASSERT_EQ(Run("[\r]\r0\r"), 0);
  EXPECT_EQ(Offsets(files_.Loads()), (std::vector<std::int64_t>{0, At(32767), 0}));
  EXPECT_TRUE(ScreenShows(ScreenAtKey(2), PlayerScreenTexts(32767, Miner{})));  // all zeros
  EXPECT_TRUE(ScreenShows(ScreenAtKey(4), PlayerScreenTexts(0, SampleMiner(0))));
  EXPECT_EQ(FileBytes(), before);
}

struct LargeCase {
  const char* Name;
  std::string Keys;
  int Passes;   // passes written back, the stopping one included
  bool Edited;  // player 0's gold set to 5
  friend void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.Name; }
};

class MoreThan32768Test : public LargeFileTest, public ::testing::WithParamInterface<LargeCase> {};

// One record more and the last position no longer fits: navigation stops
// with the range check, after the write-back, which counts the records
// (and, a move editing nothing, writes back what the file holds); other
// commands work.
TEST_P(MoreThan32768Test, NavigationStopsWith201) {
  MakeFile(32769);
  const Bytes before = FileBytes();
  EXPECT_EQ(Run(GetParam().Keys), 201);
  EXPECT_TRUE(IsReport(host_.StandardOutput, 201));
  EXPECT_EQ(static_cast<int>(files_.Of(Kind::Write).size()), GetParam().Passes);
  Bytes expected = before;
  if (GetParam().Edited) expected = WithField(before, 0, fields::Gold, LittleEndian(5, 4));
  EXPECT_EQ(FileBytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, MoreThan32768Test,
                         ::testing::Values(LargeCase{"Next", "]\r", 1, false},
                                           LargeCase{"PreviousOnZero", "[\r", 1, false},
                                           LargeCase{"NextAfterAnEdit", "1\r5\r9\r]\r", 3, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

class WrongSlotTest : public EditorRun, public ::testing::WithParamInterface<std::int16_t> {};

// Player 1 carries a wrong Slot. Edited, it goes back to position 1 with its
// Slot as it was; the record its Slot names, the rest of the file and the
// file's length stay as they were, and the next pass shows the edit.
TEST_P(WrongSlotTest, IsWrittenBackWhereItWasRead) {
  std::vector<Miner> miners;
  for (int i = 0; i < 6; ++i) miners.push_back(SampleMiner(i));
  miners[1].Slot = GetParam();
  const Bytes before = FileImage(miners);
  WriteFile(before);

  ASSERT_EQ(Run("]\r1\r777\r0\r"), 0);

  EXPECT_EQ(FileBytes(), WithField(before, 1, fields::Gold, LittleEndian(777, 4)));
  EXPECT_EQ(Offsets(files_.Of(Kind::Write)), (std::vector<std::int64_t>{0, At(1), At(1)}));
  Miner edited = miners[1];
  edited.Gold = 777;
  EXPECT_TRUE(ScreenShows(ScreenAtKey(8), PlayerScreenTexts(1, edited)));
}

INSTANTIATE_TEST_SUITE_P(Slots, WrongSlotTest,
                         ::testing::Values<std::int16_t>(4, 0, 6, 100, -1, 32767, -32768),
                         [](const auto& info) {
                           return "Slot" + testsupport::SpelledName(info.param);
                         });

}  // namespace
}  // namespace editor::testing
