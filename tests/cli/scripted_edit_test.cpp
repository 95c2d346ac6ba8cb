// Scripted edits on a real file with every file call logged: the lock, the
// fresh read, the writes of the changed runs alone and the one sync; what
// a dry run leaves out; the changes told; every error found before anything
// is written.

#include "cli/scripted_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "cli/listing.h"
#include "cli/listing_lines.h"
#include "editor/editor_run.h"
#include "editor/player_image.h"
#include "playerfile/other_locker.h"
#include "playerfile/scratch_dir.h"

namespace cli::testing {

using miners::FieldValue;
using miners::FieldValues;
namespace {

using Kind = FileCall::Kind;

std::int64_t At(int record) { return static_cast<std::int64_t>(record) * RecordSize; }

FieldValues Values(std::vector<std::pair<std::string_view, std::string_view>> given) {
  FieldValues values;
  for (const auto& [column, text] : given) {
    const miners::FieldMeaning& field = *miners::FieldForColumn(column);
    values[field] = std::get<FieldValue>(ReadFieldValue(field, text));
  }
  return values;
}

class ScriptedEditTest : public ::testing::Test {
 protected:
  EditOutcome Set(FieldValues values, std::optional<std::int64_t> player, bool dryRun = false) {
    ScriptedEdit edit;
    edit.FileName = PlayerFileName;
    edit.Values = values;
    edit.Player = player;
    edit.DryRun = dryRun;
    edit.ListChanges = true;
    return RunScriptedEdit(files_, edit);
  }
  EditOutcome Apply(std::string_view table, bool dryRun = false) {
    ScriptedEdit edit;
    edit.FileName = PlayerFileName;
    edit.FromTable = true;
    edit.TableName = "t.tsv";
    edit.Table = table;
    edit.DryRun = dryRun;
    edit.ListChanges = true;
    return RunScriptedEdit(files_, edit);
  }

  void WriteFile(const Bytes& bytes) { playerfile::testing::WriteBytes(PlayerFileName, bytes); }
  Bytes FileBytes() const { return playerfile::testing::ReadBytes(PlayerFileName); }

  // The calls that touch the file's bytes, its lock and its sync, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const FileCall& call : files_.Calls) {
      const std::string span = std::to_string(call.Offset) + "+" + std::to_string(call.Count);
      switch (call.What) {
        case Kind::Lock:
          calls.push_back("lock " + span);
          break;
        case Kind::LockShared:
          calls.push_back("shared " + span);
          break;
        case Kind::Read:
          calls.push_back("read " + span);
          break;
        case Kind::Write:
          calls.push_back("write " + span);
          break;
        case Kind::Sync:
          calls.push_back("sync");
          break;
        default:
          break;
      }
    }
    return calls;
  }

  playerfile::testing::ScratchDir dir_;
  RecordingFileOps files_;
};

// One player: only the named fields' bytes of its record change, read
// afresh under a lock on that record and written in one call, synced once.
TEST_F(ScriptedEditTest, OnePlayerGetsItsFieldsAndNothingElseChanges) {
  const Bytes before = SampleFile(5);
  WriteFile(before);
  const EditOutcome outcome =
      Set(Values({{"gold", "77"}, {"turns_left", "10"}, {"last_name", "Ore"}}), 2);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_FALSE(outcome.Failure);
  EXPECT_EQ(outcome.Errors, "");

  Bytes expected = WithField(before, 2, fields::Gold, LittleEndian(77, 4));
  expected = WithField(expected, 2, fields::TurnsUsed, LittleEndian(0, 2));
  expected = WithField(expected, 2, fields::LastName, ShortStringBytes("Ore"));
  EXPECT_EQ(FileBytes(), expected);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"lock " + std::to_string(At(2)) + "+95",
                                               "read " + std::to_string(At(2)) + "+95",
                                               "write " + std::to_string(At(2)) + "+95", "sync"}));
  EXPECT_EQ(outcome.Changes,
            "player\tfield\tfrom\tto\n"
            "2\tlast_name\tQuarry\tOre\n"
            "2\tgold\t1002\t77\n"
            "2\tturns_left\t8\t10\n");
}

