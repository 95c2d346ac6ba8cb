// The undo: which change is chosen (the latest not undone, an undo's undo
// making a change count again, a change named whatever its kind, one
// undone refused with the undo that did it); what is put back in a record
// and what is a conflict (a field changed since, another miner in the
// place); and a whole undo on a real file, all or nothing, journaled as an
// undo of its change.

#include "cli/undo.h"

#include <gtest/gtest.h>
#include <sysexits.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/listing.h"
#include "editor/editor_run.h"
#include "editor/player_image.h"
#include "playerfile/other_locker.h"
#include "playerfile/scratch_dir.h"

namespace cli::testing {

using miners::AppendListedValue;
using miners::FieldMeaning;
using miners::FieldValue;
using miners::FieldValues;
using miners::MeaningOf;
namespace {

using namespace editor::testing;

struct ChoiceCase {
  const char* Name;
  // Each change: its number, "<N" for an undo of change N, "?" for one
  // that did not land.
  std::vector<std::string> Changes;
  std::optional<std::int64_t> Wanted;
  std::int64_t Chosen;
  std::string Refusal;
  std::vector<std::string> Passed = {};
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }

std::vector<JournalChange> Journal(const std::vector<std::string>& changes) {
  std::vector<JournalChange> journal;
  for (const std::string& change : changes) {
    const std::size_t undo = change.find('<');
    journal.push_back({std::stoll(change),
                       undo == std::string::npos ? 0 : std::stoll(change.substr(undo + 1)),
                       !change.ends_with('?')});
  }
  return journal;
}

class ChooseChangeTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseChangeTest, PicksTheChangeOrSaysWhyNone) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(ChooseChange(Journal(c.Changes), c.Wanted, "J"),
            (UndoChoice{c.Chosen, c.Refusal, c.Passed}));
}

const std::string NothingLeft =
    "nothing to undo: every change in J is undone, is an undo or did not land (undo one by its "
    "number to make it again)";
const std::string Passed3 =
    "change 3 is not known to have landed (its close is not in the journal); not undone, going "
    "to the one before";

