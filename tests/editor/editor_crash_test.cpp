// Power lost at every moment of a session: the player file lives in a double
// that keeps what reached the disk (synced) apart from what was only written
// (the host's cache). A scripted session of edits and moves runs once whole,
// then once for every file call it makes, the power going right after that
// call. Meanwhile another program puts a restored backup in the file's place
// and later cuts the file inside the record on screen.
//
// After each loss the disk may hold none of what was written since the last
// sync, or, as a real disk may, any subset of the 512-byte sectors written
// since then (a record can straddle two, and so can a field). Whatever it
// kept, it must hold every change a screen already showed, and no byte may
// differ from both its value before and after the pass that was writing; so
// the only bytes that can be torn are those of the one field that pass
// edited. With nothing unsynced kept, the disk is the file before that pass
// or after it, exactly.
//
// Every change is journaled, and the journal lives on the same disk with the
// same model: after each loss it must account for every byte that reached
// the file, and undoing its last change must give back the file before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/editor_main.h"
#include "editor/editor_run.h"
#include "editor/journal_after_loss.h"
#include "editor/player_image.h"
#include "playerfile/file_ops.h"
#include "playerfile/power_loss_file_ops.h"

namespace editor::testing {

using miners::JournalSettings;
namespace {

using playerfile::testing::PowerLossFileOps;
using playerfile::testing::PowerLost;

constexpr int Players = 40;
constexpr int StartPlayer = 25;
// Random subsets of the unsynced sectors tried at each crash point.
constexpr int SectorSubsets = 6;
constexpr const char* JournalName = "PLAYER.DAT.journal";

// What another program does while a pass waits for its first key.
struct Outside {
  std::optional<Bytes> PutInPlace;      // a file put in the name's place
  std::optional<std::size_t> CutShort;  // the file cut to this length
};

// A command line of the session and what it does to the file, built apart
// from the editor: the record of the player it is typed on, changed (if the
// record is still there).
struct Pass {
  std::string Keys;
  std::function<void(Bytes& record)> Change;  // none: the record stays
  int NextPlayer;
  Outside Before;  // done while this pass waits for its first key
};

std::function<void(Bytes&)> SetInteger(Field field, std::int64_t value) {
  return [=](Bytes& record) { PutInteger(record, field.Offset, value, field.Size); };
}

std::function<void(Bytes&)> SetDate(const char* date) {
  return [=](Bytes& record) { PutShortString(record, fields::LastPlayed.Offset, date); };
}

// A backup of the file restored over it: the same miners, their laborers
// as they were long ago, none of this session's edits.
Bytes Restored() {
  std::vector<Miner> miners;
  for (int i = 0; i < Players; ++i) {
    Miner miner = SampleMiner(i);
    miner.Laborers = static_cast<std::int16_t>(miner.Laborers + 100);
    miners.push_back(miner);
  }
  return FileImage(miners);
}

// Player 26's date straddles the sectors at byte 2560.
std::vector<Pass> Session() {
  return {
      {"]\r", nullptr, 26, {}},
      {"8\r01/02/1993\r", SetDate("01/02/1993"), 26, {}},
      {"1\r500\r", SetInteger(fields::Gold, 500), 26, {}},
      {"]\r", nullptr, 27, {Restored(), std::nullopt}},
      {"5\r7\r", SetInteger(fields::Carts, 7), 27, {}},
      {"[\r", nullptr, 26, {}},
      {"8\r12/31/1999\r", SetDate("12/31/1999"), 26, {}},
      {"[\r", nullptr, 25, {}},
      // Player 25 cut while shown: not written, and "]" starts again at 0.
      {"]\r", nullptr, 0, {std::nullopt, 25 * RecordSize + 40}},
      {"2\r-5\r", SetInteger(fields::CoinsOnHand, -5), 0, {}},
      {"[\r", nullptr, 24, {}},
      {"1\r$FFFFFFFF\r", SetInteger(fields::Gold, -1), 24, {}},
      {"9\r", nullptr, 24, {}},
      {"0\r", nullptr, 24, {}},
  };
}

// The file at the name while pass i waits for its first key (Waiting[i]),
// and once its write-back is done (Done[i]); the journal's number for the
// change pass i makes (Change[i]: one more than the last one made before it
// when it changes nothing).
struct Files {
  std::vector<Bytes> Waiting;
  std::vector<Bytes> Done;
  std::vector<std::int64_t> Change;
};

Files FilesOfEachPass(const Bytes& start, const std::vector<Pass>& passes) {
  Files files;
  Bytes file = start;
  int player = StartPlayer;
  std::int64_t changes = 0;
  for (const Pass& pass : passes) {
    if (pass.Before.PutInPlace) file = *pass.Before.PutInPlace;
    if (pass.Before.CutShort) file.resize(*pass.Before.CutShort);
    files.Waiting.push_back(file);
    const std::size_t first = static_cast<std::size_t>(player) * RecordSize;
    if (pass.Change && first + RecordSize <= file.size()) {
      const auto at = static_cast<std::ptrdiff_t>(first);
      Bytes record(file.begin() + at, file.begin() + at + RecordSize);
      pass.Change(record);
      std::copy(record.begin(), record.end(), file.begin() + at);
    }
    if (file != files.Waiting.back()) ++changes;
    files.Change.push_back(file != files.Waiting.back() ? changes : changes + 1);
    files.Done.push_back(file);
    player = pass.NextPlayer;
  }
  return files;
}

struct Outcome {
  bool PowerWasLost = false;
  int ExitStatus = -1;
  // Passes that reached their command prompt.
  int ScreensShown = 0;
  long Calls = 0;
  // What the loss may leave, the first with nothing unsynced kept.
  std::vector<PowerLossFileOps::AfterLoss> Losses;
  // The journal as written (all of it, synced or not), and how much of it
  // was durable.
  Bytes Journal;
  std::size_t JournalDurable = 0;
  // Writes that reached a file after it lost the name.
  long WritesToFormerFiles = 0;
};

Outcome RunSession(const Bytes& start, const std::vector<Pass>& passes,
                   std::optional<long> loseAfter, std::size_t writeChunk, unsigned seed) {
  RecordingHost host;
  console::Console console(host);
  PowerLossFileOps files(start);
  files.LoseAfter = loseAfter;
  files.WriteChunk = writeChunk;
  std::string keys;
  std::vector<std::size_t> firstKey;  // of each pass
  for (const Pass& pass : passes) {
    firstKey.push_back(keys.size());
    keys += pass.Keys;
  }
  host.Type(keys);
  host.WhileWaiting = [&](std::size_t key) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
      if (firstKey[i] != key) continue;
      if (passes[i].Before.PutInPlace) files.PutInPlace(*passes[i].Before.PutInPlace);
      if (passes[i].Before.CutShort) files.CutShort(*passes[i].Before.CutShort);
    }
  };