// Every player: the records already holding the values are not written,
// and each run of changed neighbours goes in one write.
TEST_F(ScriptedEditTest, EveryPlayerIsWrittenInRunsOfChangedRecords) {
  const Bytes before = SampleFile(25);  // turns used: position mod 10
  WriteFile(before);
  const EditOutcome outcome = Set(Values({{"turns_left", "10"}}), std::nullopt);
  EXPECT_EQ(outcome.Status, 0);
  Bytes expected = before;
  for (int i = 0; i < 25; ++i)
    expected = WithField(expected, i, fields::TurnsUsed, LittleEndian(0, 2));
  EXPECT_EQ(FileBytes(), expected);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "lock 0+" + std::to_string(At(25)), "read 0+" + std::to_string(At(25)),
                         "write " + std::to_string(At(1)) + "+" + std::to_string(At(9)),
                         "write " + std::to_string(At(11)) + "+" + std::to_string(At(9)),
                         "write " + std::to_string(At(21)) + "+" + std::to_string(At(4)), "sync"}));
}

// Values the file holds already, as the listing shows them: nothing is
// written or synced, and no change is told.
TEST_F(ScriptedEditTest, AFileThatHoldsTheValuesIsNotWritten) {
  WriteFile(SampleFile(3));
  const EditOutcome outcome = Set(Values({{"gold", "$3E9"}, {"first_name", "Bram"}}), 1);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"lock 95+95", "read 95+95"}));
  EXPECT_EQ(outcome.Changes, ChangesHeader);
}

// A dry run reads under shared locks and writes nothing; it tells the same
// changes.
TEST_F(ScriptedEditTest, DryRunTellsTheChangesAndWritesNothing) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  const EditOutcome outcome = Set(Values({{"carts", "-1"}}), std::nullopt, true);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(outcome.Changes,
            "player\tfield\tfrom\tto\n0\tcarts\t3\t-1\n1\tcarts\t4\t-1\n2\tcarts\t5\t-1\n");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"shared 0+285", "read 0+285"}));
  EXPECT_EQ(FileBytes(), before);
}

// A table in any order: the changes are told in player order, then in the
// listing's column order, whatever the table's.
TEST_F(ScriptedEditTest, ChangesAreToldInPlayerAndColumnOrder) {
  WriteFile(SampleFile(6));
  const EditOutcome outcome =
      Apply("date_last_played\tmines\tplayer\n\t9\t5\n01/01/2001\t\t1\n02/02/2002\t1\t3\n");
  EXPECT_EQ(outcome.Status, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Changes,
            "player\tfield\tfrom\tto\n"
            "1\tdate_last_played\t03/11/1994\t01/01/2001\n"
            "3\tmines\t4\t1\n"
            "3\tdate_last_played\t03/13/1994\t02/02/2002\n"
            "5\tmines\t6\t9\n");
}

// A lock refused (another program's, or a signal in the call) is tried
// again after a pause, within the wait.
TEST_F(ScriptedEditTest, ARefusedLockIsTriedAgain) {
  WriteFile(SampleFile(2));
  files_.Faults.push_back({Kind::Lock, 0, EINTR});
  files_.Faults.push_back({Kind::Lock, 1, EAGAIN});
  const EditOutcome outcome = Set(Values({{"gold", "1"}}), 0);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(files_.Of(Kind::Lock).size(), 3u);
  EXPECT_EQ(files_.Of(Kind::Write).size(), 1u);
}