INSTANTIATE_TEST_SUITE_P(
    Journals, ChooseChangeTest,
    ::testing::Values(
        ChoiceCase{"TheLatestChange", {"1", "2", "3"}, std::nullopt, 3, ""},
        ChoiceCase{"StepsBackPastWhatIsUndone", {"1", "2", "3<2"}, std::nullopt, 1, ""},
        ChoiceCase{
            "AnUndoUndoneMakesItsChangeCountAgain", {"1", "2<1", "3<2"}, std::nullopt, 1, ""},
        ChoiceCase{"NothingLeftWhenAllIsUndone", {"1", "2<1"}, std::nullopt, 0, NothingLeft},
        ChoiceCase{
            "NothingInAnEmptyJournal", {}, std::nullopt, 0, "nothing to undo: J holds no change"},
        ChoiceCase{"AnUndoNamedIsTaken", {"1", "2<1"}, 2, 2, ""},
        ChoiceCase{"AChangeNamedThatIsUndoneNamesTheUndo",
                   {"1", "2<1"},
                   1,
                   0,
                   "change 1 was undone by change 2; undo change 2 to make it again"},
        ChoiceCase{"AChangeRedoneMayBeUndoneAgain", {"1", "2<1", "3<2"}, 1, 1, ""},
        ChoiceCase{"UndoneAgainAfterItWasRedone",
                   {"1", "2<1", "3<2", "4<1"},
                   1,
                   0,
                   "change 1 was undone by change 4; undo change 4 to make it again"},
        ChoiceCase{"AChangeTheJournalDoesNotHold", {"1"}, 7, 0, "J holds no change 7"},
        ChoiceCase{"ChangeZeroIsAChangeNumberToo", {"1"}, 0, 0, "J holds no change 0"},
        ChoiceCase{"AnUndoOfALaterChangeUndoesNothing", {"1<2", "2"}, std::nullopt, 2, ""},
        // An undo killed or failed before it landed: tried again.
        ChoiceCase{"AnUndoThatDidNotLandIsTriedAgain", {"1", "2", "3<2?"}, std::nullopt, 2, ""},
        ChoiceCase{"AnUndoThatDidNotLandLeavesItsChangeUndoable", {"1", "2", "3<2?"}, 2, 2, ""},
        ChoiceCase{"AnUndoThatDidNotLandMayBeNamed",
                   {"1", "2", "3<2?"},
                   3,
                   0,
                   "change 3 never landed: J holds no close of it, so the file may not hold it; "
                   "nothing was put back"},
        // A change journaled and never written is no plain undo's.
        ChoiceCase{
            "AChangeThatDidNotLandIsPassed", {"1", "2", "3?"}, std::nullopt, 2, "", {Passed3}},
        ChoiceCase{"AChangeThatDidNotLandIsRefusedByNumber",
                   {"1", "2", "3?"},
                   3,
                   0,
                   "change 3 never landed: J holds no close of it, so the file may not hold it; "
                   "nothing was put back"},
        ChoiceCase{
            "NothingButAChangeThatDidNotLand", {"3?"}, std::nullopt, 0, NothingLeft, {Passed3}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.Name; });

TEST(UndoneChange, ReadsOnlyAnUndosHow) {
  EXPECT_EQ(UndoneChange("undo 12"), 12);
  for (const char* how :
       {"set", "edit", "undo", "undo ", "undo 12x", "undo -3", "undo 0", "Undo 4"}) {
    EXPECT_EQ(UndoneChange(how), 0) << how;
  }
}

// One record, as a test fixture writes it: what the change left of René
// Dubois at player 3, and the change's lines about him.
Miner Rene() {
  Miner miner = SampleMiner(3);
  miner.FirstName = "Ren\x82";  // code page 437
  miner.LastName = "Dubois";
  miner.Gold = 500;
  miner.TurnsUsed = 0;
  return miner;
}

playerfile::PlayerRecord RecordOf(const Miner& miner) {
  playerfile::PlayerRecord record;
  const Bytes bytes = RecordImage(miner);
  std::copy(bytes.begin(), bytes.end(), record.Bytes.begin());
  return record;
}

// The texts are the tests' own literals, which outlive every case.
ChangeLine Line(std::string_view field, std::string_view from, std::string_view to,
                std::string_view first = "René") {
  return {3, first, "Dubois", field, from, to};
}

struct PutBackCase {
  const char* Name;
  // The record as it is now, and the change's lines.
  Miner Now;
  std::vector<ChangeLine> Lines;
  // The record put back, and the conflicts told.
  Miner Expected;
  std::string Conflicts;
};

void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.Name; }

template <typename Change>
Miner Changed(Miner miner, Change change) {
  change(miner);
  return miner;
}

class PutBackTest : public ::testing::TestWithParam<PutBackCase> {};

TEST_P(PutBackTest, SetsBackWhatTheChangeLeftAndNothingElse) {
  const PutBackCase& c = GetParam();
  playerfile::PlayerRecord record = RecordOf(c.Now);
  ChangeList changes(true, false);
  Conflicts conflicts;
  PutBackPlayer(12, 3, c.Lines, record, changes, conflicts);
  // Compared as listed: a name set back keeps the bytes behind it, as
  // every stored text does.
  std::string got;
  std::string expected;
  AppendListingLine(got, 3, record);
  AppendListingLine(expected, 3, RecordOf(c.Expected));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(conflicts.Text(), c.Conflicts);
  EXPECT_EQ(conflicts.Count(),
            static_cast<std::size_t>(std::count(c.Conflicts.begin(), c.Conflicts.end(), '\n')));
}

