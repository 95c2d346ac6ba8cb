// Power lost during an --apply of 1,000 changed records, at every file call
// it makes: the disk double may keep any subset of the 512-byte sectors
// written since the last sync, as a real disk may, so a record (95 bytes,
// straddling sectors) can come back torn. After every loss, and for several
// such subsets of each, no byte outside the fields the table names differs
// from the file before; and the same --apply run again gives exactly the
// file an uninterrupted run gives.
//
// The run is journaled, the journal on the same disk with the same model:
// after every loss it accounts for each byte that reached the file, and
// undoing its change gives back the file as it was: the program's own
// --undo --keep-newer puts back just what the journal's lines tell.
//
// And power lost at every file call of the undo of that --apply: the file
// holds nothing but the apply's fields, an undo that landed is all in it,
// and the next plain undo tries one that did not land again, as the model
// of the journal's landed changes says.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/scripted_edit.h"
#include "cli/undo.h"
#include "editor/journal_after_loss.h"
#include "editor/player_image.h"
#include "playerfile/power_loss_file_ops.h"

namespace cli {
namespace {

using editor::testing::Bytes;
using editor::testing::Field;
using editor::testing::RecordSize;
namespace fields = editor::testing::fields;
using playerfile::testing::PowerLossFileOps;
using playerfile::testing::PowerLost;

constexpr int Records = 1000;
// Subsets of the unsynced sectors tried after each loss, besides none and
// all of them.
constexpr int SubsetsALoss = 3;

// The fields the table sets.
const Field Named[] = {fields::Gold, fields::CoinsInBank, fields::LastPlayed};

std::int32_t NewCoinsInBank(int player) { return 7000000 + player % 97; }

// Every record changed: two numbers and the date, each line naming its
// miner by the last name (never written, so a run after a loss still finds
// every miner where it was).
std::string Table() {
  std::string table = "player\tgold\tlast_name\tcoins_in_bank\tdate_last_played\n";
  for (int i = 0; i < Records; ++i) {
    table += std::to_string(i) + "\t" + std::to_string(50000 - i) + "\t" +
             editor::testing::SampleMiner(i).LastName + "\t" + std::to_string(NewCoinsInBank(i)) +
             "\t12/31/1999\n";
  }
  return table;
}

// The file the table makes of `before`, built apart from the code under
// test.
Bytes After(Bytes file) {
  for (int i = 0; i < Records; ++i) {
    const std::size_t record = static_cast<std::size_t>(i) * RecordSize;
    editor::testing::PutInteger(file, record + fields::Gold.Offset, 50000 - i, 4);
    editor::testing::PutInteger(file, record + fields::CoinsInBank.Offset, NewCoinsInBank(i), 4);
    editor::testing::PutShortString(file, record + fields::LastPlayed.Offset, "12/31/1999");
  }
  return file;
}

// No byte outside the named fields differs from before.
::testing::AssertionResult OnlyNamedFieldsDiffer(const Bytes& disk, const Bytes& before) {
  if (disk.size() != before.size()) {
    return ::testing::AssertionFailure()
           << "the disk holds " << disk.size() << " bytes, not " << before.size();
  }
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] == before[i]) continue;
    const std::size_t within = i % RecordSize;
    bool named = false;
    for (const Field& field : Named) {
      named = named || (within >= field.Offset && within < field.Offset + field.Size);
    }
    if (!named) {
      return ::testing::AssertionFailure()
             << "byte " << within << " of record " << i / RecordSize << " changed";
    }
  }
  return ::testing::AssertionSuccess();
}

EditOutcome Apply(PowerLossFileOps& files, const std::string& table) {
  ScriptedEdit edit;
  edit.FileName = "PLAYER.DAT";
  edit.FromTable = true;
  edit.TableName = "changes.tsv";
  edit.Table = table;
  edit.Journal.Path = "PLAYER.DAT.journal";
  edit.Journal.How = "apply";
  edit.Journal.User = "sysop";
  // One time for every run, so that a line a loss leaves is one an
  // uninterrupted run writes too.
  edit.Journal.Now = [] {
    return std::chrono::system_clock::time_point(std::chrono::hours(500000));
  };
  return RunScriptedEdit(files, edit);
}

// The program's undo of the journal's latest change, leaving a torn field
// (neither the line's from nor its to) as it is.
Bytes UndoneByTheProgram(const PowerLossFileOps::AfterLoss& loss) {
  PowerLossFileOps files(loss.Disk, loss.Journal);
  UndoRequest undo;
  undo.Edit.FileName = "PLAYER.DAT";
  undo.Edit.Journal.Path = "PLAYER.DAT.journal";
  undo.Edit.Journal.User = "sysop";
  undo.KeepNewer = true;
  const UndoOutcome outcome = RunUndo(files, undo);
  // 65: no line of the change is left in the journal.
  EXPECT_TRUE(outcome.Edit.Status == 0 || outcome.Edit.Status == 65) << outcome.Edit.Errors;
  EXPECT_FALSE(outcome.JournalFailure);
  return files.Synced;
}