  JournalSettings journal;
  journal.Path = JournalName;
  journal.How = "edit";
  journal.User = "sysop";
  // One time for every run, so that a line a loss leaves is one an
  // uninterrupted run writes too.
  journal.Now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(500000)); };

  Outcome outcome;
  try {
    EditorMain(console, files, PlayerFileName, StartPlayer, {}, journal);
  } catch (const PowerLost&) {
    outcome.PowerWasLost = true;
  } catch (const console::testing_support::ExitCalled& exit) {
    outcome.ExitStatus = exit.Status;
  }
  for (const std::size_t key : firstKey) outcome.ScreensShown += host.Waits.size() > key ? 1 : 0;
  outcome.Calls = files.CallsMade;
  outcome.Losses = files.LossesAfter(seed, SectorSubsets);
  outcome.Journal = files.Journal.Cached;
  outcome.JournalDurable = files.Journal.Synced.size();
  for (const PowerLossFileOps::FormerFile& former : files.Former) {
    outcome.WritesToFormerFiles += former.WritesAfterward;
  }
  return outcome;
}

// One disk after a loss, against the file the last screen shown waited on
// (old) and the file once that pass's write-back is done (new).
::testing::AssertionResult DiskHolds(const Bytes& disk, const Bytes& old, const Bytes& next,
                                     bool nothingUnsyncedKept) {
  if (disk.size() != old.size()) {
    return ::testing::AssertionFailure() << "the disk holds " << disk.size() << " bytes, not "
                                         << old.size() << ": a record made or cut";
  }
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] != old[i] && disk[i] != next[i]) {
      return ::testing::AssertionFailure()
             << "byte " << i % RecordSize << " of record " << i / RecordSize
             << " is neither its value before the pass nor after it";
    }
  }
  if (nothingUnsyncedKept && disk != old && disk != next) {
    return ::testing::AssertionFailure() << "with nothing unsynced kept, the disk is torn";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DiskIsWhole(const Outcome& outcome, const Files& files,
                                       const WrittenJournal& written) {
  // The last screen shown drew the file its pass waited on: at least that
  // is on the disk; at most that pass's write-back is there too.
  const std::size_t shown = static_cast<std::size_t>(std::max(outcome.ScreensShown - 1, 0));
  const Bytes& old = files.Waiting.at(shown);
  const Bytes& next = files.Done.at(shown);
  const ChangeAtLoss change{files.Change.at(shown), &old, &next, &written, outcome.JournalDurable};
  for (std::size_t d = 0; d < outcome.Losses.size(); ++d) {
    const PowerLossFileOps::AfterLoss& loss = outcome.Losses[d];
    ::testing::AssertionResult holds = DiskHolds(loss.Disk, old, next, d == 0);
    if (holds) holds = JournalAccountsFor(loss.Disk, loss.Journal, change);
    if (!holds) {
      return holds << " (disk " << d << " of " << outcome.Losses.size() << ", pass " << shown + 1
                   << " on screen)";
    }
  }
  if (outcome.WritesToFormerFiles != 0) {
    return ::testing::AssertionFailure() << "a file was written after it lost the name";
  }
  return ::testing::AssertionSuccess();
}

struct Sweep {
  long CrashPoints = 0;
  long Disks = 0;
};

// Every crash point of one way of writing.
Sweep SweepEveryCrashPoint(std::size_t writeChunk) {
  const Bytes start = SampleFile(Players);
  const std::vector<Pass> passes = Session();
  const Files files = FilesOfEachPass(start, passes);

  const Outcome whole = RunSession(start, passes, std::nullopt, writeChunk, 0);
  EXPECT_FALSE(whole.PowerWasLost);
  EXPECT_EQ(whole.ExitStatus, 0);
  EXPECT_EQ(whole.ScreensShown, static_cast<int>(passes.size()));
  EXPECT_EQ(whole.Losses.front().Disk, files.Done.back()) << "the session without a loss";
  EXPECT_EQ(whole.WritesToFormerFiles, 0);
  // Without it the journal's checks would have nothing to hold.
  const JournalRead journal = ReadJournal(whole.Journal);
  EXPECT_TRUE(journal.Bad.empty());
  EXPECT_EQ(journal.Lines.empty() ? 0 : journal.Lines.back().Change, files.Change.back() - 1)
      << "a change a pass that made one";

  const WrittenJournal written(whole.Journal);
  Sweep sweep;
  for (long call = 0; call < whole.Calls; ++call) {
    const Outcome lost =
        RunSession(start, passes, call, writeChunk, static_cast<unsigned>(call + 1));
    SCOPED_TRACE("power lost after file call " + std::to_string(call + 1) + " of " +
                 std::to_string(whole.Calls));
    EXPECT_TRUE(lost.PowerWasLost);
    EXPECT_TRUE(DiskIsWhole(lost, files, written));
    ++sweep.CrashPoints;
    sweep.Disks += static_cast<long>(lost.Losses.size());
  }
  return sweep;
}

// The model itself: the session changes one field a pass at most, touches
// a field that straddles two sectors, and a torn write of it would show.
TEST(PowerLossTest, SessionEditsOneFieldAPassAndOneStraddlesTwoSectors) {
  const std::vector<Pass> passes = Session();
  const Files files = FilesOfEachPass(SampleFile(Players), passes);
  bool straddles = false;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Bytes& old = files.Waiting[i];
    const Bytes& next = files.Done[i];
    ASSERT_EQ(old.size(), next.size());
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t b = 0; b < old.size(); ++b) {
      if (old[b] == next[b]) continue;
      if (!first) first = b;
      last = b;
    }
    if (!first) continue;
    EXPECT_EQ(*first / RecordSize, last / RecordSize) << "pass " << i << " changes two records";
    EXPECT_LE(last - *first, fields::LastPlayed.Size) << "pass " << i;
    straddles =
        straddles || *first / PowerLossFileOps::SectorSize != last / PowerLossFileOps::SectorSize;
  }
  EXPECT_TRUE(straddles);
}

TEST(PowerLossTest, AfterEveryFileCallTheDiskHoldsWhatTheScreensShowedAndTheJournalEveryChange) {
  const Sweep whole = SweepEveryCrashPoint(SIZE_MAX);
  const Sweep inPieces = SweepEveryCrashPoint(40);
  // More calls when each record goes out in three writes.
  EXPECT_GT(inPieces.CrashPoints, whole.CrashPoints);
  std::printf(
      "power lost at %ld crash points (%ld with whole writes, %ld with writes of 40 bytes), "
      "%ld disks they may leave\n",
      whole.CrashPoints + inPieces.CrashPoints, whole.CrashPoints, inPieces.CrashPoints,
      whole.Disks + inPieces.Disks);
  ::testing::Test::RecordProperty("crash_points",
                                  static_cast<int>(whole.CrashPoints + inPieces.CrashPoints));
}

}  // namespace
}  // namespace editor::testing