INSTANTIATE_TEST_SUITE_P(
    Records, PutBackTest,
    ::testing::Values(
        PutBackCase{"AFieldAsTheChangeLeftItIsSetBack",
                    Rene(),
                    {Line("gold", "1200", "500"), Line("turns_left", "4", "10")},
                    Changed(Rene(),
                            [](Miner& m) {
                              m.Gold = 1200;
                              m.TurnsUsed = 6;
                            }),
                    ""},
        PutBackCase{
            "AFieldAlreadyAsBeforeIsNothingToDo", Rene(), {Line("gold", "500", "77")}, Rene(), ""},
        PutBackCase{"AFieldChangedSinceIsAConflictAndTheRestGoesBack",
                    Changed(Rene(), [](Miner& m) { m.Gold = 900; }),
                    {Line("gold", "1200", "500"), Line("turns_left", "4", "10")},
                    Changed(Rene(),
                            [](Miner& m) {
                              m.Gold = 900;
                              m.TurnsUsed = 6;
                            }),
                    "playeredit: change 12: player 3 (René Dubois): gold is 900 now, not 500 as "
                    "change 12 left it\n"},
        PutBackCase{"AnotherMinerInThePlaceKeepsEverything",
                    Changed(Rene(),
                            [](Miner& m) {
                              m.FirstName = "Bj\x94rn";
                              m.LastName = "Str\x94m";
                            }),
                    {Line("gold", "1200", "500")},
                    Changed(Rene(),
                            [](Miner& m) {
                              m.FirstName = "Bj\x94rn";
                              m.LastName = "Str\x94m";
                            }),
                    "playeredit: change 12: player 3 (René Dubois): another miner is there now, "
                    "Björn Ström; nothing of it is put back\n"},
        PutBackCase{"ANameTheChangeSetIsStillTheMiner",
                    Changed(Rene(),
                            [](Miner& m) {
                              m.FirstName =
                                  "Ren\x82"
                                  "e";
                            }),
                    {Line("first_name", "René", "Renée"), Line("gold", "1200", "500")},
                    Changed(Rene(), [](Miner& m) { m.Gold = 1200; }),
                    ""},
        PutBackCase{"ADateAndTheLowestAmountGoBackAsListed",
                    Changed(Rene(), [](Miner& m) { m.LastPlayed = "12/19/1995"; }),
                    {Line("coins_on_hand", "-2147483648", "203"),
                     Line("date_last_played", "03/13/1994", "12/19/1995")},
                    Changed(Rene(), [](Miner& m) { m.CoinsOnHand = -2147483647 - 1; }),
                    ""},
        PutBackCase{
            "AValueThatCannotBeStoredIsAConflict",
            Rene(),
            {Line("gold", "12x", "500"), Line("slot", "4", "3"), Line("turns_left", "4", "10")},
            Changed(Rene(), [](Miner& m) { m.TurnsUsed = 6; }),
            "playeredit: change 12: player 3 (René Dubois): gold: '12x' is not a number; "
            "it cannot be put back\n"
            "playeredit: change 12: player 3 (René Dubois): 'slot' is no field that can "
            "be put back\n"}),
    [](const ::testing::TestParamInfo<PutBackCase>& info) { return info.param.Name; });