struct Sweep {
  long CrashPoints = 0;
  long Disks = 0;
};

// Every crash point of one way of writing, with a few seeded subsets of the
// unsynced sectors at each.
Sweep SweepEveryCrashPoint(std::size_t writeChunk) {
  const Bytes before = editor::testing::SampleFile(Records);
  const Bytes after = After(before);
  const std::string table = Table();

  PowerLossFileOps whole(before);
  whole.WriteChunk = writeChunk;
  const EditOutcome done = Apply(whole, table);
  EXPECT_EQ(done.Status, 0) << done.Errors;
  EXPECT_FALSE(done.Failure);
  EXPECT_EQ(whole.Synced, after) << "the apply without a loss";
  // Without them the journal's checks would have nothing to hold: all of it
  // durable but the close, which follows the file's sync with none of its
  // own.
  const Bytes& synced = whole.Journal.Synced;
  const Bytes& cached = whole.Journal.Cached;
  EXPECT_LT(synced.size(), cached.size());
  EXPECT_TRUE(std::equal(synced.begin(), synced.end(), cached.begin())) << "a journal not durable";
  const std::string unsynced(cached.begin() + static_cast<std::ptrdiff_t>(synced.size()),
                             cached.end());
  EXPECT_NE(unsynced.find("\tlanded\t"), std::string::npos) << unsynced;
  EXPECT_EQ(std::count(unsynced.begin(), unsynced.end(), '\n'), 1) << unsynced;
  const editor::testing::JournalRead journal = editor::testing::ReadJournal(whole.Journal.Cached);
  EXPECT_TRUE(journal.Bad.empty());
  EXPECT_EQ(journal.Lines.size(), std::size(Named) * Records);

  const editor::testing::WrittenJournal written(whole.Journal.Cached);
  Sweep sweep;
  for (long call = 0; call < whole.CallsMade; ++call) {
    PowerLossFileOps lost(before);
    lost.WriteChunk = writeChunk;
    lost.LoseAfter = call;
    bool powerWasLost = false;
    try {
      Apply(lost, table);
    } catch (const PowerLost&) {
      powerWasLost = true;
    }
    EXPECT_TRUE(powerWasLost) << "after call " << call + 1;
    ++sweep.CrashPoints;

    const std::vector<PowerLossFileOps::AfterLoss> losses =
        lost.LossesAfter(static_cast<unsigned>(call) + 1, SubsetsALoss);
    const editor::testing::ChangeAtLoss change{1, &before, &after, &written,
                                               lost.Journal.Synced.size()};
    for (std::size_t d = 0; d < losses.size(); ++d) {
      SCOPED_TRACE("power lost after file call " + std::to_string(call + 1) + " of " +
                   std::to_string(whole.CallsMade) + ", disk " + std::to_string(d) + " (seed " +
                   std::to_string(call + 1) + ")");
      const PowerLossFileOps::AfterLoss& loss = losses[d];
      EXPECT_TRUE(OnlyNamedFieldsDiffer(loss.Disk, before));
      EXPECT_TRUE(editor::testing::JournalAccountsFor(loss.Disk, loss.Journal, change));
      {
        const Bytes real = UndoneByTheProgram(loss);
        // A plain --undo takes only a change that landed.
        const Bytes model = editor::testing::UndoLastChange(loss.Disk, loss.Journal, true).File;
        std::size_t at = 0;
        while (at < real.size() && at < model.size() && real[at] == model[at]) ++at;
        EXPECT_TRUE(real == model)
            << "--undo --keep-newer differs at byte " << at << " (record " << at / RecordSize
            << ", offset " << at % RecordSize << "): " << int(at < real.size() ? real[at] : -1)
            << " vs " << int(at < model.size() ? model[at] : -1) << ", disk "
            << int(at < loss.Disk.size() ? loss.Disk[at] : -1);
      }
      PowerLossFileOps again(loss.Disk, loss.Journal);
      again.WriteChunk = writeChunk;
      const EditOutcome redone = Apply(again, table);
      EXPECT_EQ(redone.Status, 0) << redone.Errors;
      EXPECT_FALSE(redone.Failure);
      EXPECT_EQ(again.Synced, after) << "the same --apply again";
      // The change it makes starts on a line of its own, whatever the loss
      // left at the journal's end.
      const editor::testing::JournalRead redoneJournal =
          editor::testing::ReadJournal(again.Journal.Synced);
      const std::int64_t leftLines = std::count(loss.Journal.begin(), loss.Journal.end(), '\n') +
                                     (loss.Journal.empty() || loss.Journal.back() == '\n' ? 0 : 1);
      for (const std::int64_t bad : redoneJournal.Bad) {
        EXPECT_LE(bad, leftLines) << "a line of the change after the loss does not parse";
      }
      ++sweep.Disks;
    }
  }
  return sweep;
}