// A record another program keeps locked past the wait: nothing is read or
// written, 75, and what stayed locked for how long.
TEST_F(ScriptedEditTest, ALockKeptByAnotherWritesNothingAndSaysWhatAndHowLong) {
  const Bytes before = SampleFile(600);
  WriteFile(before);
  playerfile::testing::OtherLocker other(PlayerFileName, At(300), RecordSize);
  ASSERT_TRUE(other.Held());
  ScriptedEdit edit;
  edit.FileName = PlayerFileName;
  edit.Values = Values({{"gold", "1"}});
  edit.LockWait = std::chrono::milliseconds(1000);
  const EditOutcome outcome = RunScriptedEdit(files_, edit);
  EXPECT_EQ(outcome.Status, EX_TEMPFAIL);
  EXPECT_EQ(outcome.Errors,
            "playeredit: PLAYER.DAT: player 300 stayed locked by another program for 1 second; "
            "nothing was written\n");
  EXPECT_TRUE(files_.Of(Kind::Read).empty());
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), before);
}

struct NoLockCase {
  const char* Name;
  int Error;
  friend void PrintTo(const NoLockCase& c, std::ostream* os) { *os << c.Name; }
};

class NoLockTest : public ScriptedEditTest, public ::testing::WithParamInterface<NoLockCase> {};