TEST(Conflicts, TellsFiftyThenHowManyMore) {
  Conflicts conflicts;
  for (int i = 0; i < 53; ++i) conflicts.Add("conflict " + std::to_string(i));
  const std::string text = conflicts.Text();
  EXPECT_EQ(conflicts.Count(), 53u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
  EXPECT_NE(text.find("playeredit: conflict 49\n"), std::string::npos);
  EXPECT_EQ(text.find("conflict 50\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("playeredit: and 3 more conflicts\n")) << text;
}

// A whole undo on a real file and journal, through the scripted edits' road.
class RunUndoTest : public ::testing::Test {
 protected:
  static constexpr const char* Journal = "PLAYER.DAT.journal";

  ScriptedEdit Edit(std::string how) const {
    ScriptedEdit edit;
    edit.FileName = PlayerFileName;
    edit.ListChanges = true;
    edit.Journal.Path = Journal;
    edit.Journal.How = std::move(how);
    edit.Journal.User = "tester";
    return edit;
  }
  EditOutcome SetAll(std::string_view column, std::string_view value) {
    ScriptedEdit edit = Edit("set");
    const miners::FieldMeaning& field = *miners::FieldForColumn(column);
    edit.Values[field] = std::get<FieldValue>(ReadFieldValue(field, value));
    return RunScriptedEdit(files_, edit);
  }
  UndoOutcome Undo(std::optional<std::int64_t> change = std::nullopt, bool keepNewer = false,
                   bool dryRun = false) {
    UndoRequest request;
    request.Edit = Edit("undo");
    request.Edit.DryRun = dryRun;
    request.Change = change;
    request.KeepNewer = keepNewer;
    return RunUndo(files_, request);
  }
  std::string JournalText() const {
    std::ifstream in(Journal, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int Writes() const {
    return static_cast<int>(
        std::count_if(files_.Calls.begin(), files_.Calls.end(),
                      [](const FileCall& call) { return call.What == FileCall::Kind::Write; }));
  }
  void WriteFile(const Bytes& bytes) { playerfile::testing::WriteBytes(PlayerFileName, bytes); }
  Bytes FileBytes() const { return playerfile::testing::ReadBytes(PlayerFileName); }

  // The file, the journal and the writes so far, to show that an undo
  // after this wrote nothing.
  struct Untouched {
    Bytes File;
    std::string Journal;
    int Writes = 0;
  };
  Untouched Now() const { return {FileBytes(), JournalText(), Writes()}; }
  // An undo that came to `status`, telling `errors`, and wrote nothing.
  void ExpectNothingWritten(const UndoOutcome& outcome, int status, const std::string& errors,
                            const Untouched& was) const {
    EXPECT_EQ(outcome.Edit.Status, status);
    EXPECT_EQ(outcome.Edit.Errors, errors);
    EXPECT_EQ(FileBytes(), was.File);
    EXPECT_EQ(JournalText(), was.Journal);
    EXPECT_EQ(Writes(), was.Writes);
  }

  playerfile::testing::ScratchDir dir_;
  RecordingFileOps files_;
};

TEST_F(RunUndoTest, PutsTheFileBackAndJournalsItAsAnUndo) {
  const Bytes before = SampleFile(12);
  WriteFile(before);
  ASSERT_EQ(SetAll("gold", "7").Status, 0);
  const Bytes set = FileBytes();
  ASSERT_NE(set, before);

  const UndoOutcome undone = Undo();
  EXPECT_FALSE(undone.JournalFailure);
  EXPECT_EQ(undone.Edit.Status, 0);
  EXPECT_EQ(undone.Edit.Errors, "");
  EXPECT_TRUE(undone.Told.starts_with("playeredit: put back change 1 (tester, ")) << undone.Told;
  EXPECT_TRUE(undone.Told.ends_with("Z, 12 players)\n")) << undone.Told;
  EXPECT_EQ(FileBytes(), before);
  EXPECT_TRUE(undone.Edit.Changes.starts_with("player\tfield\tfrom\tto\n0\tgold\t7\t1000\n"))
      << undone.Edit.Changes;
  // The header, the set's twelve lines and its close, then the undo's, as
  // change 2.
  std::istringstream journal(JournalText());
  std::vector<std::string> lines;
  for (std::string line; std::getline(journal, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + 12 + 1 + 12 + 1);
  lines.erase(lines.begin() + 13);
  EXPECT_TRUE(lines[13].starts_with("2\t")) << lines[13];
  EXPECT_NE(lines[13].find("\ttester\tundo 1\t0\tAda\tStone\tgold\t7\t1000"), std::string::npos)
      << lines[13];

  // The undo undone: the change made again.
  EXPECT_EQ(Undo(2).Edit.Status, 0);
  EXPECT_EQ(FileBytes(), set);
}

TEST_F(RunUndoTest, AConflictWritesNothingUnlessTheNewerIsKept) {
  WriteFile(SampleFile(4));
  ASSERT_EQ(SetAll("gold", "7").Status, 0);
  // The game's own change since, to player 2's gold.
  WriteFile(WithField(FileBytes(), 2, fields::Gold, LittleEndian(900, 4)));
  const Untouched was = Now();

  const std::string conflict =
      "playeredit: change 1: player 2 (Cora Quarry): gold is 900 now, not 7 as change 1 left "
      "it\n";
  ExpectNothingWritten(Undo(), EX_DATAERR, conflict, was);

  const UndoOutcome dry = Undo(std::nullopt, true, true);
  ExpectNothingWritten(dry, 0, conflict, was);
  EXPECT_EQ(dry.Edit.Changes,
            "player\tfield\tfrom\tto\n0\tgold\t7\t1000\n1\tgold\t7\t1001\n3\tgold\t7\t1003\n");

  const UndoOutcome kept = Undo(std::nullopt, true);
  EXPECT_EQ(kept.Edit.Status, 0);
  EXPECT_EQ(kept.Edit.Errors, conflict);
  Bytes expected = SampleFile(4);
  expected = WithField(expected, 2, fields::Gold, LittleEndian(900, 4));
  EXPECT_EQ(FileBytes(), expected);
}

// A journal written by hand, its players out of order, one player's lines
// apart, and a player the file no longer holds (the game shortened it):
// that one is a conflict, the others go back each in its own record.
TEST_F(RunUndoTest, LinesOutOfOrderAndAPlayerGoneFromTheFile) {
  Bytes now = WithField(SampleFile(4), 0, fields::Gold, LittleEndian(7, 4));
  now = WithField(now, 2, fields::Gold, LittleEndian(8, 4));
  now = WithField(now, 2, fields::CoinsOnHand, LittleEndian(9, 4));
  WriteFile(now);
  {
    std::ofstream out(Journal, std::ios::binary);
    const std::string head = "1\t2026-12-19T03:12:45Z\tsysop\tapply\t";
    out << head << "2\tCora\tQuarry\tgold\t1002\t8\n"
        << head << "9\tAnn\tLee\tgold\t5\t6\n"
        << head << "0\tAda\tStone\tgold\t1000\t7\n"
        << head << "2\tCora\tQuarry\tcoins_on_hand\t202\t9\n";
  }
  const std::string gone =
      "playeredit: change 1: player 9 (Ann Lee): the file holds players 0 to 3 now\n";
  const Untouched was = Now();
  ExpectNothingWritten(Undo(), EX_DATAERR, gone, was);

  const UndoOutcome kept = Undo(std::nullopt, true);
  EXPECT_EQ(kept.Edit.Status, 0);
  EXPECT_EQ(kept.Edit.Errors, gone);
  EXPECT_EQ(
      kept.Edit.Changes,
      "player\tfield\tfrom\tto\n0\tgold\t7\t1000\n2\tgold\t8\t1002\n2\tcoins_on_hand\t9\t202\n");
  EXPECT_EQ(FileBytes(), SampleFile(4));
}

// Another program keeping a record locked past the wait: 75, as for every
// scripted edit, and nothing read or written.
TEST_F(RunUndoTest, ALockKeptByAnotherIsComeBackTo) {
  WriteFile(SampleFile(3));
  ASSERT_EQ(SetAll("gold", "7").Status, 0);
  playerfile::testing::OtherLocker other(PlayerFileName, 2 * RecordSize, RecordSize);
  ASSERT_TRUE(other.Held());
  UndoRequest request;
  request.Edit = Edit("undo");
  request.Edit.LockWait = std::chrono::milliseconds(0);
  const Untouched was = Now();
  ExpectNothingWritten(
      RunUndo(files_, request), EX_TEMPFAIL,
      "playeredit: PLAYER.DAT: player 2 is locked by another program; nothing was written\n", was);
}

// The values put back by hand since: nothing to write, and said so, as
// no undo is journaled and the next one comes to the same change.
TEST_F(RunUndoTest, NothingLeftOfTheChangeIsSaid) {
  WriteFile(SampleFile(3));
  ASSERT_EQ(SetAll("gold", "7").Status, 0);
  WriteFile(SampleFile(3));
  const Untouched was = Now();
  ExpectNothingWritten(
      Undo(), 0,
      "playeredit: change 1: the file holds nothing of it to put back; nothing was written\n", was);
}

TEST_F(RunUndoTest, ALineThatDoesNotParseIsPassedOver) {
  WriteFile(SampleFile(2));
  ASSERT_EQ(SetAll("gold", "7").Status, 0);
  {
    std::ofstream out(Journal, std::ios::app | std::ios::binary);
    out << "2\tnot a time\n";
  }
  EXPECT_EQ(Undo().Edit.Status, 0);
  EXPECT_EQ(FileBytes(), SampleFile(2));
}

TEST_F(RunUndoTest, NoJournalIsNothingToUndo) {
  WriteFile(SampleFile(2));
  const UndoOutcome outcome = Undo();
  EXPECT_EQ(outcome.Edit.Status, EX_DATAERR);
  EXPECT_EQ(outcome.Edit.Errors,
            "playeredit: nothing to undo: PLAYER.DAT.journal holds no change\n");
  EXPECT_EQ(Writes(), 0);
}

}  // namespace
}  // namespace cli::testing