UndoOutcome Undo(PowerLossFileOps& files, bool keepNewer) {
  UndoRequest undo;
  undo.Edit.FileName = "PLAYER.DAT";
  undo.Edit.Journal.Path = "PLAYER.DAT.journal";
  undo.Edit.Journal.User = "sysop";
  undo.Edit.Journal.Now = [] {
    return std::chrono::system_clock::time_point(std::chrono::hours(500001));
  };
  undo.KeepNewer = keepNewer;
  return RunUndo(files, undo);
}

TEST(UndoPowerLossTest, AnyLossLeavesALandedUndoWholeAndOneNotLandedToBeTriedAgain) {
  const Bytes before = editor::testing::SampleFile(Records);
  const Bytes after = After(before);
  PowerLossFileOps applied(before);
  ASSERT_EQ(Apply(applied, Table()).Status, 0);
  // The apply's journal as it stands, close and all.
  const Bytes journal = applied.Journal.Cached;

  PowerLossFileOps whole(after, journal);
  const UndoOutcome done = Undo(whole, false);
  ASSERT_EQ(done.Edit.Status, 0) << done.Edit.Errors;
  ASSERT_EQ(whole.Synced, before);
  long points = 0;
  for (long call = 0; call < whole.CallsMade; ++call) {
    PowerLossFileOps lost(after, journal);
    lost.LoseAfter = call;
    bool powerWasLost = false;
    try {
      Undo(lost, false);
    } catch (const PowerLost&) {
      powerWasLost = true;
    }
    EXPECT_TRUE(powerWasLost) << "after call " << call + 1;
    ++points;
    const std::vector<PowerLossFileOps::AfterLoss> losses =
        lost.LossesAfter(static_cast<unsigned>(call) + 1, SubsetsALoss);
    for (std::size_t d = 0; d < losses.size(); ++d) {
      SCOPED_TRACE("power lost after file call " + std::to_string(call + 1) + " of " +
                   std::to_string(whole.CallsMade) + ", disk " + std::to_string(d));
      const PowerLossFileOps::AfterLoss& loss = losses[d];
      EXPECT_TRUE(OnlyNamedFieldsDiffer(loss.Disk, before));
      const bool landed = editor::testing::ReadJournal(loss.Journal).Landed.contains(2);
      if (landed) {
        EXPECT_EQ(loss.Disk, before) << "an undo that landed is not all in the file";
      }
      // The next plain undo: nothing left after one that landed; else the
      // apply's change once more, put back as the journal's lines tell.
      PowerLossFileOps again(loss.Disk, loss.Journal);
      const UndoOutcome next = Undo(again, true);
      if (landed) {
        EXPECT_EQ(next.Edit.Status, 65) << next.Edit.Errors;
        EXPECT_EQ(again.Synced, before);
      } else {
        EXPECT_EQ(next.Edit.Status, 0) << next.Edit.Errors;
        EXPECT_EQ(again.Synced,
                  editor::testing::UndoLastChange(loss.Disk, loss.Journal, true).File);
      }
    }
  }
  std::printf("undo: power lost at %ld crash points\n", points);
}

TEST(ApplyPowerLossTest, AnyLossLeavesOnlyNamedFieldsChangedJournaledAndTheSameApplyFinishesIt) {
  const Sweep whole = SweepEveryCrashPoint(SIZE_MAX);
  // Each write takes 4 KiB at most: a loss can fall between the pieces.
  const Sweep pieces = SweepEveryCrashPoint(4096);
  EXPECT_GT(pieces.CrashPoints, whole.CrashPoints);
  std::printf(
      "power lost at %ld crash points (%ld with whole writes, %ld with writes of 4 KiB), "
      "%ld disks tried after them\n",
      whole.CrashPoints + pieces.CrashPoints, whole.CrashPoints, pieces.CrashPoints,
      whole.Disks + pieces.Disks);
  ::testing::Test::RecordProperty("crash_points",
                                  static_cast<int>(whole.CrashPoints + pieces.CrashPoints));
  ::testing::Test::RecordProperty("disks", static_cast<int>(whole.Disks + pieces.Disks));
}

}  // namespace
}  // namespace cli