// A file that cannot be locked at all (a file system without locks) is
// written without, as the editor writes it: waiting would never help.
TEST_P(NoLockTest, TheWriteGoesAheadWithoutTheLock) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  files_.Faults.push_back({Kind::Lock, 0, GetParam().Error});
  const EditOutcome outcome = Set(Values({{"gold", "1"}}), 0);
  EXPECT_EQ(outcome.Status, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Errors, "");
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::Gold, LittleEndian(1, 4)));
  EXPECT_EQ(files_.Of(Kind::Lock).size(), 1u) << "no second try";
  EXPECT_EQ(files_.Of(Kind::Sync).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Errors, NoLockTest,
                         ::testing::Values(NoLockCase{"NoLocksAvailable", ENOLCK},
                                           NoLockCase{"NotSupported", EOPNOTSUPP},
                                           NoLockCase{"Invalid", EINVAL}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every error of the table is told, each with its line (a line's cells in
// the listing's column order), and nothing is written: values, players the
// file does not hold, a player twice, a slot edited, a line's cells.
TEST_F(ScriptedEditTest, EveryErrorIsToldAndNothingIsWritten) {
  const Bytes before = SampleFile(4);
  WriteFile(before);
  const EditOutcome outcome = Apply(
      "player\tgold\tslot\tcarts\tdate_last_played\n"
      "0\t5\t0\t\t\n"
      "1\t12x\t\t40000\t\x1b\n"
      "40000\t1\tx\t\t\n"
      "2\t1\t7\t\t\n"
      "0\t6\t\t\t\n"
      "3\t1\n"
      "x\t-2147483648\t\t\t\n");
  EXPECT_EQ(outcome.Status, EX_DATAERR);
  EXPECT_EQ(outcome.Errors,
            "playeredit: t.tsv:3: gold: '12x' is not a number\n"
            "playeredit: t.tsv:3: carts: '40000' is out of range: -32768 to 32767\n"
            "playeredit: t.tsv:3: date_last_played: '\\033': character 1 is a control "
            "character\n"
            "playeredit: t.tsv:4: player 40000: the file holds players 0 to 3\n"
            "playeredit: t.tsv:4: slot: 'x' is not a slot number\n"
            "playeredit: t.tsv:5: slot: the file holds 2 for player 2, not 7; the slot cannot be "
            "set\n"
            "playeredit: t.tsv:6: player 0 is also on line 2\n"
            "playeredit: t.tsv:7: 2 cells; the header has 5 columns\n"
            "playeredit: t.tsv:8: player: 'x' is not a player number: decimal digits, 0 to "
            "22605091\n"
            "playeredit: t.tsv:8: gold: '-2147483648' is out of range: -2147483647 to 2147483647 "
            "($80000000 for -2147483648)\n");
  EXPECT_EQ(outcome.Changes, "");
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(ScriptedEditTest, FiftyErrorsAreToldAndThenThatThereAreMore) {
  WriteFile(SampleFile(100));
  std::string table = "player\tgold\n";
  for (int i = 0; i < 60; ++i) table += std::to_string(i) + "\tx\n";
  const EditOutcome outcome = Apply(table);
  EXPECT_EQ(outcome.Status, EX_DATAERR);
  const std::string& told = outcome.Errors;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 51);
  EXPECT_NE(told.find("playeredit: t.tsv:51: gold: 'x' is not a number\n"), std::string::npos);
  EXPECT_EQ(told.find("t.tsv:52:"), std::string::npos);
  EXPECT_TRUE(told.ends_with("playeredit: t.tsv: more than 50 errors; the first 50 are told\n"))
      << told;
}

// A header that cannot be read: the player file is not even opened.
TEST_F(ScriptedEditTest, ABadHeaderLeavesThePlayerFileAlone) {
  const EditOutcome outcome = Apply("gold\n1\n");
  EXPECT_EQ(outcome.Status, EX_DATAERR);
  EXPECT_EQ(outcome.Errors,
            "playeredit: t.tsv:1: no column is named 'player', and the table needs one\n");
  EXPECT_TRUE(files_.Calls.empty());
}

TEST_F(ScriptedEditTest, APlayerTheFileDoesNotHoldIsAnError) {
  WriteFile(SampleFile(3));
  const EditOutcome outcome = Set(Values({{"gold", "1"}}), 3);
  EXPECT_EQ(outcome.Status, EX_DATAERR);
  EXPECT_EQ(outcome.Errors, "playeredit: PLAYER.DAT: player 3: the file holds players 0 to 2\n");
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
}

// Names with control bytes and length bytes past their capacity, and the
// lowest gold (which the editor's prompt takes only as -$80000000), listed
// and applied back: the listing shows what the file holds, so nothing
// changes.
TEST_F(ScriptedEditTest, AListingOfHostileNamesAppliedBackChangesNothing) {
  Bytes file = SampleFile(3);
  PutShortString(file, fields::FirstName.Offset, "\x1b]0;pwned\a\r\t");
  file[RecordSize + fields::LastName.Offset] = 200;
  PutShortString(file, 2 * RecordSize + fields::LastPlayed.Offset, std::string("\0|\xff", 3));
  PutInteger(file, 2 * RecordSize + fields::Gold.Offset, -2147483648LL, 4);
  WriteFile(file);
  const int fd = ::open("listing.tsv", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  {
    OutputStream out(fd);
    ASSERT_FALSE(ListPlayers(playerfile::HostFileOps(), PlayerFileName, out).Failure);
  }
  ::close(fd);
  const Bytes listing = playerfile::testing::ReadBytes("listing.tsv");
  const EditOutcome outcome = Apply(std::string(listing.begin(), listing.end()));
  EXPECT_EQ(outcome.Status, 0) << outcome.Errors;
  EXPECT_EQ(outcome.Changes, ChangesHeader);
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), file);
}

// Miners for the names as identity: a name two of them hold, a blank
// record, a name with a letter outside ASCII (code page 437 0x94, ö).
Bytes MinersByName() {
  std::vector<Miner> miners;
  for (const auto& [first, last] :
       std::vector<std::pair<std::string, std::string>>{{"Ada", "Stone"},
                                                        {"Mary", "Smith"},
                                                        {"Bj\x94rn", "Str\x94m"},
                                                        {"Ada", "Stone"},
                                                        {"", ""},
                                                        {"Mary", "Jones"}}) {
    Miner miner = SampleMiner(static_cast<int>(miners.size()));
    miner.FirstName = first;
    miner.LastName = last;
    miners.push_back(miner);
  }
  return FileImage(miners);
}

struct MinerCase {
  const char* Name;
  std::string Table;
  // Nothing for a table applied; else what is said of each line, as
  // "LINE: message".
  std::vector<std::string> Errors;
  // For a table applied: the changes told.
  std::string Changes;
  friend void PrintTo(const MinerCase& c, std::ostream* os) { *os << c.Name; }
};

class MinerNamesTest : public ScriptedEditTest, public ::testing::WithParamInterface<MinerCase> {};

// The name columns say which miner a line is for: the record at its player
// must list as those names, or the line is an error (naming the player that
// holds the miner now, when just one does), and nothing at all is written.
// The names themselves are never set.
TEST_P(MinerNamesTest, ALineSetsOnlyTheMinerItNames) {
  const MinerCase& c = GetParam();
  const Bytes before = MinersByName();
  WriteFile(before);
  const EditOutcome outcome = Apply(c.Table);
  std::string errors;
  for (const std::string& error : c.Errors) errors += "playeredit: t.tsv:" + error + "\n";
  EXPECT_EQ(outcome.Errors, errors);
  EXPECT_FALSE(outcome.Failure);
  if (!c.Errors.empty()) {
    EXPECT_EQ(outcome.Status, EX_DATAERR);
    EXPECT_EQ(outcome.Changes, "");
    EXPECT_TRUE(files_.Of(Kind::Write).empty());
    EXPECT_EQ(FileBytes(), before);
    return;
  }
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(outcome.Changes, std::string(ChangesHeader) + c.Changes);
}

const std::string Names = "player\tfirst_name\tlast_name\tgold\n";

INSTANTIATE_TEST_SUITE_P(
    Tables, MinerNamesTest,
    ::testing::Values(
        MinerCase{"TheMinerAtItsPlace", Names + "1\tMary\tSmith\t5\n", {}, "1\tgold\t1001\t5\n"},
        // As the listing shows them: UTF-8 for the file's code page 437.
        MinerCase{"NamesAsTheListingShowsThem",
                  Names + "2\tBj\xC3\xB6rn\tStr\xC3\xB6m\t5\n",
                  {},
                  "2\tgold\t1002\t5\n"},
        MinerCase{"AnotherMinerThereNow",
                  Names + "2\tMary\tSmith\t5\n",
                  {"2: player 2 holds Bj\xC3\xB6rn Str\xC3\xB6m, not Mary Smith (now player 1)"},
                  ""},
        MinerCase{"ANameTwoMinersHold",
                  Names + "1\tAda\tStone\t5\n",
                  {"2: player 1 holds Mary Smith, not Ada Stone"},
                  ""},
        MinerCase{"ANameNoMinerHolds",
                  Names + "1\tZed\tZero\t5\n",
                  {"2: player 1 holds Mary Smith, not Zed Zero"},
                  ""},
        // One bad line among good ones: all or nothing.
        MinerCase{"OneLineForAnotherMinerChangesNothing",
                  Names + "0\tAda\tStone\t7\n1\tMary\tSmith\t5\n2\tMary\tSmith\t6\n",
                  {"4: player 2 holds Bj\xC3\xB6rn Str\xC3\xB6m, not Mary Smith (now player 1)"},
                  ""},
        // A table with one name column checks that one.
        MinerCase{"OnlyTheLastName",
                  "player\tlast_name\tgold\n5\tSmith\t5\n",
                  {"2: player 5 holds Mary Jones, not Smith (now player 1)"},
                  ""},
        MinerCase{
            "OnlyTheFirstName", "player\tfirst_name\tgold\n5\tMary\t5\n", {}, "5\tgold\t1005\t5\n"},
        MinerCase{"OnlyTheFirstNameTwoMinersHold",
                  "player\tfirst_name\tgold\n2\tMary\t5\n",
                  {"2: player 2 holds Bj\xC3\xB6rn Str\xC3\xB6m, not Mary"},
                  ""},
        // An empty cell is an empty name, as the listing shows one.
        MinerCase{"ABlankMiner", Names + "4\t\t\t5\n", {}, "4\tgold\t1004\t5\n"},
        MinerCase{"AnEmptyCellIsAnEmptyName",
                  Names + "1\tMary\t\t5\n",
                  {"2: player 1 holds Mary Smith, not Mary"},
                  ""},
        MinerCase{"ABlankMinerWhereTheTableHasOne",
                  Names + "4\tAda\tStone\t5\n",
                  {"2: player 4 holds (no name), not Ada Stone"},
                  ""},
        MinerCase{"AMinerWhereTheTableHasABlankOne",
                  Names + "1\t\t\t5\n",
                  {"2: player 1 holds Mary Smith, not (no name) (now player 4)"},
                  ""},
        // Without a name column a line names a place, as ever.
        MinerCase{"NoNameColumn", "player\tgold\n2\t5\n", {}, "2\tgold\t1002\t5\n"},
        // The cells of a line for another miner are not held against a
        // record they were never about: the line's one error is whose it is.
        MinerCase{"AnotherMinersSlotIsNotCompared",
                  "player\tfirst_name\tlast_name\tslot\n2\tMary\tSmith\t1\n",
                  {"2: player 2 holds Bj\xC3\xB6rn Str\xC3\xB6m, not Mary Smith (now player 1)"},
                  ""},
        MinerCase{"ALongNameIsCut",
                  "player\tfirst_name\tgold\n1\t" + std::string(100, 'M') + "\t5\n",
                  {"2: player 1 holds Mary Smith, not " + std::string(40, 'M') + "\xE2\x80\xA6"},
                  ""}),
    [](const auto& info) { return std::string(info.param.Name); });

struct IoCase {
  const char* Name;
  Kind Call;
  int Error;
  int Code;  // 0: none
  friend void PrintTo(const IoCase& c, std::ostream* os) { *os << c.Name; }
};

class IoFailureTest : public ScriptedEditTest, public ::testing::WithParamInterface<IoCase> {};

// A failing call of the player file is the run-time stop with its code, as
// in the editor; no change is told for a write that may not have happened.
TEST_P(IoFailureTest, StopsWithTheRunTimeCode) {
  WriteFile(SampleFile(3));
  files_.Faults.push_back({GetParam().Call, 0, GetParam().Error});
  const EditOutcome outcome = Set(Values({{"gold", "1"}}), std::nullopt);
  if (GetParam().Code == 0) {
    EXPECT_FALSE(outcome.Failure);
    EXPECT_NE(outcome.Changes, "");
    return;
  }
  ASSERT_TRUE(outcome.Failure);
  EXPECT_EQ(outcome.Failure->Code, GetParam().Code);
  EXPECT_TRUE(std::string_view(outcome.Failure->Where.file_name()).ends_with("scripted_edit.cpp"));
  EXPECT_EQ(outcome.Changes, "");
}

INSTANTIATE_TEST_SUITE_P(Calls, IoFailureTest,
                         ::testing::Values(IoCase{"OpenMissing", Kind::Open, ENOENT, 2},
                                           IoCase{"OpenDenied", Kind::Open, EACCES, 5},
                                           IoCase{"NotSeekable", Kind::Seekable, ESPIPE, 5},
                                           IoCase{"IdentifyFails", Kind::Identify, EIO, 155},
                                           IoCase{"NameGoneUnderTheLock", Kind::Stat, ENOENT, 2},
                                           IoCase{"ReadFails", Kind::Read, EIO, 155},
                                           IoCase{"WriteFails", Kind::Write, EIO, 155},
                                           IoCase{"DiskFull", Kind::Write, ENOSPC, 101},
                                           IoCase{"SyncFails", Kind::Sync, EIO, 155},
                                           IoCase{"SyncOfADevice", Kind::Sync, EINVAL, 0},
                                           IoCase{"CloseFails", Kind::Close, EIO, 155}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
