// The check of a player file: each record's problems on their own, the
// game's date form, and what only the whole file shows (two miners of the
// same names, a trailing partial record, a file that is no player file).

#include "cli/file_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "editor/player_image.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

// Builds player records in memory, hands them to the checks and compares the answers as text. A
// Miner is changed as a value, RecordImage lays it out as bytes, AsRecord copies those into a
// PlayerRecord, and Told flattens the resulting problems into one string each. The first two
// suites are tables of cases, one record or one date at a time. The tests behind them mostly run
// many records through a single FileCheck by way of Checked, which adds them by index and then
// calls Finish. The last two pin the exact wording of the summary and of both printed forms.
playerfile::PlayerRecord AsRecord(const Bytes& image) {
  playerfile::PlayerRecord record;
  std::copy_n(image.begin(), RecordSize, record.Bytes.begin());
  return record;
}

// A sound miner at its place, then changed by the case.
playerfile::PlayerRecord Record(int player, const std::function<void(Miner&)>& change = {}) {
  Miner miner = SampleMiner(player);
  // Without a change the function object is empty, and calling an empty std::function throws,
  // hence the test first.
  if (change) change(miner);
  return AsRecord(RecordImage(miner));
}

// Keeps the order of the problems, so a comparison with the result also pins the order in which
// they are told.
std::vector<std::string> Told(const std::vector<FileProblem>& problems) {
  std::vector<std::string> told;
  for (const FileProblem& problem : problems) {
    // A slot problem of player 12 reads "12 [slot] slot is 14, not 12"; a problem tied to no field
    // keeps its empty brackets, as in "7 [] same names as ...".
    told.push_back((problem.Player ? std::to_string(*problem.Player) : std::string("file")) + " [" +
                   std::string(problem.Field) + "] " + problem.Message);
  }
  return told;
}

// One record and what must be told of it. Change works on the Miner before it becomes bytes,
// Damage on the finished bytes; either may be left empty.
struct RecordCase {
  const char* Name;
  // Serves twice: the sample miner is made for this number, and the record is checked as standing
  // at this place, so the slot agrees unless the case changes it.
  int Player;
  std::function<void(Miner&)> Change;
  // The raw bytes a Miner cannot hold: a length byte past the capacity.
  std::function<void(Bytes&)> Damage;
  // The complete list in the order told; empty means the record is sound, and an extra problem
  // fails the case as much as a missing one.
  std::vector<std::string> Problems;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
  // otherwise dump the object's bytes.
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.Name; }
};

class RecordProblemsTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordProblemsTest, TellsEachProblemOfTheRecord) {
  const RecordCase& c = GetParam();
  Miner miner = SampleMiner(c.Player);
  if (c.Change) c.Change(miner);
  // The image has to be built between the two steps: a later change to the miner would no longer
  // reach the bytes, and Damage needs bytes to work on.
  Bytes image = RecordImage(miner);
  if (c.Damage) c.Damage(image);
  EXPECT_EQ(Told(RecordProblems(c.Player, AsRecord(image))), c.Problems);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordProblemsTest,
    ::testing::Values(
        RecordCase{"Sound", 12, {}, {}, {}},
        RecordCase{"SlotNotItsPlace",
                   12,
                   [](Miner& m) { m.Slot = 14; },
                   {},
                   {"12 [slot] slot is 14, not 12"}},
        RecordCase{
            "NegativeSlot", 0, [](Miner& m) { m.Slot = -1; }, {}, {"0 [slot] slot is -1, not 0"}},
        RecordCase{"FirstNameLengthPastItsField",
                   3,
                   {},
                   [](Bytes& b) { b[fields::FirstName.Offset] = 31; },
                   {"3 [first_name] first_name: length byte is 31, past the field's 30 "
                    "characters"}},
        RecordCase{"LastNameLengthAtItsFieldIsSound",
                   3,
                   {},
                   [](Bytes& b) { b[fields::LastName.Offset] = 30; },
                   {}},
        RecordCase{"DateLengthPastItsField",
                   3,
                   {},
                   [](Bytes& b) { b[fields::LastPlayed.Offset] = 200; },
                   {"3 [date_last_played] date_last_played: length byte is 200, past the "
                    "field's 10 characters"}},
        RecordCase{"TurnsUsedAboveTen",
                   2,
                   [](Miner& m) { m.TurnsUsed = 11; },
                   {},
                   {"2 [turns_left] turns used is 11 (turns_left -1), outside 0 to 10"}},
        RecordCase{"TurnsUsedBelowZero",
                   2,
                   [](Miner& m) { m.TurnsUsed = -1; },
                   {},
                   {"2 [turns_left] turns used is -1 (turns_left 11), outside 0 to 10"}},
        RecordCase{"TurnsUsedTenIsSound", 2, [](Miner& m) { m.TurnsUsed = 10; }, {}, {}},
        RecordCase{"DateNotADate",
                   4,
                   [](Miner& m) { m.LastPlayed = "02/30/1994"; },
                   {},
                   {"4 [date_last_played] date_last_played: '02/30/1994' is not a date of the "
                    "form MM/DD/19YY"}},
        // What the editor stores for an empty line: no date, not a wrong
        // one, whatever the old date left behind the length byte.
        RecordCase{"EmptyDateIsSound", 4, [](Miner& m) { m.LastPlayed = ""; }, {}, {}},
        RecordCase{"EmptyDateOverAnOldOneIsSound",
                   4,
                   {},
                   [](Bytes& b) { b[fields::LastPlayed.Offset] = 0; },
                   {}},
        RecordCase{"BlankDate",
                   4,
                   [](Miner& m) { m.LastPlayed = "  "; },
                   {},
                   {"4 [date_last_played] date_last_played: '  ' is not a date of the form "
                    "MM/DD/19YY"}},
        // The date as the listing shows it: ESC as its glyph, never as itself.
        RecordCase{"DateWithAControlByte",
                   4,
                   [](Miner& m) { m.LastPlayed = "\x1b[2J"; },
                   {},
                   {"4 [date_last_played] date_last_played: '\xE2\x86\x90[2J' is not a date of "
                    "the form MM/DD/19YY"}},
        RecordCase{"EveryProblemAtOnce",
                   7,
                   [](Miner& m) {
                     m.Slot = 8;
                     m.TurnsUsed = 99;
                     m.LastPlayed = "yesterday";
                   },
                   [](Bytes& b) { b[fields::LastName.Offset] = 255; },
                   {"7 [slot] slot is 8, not 7",
                    "7 [last_name] last_name: length byte is 255, past the field's 30 characters",
                    "7 [turns_left] turns used is 99 (turns_left -89), outside 0 to 10",
                    "7 [date_last_played] date_last_played: 'yesterday' is not a date of the "
                    "form MM/DD/19YY"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct DateCase {
  const char* Name;
  std::string Text;
  bool Date;
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.Name; }
};

class GameDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(GameDateTest, TakesOnlyRealDatesOfTheGamesForm) {
  EXPECT_EQ(IsGameDate(GetParam().Text), GetParam().Date) << GetParam().Text;
}

// Years run from 1900 to 1999 only. 1996 divides by 4 and has its February 29; 1900 divides by 100
// but not by 400, so it has none. The blanks are ten characters, the length of a real date, so
// length alone must not be enough to pass.
INSTANTIATE_TEST_SUITE_P(Dates, GameDateTest,
                         ::testing::Values(DateCase{"Usual", "03/14/1994", true},
                                           DateCase{"FirstDay", "01/01/1900", true},
                                           DateCase{"LastDay", "12/31/1999", true},
                                           DateCase{"LeapDay", "02/29/1996", true},
                                           DateCase{"LeapDayOfNoLeapYear", "02/29/1995", false},
                                           DateCase{"LeapDayOf1900", "02/29/1900", false},
                                           DateCase{"DayThirtyOneOfApril", "04/31/1994", false},
                                           DateCase{"MonthZero", "00/10/1994", false},
                                           DateCase{"MonthThirteen", "13/10/1994", false},
                                           DateCase{"DayZero", "03/00/1994", false},
                                           DateCase{"OtherCentury", "03/14/2004", false},
                                           DateCase{"OtherSeparator", "03-14-1994", false},
                                           DateCase{"DayBeforeMonth", "14/03/1994", false},
                                           DateCase{"TwoDigitYear", "03/14/94", false},
                                           DateCase{"Blanks", "          ", false},
                                           DateCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// What the check tells of the records, in the order told; `cut`: the input
// went on past them.
std::vector<std::string> Checked(const std::vector<playerfile::PlayerRecord>& records,
                                 std::size_t partialBytes = 0, bool cut = false) {
  std::vector<FileProblem> told;
  FileCheck check([&](const FileProblem& problem) { told.push_back(problem); });
  for (std::size_t i = 0; i < records.size(); ++i) {
    check.Add(static_cast<std::int64_t>(i), records[i]);
  }
  check.Finish(partialBytes, cut);
  EXPECT_EQ(check.Players(), static_cast<std::int64_t>(records.size()));
  EXPECT_EQ(check.Problems(), told.size());
  return Told(told);
}

// Everything but the names stays as SampleMiner makes it for this place, so only the names can
// give rise to a problem.
Miner Named(int player, std::string first, std::string last) {
  Miner miner = SampleMiner(player);
  miner.FirstName = std::move(first);
  miner.LastName = std::move(last);
  return miner;
}

// Sample miners 0 to 4 have names of their own.
std::vector<playerfile::PlayerRecord> Sound(int count) {
  std::vector<playerfile::PlayerRecord> records;
  for (int i = 0; i < count; ++i) {
    // The number in the first name keeps all the miners apart for any count, so no pair of the
    // same names arises by accident.
    records.push_back(AsRecord(RecordImage(Named(i, "Miner" + std::to_string(i), "Deep"))));
  }
  return records;
}

TEST(FileCheck, ASoundFileHasNoProblem) {
  EXPECT_EQ(Checked(Sound(2000)), std::vector<std::string>{});
  // No records and no left-over bytes is a sound file too, not one that fails to be a player file.
  EXPECT_EQ(Checked({}), std::vector<std::string>{});
}

// The write-back knows a miner by the two names alone: the later of each
// pair is told, naming the first, also when the bytes behind the names
// differ; names that differ only in case, or in one of the two, are others.
TEST(FileCheck, TellsMinersOfTheSameNamesNamingBoth) {
  std::vector<playerfile::PlayerRecord> records = Sound(10);
  Miner copy = Named(7, "Miner2", "Deep");
  // Makes the two records differ outside the names, so a comparison of whole records would miss
  // this pair.
  copy.Junk = 'z';
  records[7] = AsRecord(RecordImage(copy));
  // A third miner of these names is told against player 2, the first holder, not against player 7.
  records[9] = AsRecord(RecordImage(Named(9, "Miner2", "Deep")));
  records[4] = AsRecord(RecordImage(Named(4, "René", "Dubois")));
  records[5] = AsRecord(RecordImage(Named(5, "rené", "Dubois")));
  records[6] = AsRecord(RecordImage(Named(6, "René", "Duboi")));
  // The inner parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // between the strings.
  EXPECT_EQ(
      Checked(records),
      (std::vector<std::string>{
          "7 [] same names as player 2, 'Miner2 Deep'; a write-back cannot tell them apart",
          "9 [] same names as player 2, 'Miner2 Deep'; a write-back cannot tell them apart"}));
}

// Names whose bytes differ but that the listing shows alike are one miner
// to a table's line and to an undo, as to the write-back: bytes 0 and 255
// list as blanks, and a length byte past the field lists its capacity.
TEST(FileCheck, TellsMinersWhoseNamesListAlike) {
  std::vector<playerfile::PlayerRecord> records = Sound(6);
  records[1] = AsRecord(RecordImage(Named(1, "Ann ", "Berg")));
  records[3] = AsRecord(RecordImage(Named(3, std::string("Ann\0", 4), "Berg")));
  records[4] = AsRecord(RecordImage(Named(4, "Ann\xFF", "Berg")));
  const std::string thirty(30, 'L');
  records[0] = AsRecord(RecordImage(Named(0, "Long", thirty)));
  Bytes past = RecordImage(Named(5, "Long", thirty + "X"));
  past[fields::LastName.Offset] = 31;
  records[5] = AsRecord(past);
  EXPECT_EQ(Checked(records),
            (std::vector<std::string>{
                "3 [] same names as player 1, 'Ann  Berg'; a write-back cannot tell them apart",
                "4 [] same names as player 1, 'Ann  Berg'; a write-back cannot tell them apart",
                "5 [last_name] last_name: length byte is 31, past the field's 30 characters",
                "5 [] same names as player 0, 'Long " + thirty +
                    "'; a write-back cannot tell them apart"}));
}

// Records that name no miner at all (blanks, or bytes the screen shows as
// blanks) are not one miner many times over.
TEST(FileCheck, BlankNamesAreNoMiner) {
  std::vector<playerfile::PlayerRecord> records = Sound(4);
  records[1] = AsRecord(RecordImage(Named(1, "", "")));
  // The length is given because a string built from the bare literal would end at its zero byte.
  records[2] = AsRecord(RecordImage(Named(2, "  ", std::string("\0\xFF", 2))));
  // The same empty names as player 1, so this pair would be told if blank names were compared.
  records[3] = AsRecord(RecordImage(Named(3, "", "")));
  EXPECT_EQ(Checked(records), std::vector<std::string>{});
}

// Problems come in player order, the file's own last.
TEST(FileCheck, TellsProblemsInPlayerOrderThenThePartialRecord) {
  std::vector<playerfile::PlayerRecord> records = Sound(6);
  records[5] = AsRecord(RecordImage(Named(5, "Miner1", "Deep")));
  // Record starts from SampleMiner, whose names are not those Sound gives, so they are set again
  // here and the slot stays the only thing wrong.
  records[3] = Record(3, [](Miner& m) {
    m.FirstName = "Miner3";
    m.LastName = "Deep";
    m.Slot = 30;
  });
  EXPECT_EQ(Checked(records, 40),
            (std::vector<std::string>{
                "3 [slot] slot is 30, not 3",
                "5 [] same names as player 1, 'Miner1 Deep'; a write-back cannot tell them apart",
                "file [] a trailing partial record of 40 bytes"}));
  // Left-over bytes are told even when there is no whole record before them, and a single one is a
  // "byte", not "bytes".
  EXPECT_EQ(Checked({}, 1),
            std::vector<std::string>{"file [] a trailing partial record of 1 byte"});
}

// Most records failing two checks or more: the file is said to be no player
// file, once, instead of thousands of lines; a damaged minority is told
// record by record.
TEST(FileCheck, SaysOnceThatAFileIsNoPlayerFile) {
  playerfile::PlayerRecord text;
  // The letter is byte 120, past the 30 characters of a name and the 10 of a date when read as a
  // length, so each such record fails several checks at once.
  std::fill(text.Bytes.begin(), text.Bytes.end(), 'x');
  std::vector<playerfile::PlayerRecord> records(2812, text);
  // One sound record among the 2,812 shows that the message counts the failing ones, 2,811, and
  // not simply all.
  records[0] = Sound(1)[0];
  // The 12 left-over bytes are passed in but not told: the one line replaces every other problem,
  // the partial record's included.
  EXPECT_EQ(Checked(records, 12),
            std::vector<std::string>{
                "file [] not a player file (2,811 of 2,812 records fail two or more checks)"});

  std::vector<playerfile::PlayerRecord> damaged = Sound(5);
  // Two bad records of five are a minority, so the verdict on the whole file must not appear.
  damaged[1] = damaged[2] = text;
  const std::vector<std::string> told = Checked(damaged);
  // More than one line for each damaged record on average; the exact wording is left to the record
  // cases above.
  EXPECT_GT(told.size(), 2u);
  EXPECT_TRUE(std::none_of(told.begin(), told.end(), [](const std::string& line) {
    return line.find("not a player file") != std::string::npos;
  }));
}

// A file of a sound start and a no-file end, and the reverse: the
// judgement on the first records, then said again of the whole file.
TEST(FileCheck, JudgesTheFirstRecordsThenTheWholeFile) {
  playerfile::PlayerRecord text;
  std::fill(text.Bytes.begin(), text.Bytes.end(), 'x');
  std::vector<playerfile::PlayerRecord> soundStart = Sound(600);
  soundStart.resize(1300, text);
  const std::vector<std::string> told = Checked(soundStart);
  // Each text record's own problems, and the same names as the first one's.
  const std::size_t each = RecordProblems(600, text).size();
  ASSERT_EQ(told.size(), 700 * each + 699 + 1);
  EXPECT_EQ(told.front(), "600 [slot] slot is 30840, not 600");  // "xx" as a 16-bit number
  EXPECT_EQ(told.back(),
            "file [] not a player file (700 of 1,300 records fail two or more checks)");

  std::vector<playerfile::PlayerRecord> textStart(600, text);
  const std::vector<playerfile::PlayerRecord> rest = Sound(2000);
  textStart.insert(textStart.end(), rest.begin() + 600, rest.end());
  EXPECT_EQ(Checked(textStart, 12),
            std::vector<std::string>{
                "file [] not a player file (512 of its first 512 records fail two or more "
                "checks)"});
}

// Each problem is told as its record comes in, not kept to the end: those
// of the first records once they are judged a player file's.
TEST(FileCheck, TellsProblemsAsTheRecordsComeIn) {
  std::vector<FileProblem> told;
  FileCheck check([&](const FileProblem& problem) { told.push_back(problem); });
  const std::vector<playerfile::PlayerRecord> records = Sound(1000);
  const auto add = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
      playerfile::PlayerRecord record = records[static_cast<std::size_t>(i)];
      if (i % 100 == 50) record.SetSlot(7);
      check.Add(i, record);
    }
  };
  add(0, FileCheck::JudgedRecords - 1);
  EXPECT_TRUE(told.empty());
  add(FileCheck::JudgedRecords - 1, FileCheck::JudgedRecords);
  EXPECT_EQ(told.size(), 5u);
  add(FileCheck::JudgedRecords, 951);
  ASSERT_EQ(told.size(), 10u);
  EXPECT_EQ(told.back().Player, 950);
  EXPECT_EQ(check.Problems(), 10u);
}

// Input past the most records a player file holds: said, in place of a
// partial record, which there is none of at a cut.
TEST(FileCheck, TellsInputCutAtTheLargestPlayerFile) {
  EXPECT_EQ(Checked(Sound(3), 40, true),
            std::vector<std::string>{
                "file [] more than 32,768 records, the most a player file holds; read no "
                "further"});
}

// Far more names than one page holds, and than the first table has slots
// for: each is new once, and then its first player, whatever came since.
TEST(NamesSeen, KeepsEveryNameAcrossPagesAndGrowths) {
  NamesSeen seen;
  const auto key = [](int i) { return "Miner" + std::to_string(i) + "\tof the deep mines\t"; };
  constexpr int Names = 40000;
  for (int i = 0; i < Names; ++i) {
    ASSERT_EQ(seen.FirstUnder(key(i), i), std::nullopt) << i;
  }
  for (int i = 0; i < Names; i += 7) {
    EXPECT_EQ(seen.FirstUnder(key(i), Names + i), i);
  }
  EXPECT_EQ(seen.FirstUnder("", 1), std::nullopt);
  EXPECT_EQ(seen.FirstUnder("", 2), 1);
}

TEST(FileCheck, SummaryCountsPlayersAndProblems) {
  // Counts here are written without a thousands separator, unlike those in the "not a player file"
  // message.
  EXPECT_EQ(CheckSummary(3000, 2), "3000 players, 2 problems\n");
  EXPECT_EQ(CheckSummary(1, 1), "1 player, 1 problem\n");
  EXPECT_EQ(CheckSummary(0, 0), "0 players, 0 problems\n");
}

// Standard error's lines name the file, and the player where there is one;
// the JSON form has the same problems and ends with the summary.
TEST(FileCheck, ProblemsAreToldInBothForms) {
  std::string lines;
  std::string json;
  for (const FileProblem& problem :
       {FileProblem{12, "slot", "slot is 14, not 12"},
        FileProblem{std::nullopt, {}, "a trailing partial record of 3 bytes"}}) {
    AppendProblemLine(lines, "PLAYER.DAT", problem);
    AppendProblemJson(json, problem);
  }
  EXPECT_EQ(lines,
            "playeredit: PLAYER.DAT: player 12: slot is 14, not 12\n"
            "playeredit: PLAYER.DAT: a trailing partial record of 3 bytes\n");
  EXPECT_EQ(json,
            "{\"player\":12,\"field\":\"slot\",\"problem\":\"slot is 14, not 12\"}\n"
            "{\"player\":null,\"field\":null,\"problem\":\"a trailing partial record of 3 "
            "bytes\"}\n");
  EXPECT_EQ(CheckSummaryJson(20, 2), "{\"players\":20,\"problems\":2}\n");
}

}  // namespace
}  // namespace cli::testing

namespace cli {
namespace {

// The verdict alone, as the editor and the forms that write ask it: more
// than half the records failing two or more checks, not half; a record
// with one problem is no sign.
TEST(PlayerFileVerdict, IsNoPlayerFileOnlyPastHalf) {
  const struct {
    std::vector<std::size_t> Problems;  // a record's count each
    bool PlayerFile;
  } cases[] = {
      {{}, true}, {{2, 0}, true}, {{2, 3, 0}, false}, {{1, 1, 1}, true}, {{5}, false},
  };
  for (const auto& c : cases) {
    PlayerFileVerdict verdict;
    for (const std::size_t problems : c.Problems) verdict.Add(problems);
    EXPECT_EQ(verdict.IsPlayerFile(), c.PlayerFile) << c.Problems.size() << " records";
  }
  PlayerFileVerdict text;
  for (int i = 0; i < 1200; ++i) text.Add(3);
  EXPECT_EQ(text.Problem().Message,
            "not a player file (1,200 of 1,200 records fail two or more checks)");
  EXPECT_FALSE(text.Problem().Player);
}

}  // namespace
}  // namespace cli
