// Power lost at every moment of a session: the player file lives in a double
// that keeps what reached the disk (synced) apart from what was only written
// (the host's cache, which a power loss takes away); here nothing unsynced
// survives the loss. A scripted session of
// edits and moves runs once whole, then once for every file call it makes,
// the power going right after that call. After each loss the disk must hold
// every change a screen already showed, and nothing but whole records as the
// passes wrote them (or as they were at the start).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/editor_main.h"
#include "editor/editor_run.h"
#include "editor/player_image.h"
#include "playerfile/file_ops.h"
#include "playerfile/power_loss_file_ops.h"

namespace editor::testing {
namespace {

using playerfile::testing::PowerLossFileOps;
using playerfile::testing::PowerLost;

// A command line of the session and what it does to the file, built apart
// from the editor: the record of the player it is typed on, changed.
struct Pass {
  std::string Keys;
  std::function<void(Bytes& record)> Change;  // none: the record stays
  int NextPlayer;
};

std::function<void(Bytes&)> SetInteger(Field field, std::int64_t value) {
  return [=](Bytes& record) { PutInteger(record, field.Offset, value, field.Size); };
}

std::vector<Pass> Session() {
  return {
      {"1\r500\r", SetInteger(fields::Gold, 500), 0},
      {"]\r", nullptr, 1},
      {"5\r7\r", SetInteger(fields::Carts, 7), 1},
      {"8\r01/02/1993\r",
       [](Bytes& record) { PutShortString(record, fields::LastPlayed.Offset, "01/02/1993"); }, 1},
      {"[\r", nullptr, 0},
      {"[\r", nullptr, 2},
      {"7\r3\r", SetInteger(fields::TurnsUsed, 7), 2},
      {"9\r", nullptr, 2},
      {"]\r", nullptr, 0},
      {"2\r-5\r", SetInteger(fields::CoinsOnHand, -5), 0},
      {"1\r$FFFFFFFF\r", SetInteger(fields::Gold, -1), 0},
      {"0\r", nullptr, 0},
  };
}

// Files[i]: the file once i passes are done.
std::vector<Bytes> FilesAfterEachPass(const Bytes& start, const std::vector<Pass>& passes) {
  std::vector<Bytes> files{start};
  int player = 0;
  for (const Pass& pass : passes) {
    Bytes file = files.back();
    if (pass.Change) {
      const auto first = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(player) * RecordSize);
      Bytes record(file.begin() + first, file.begin() + first + RecordSize);
      pass.Change(record);
      std::copy(record.begin(), record.end(), file.begin() + first);
    }
    files.push_back(file);
    player = pass.NextPlayer;
  }
  return files;
}

struct Outcome {
  bool PowerWasLost = false;
  int ExitStatus = -1;
  // Player screens shown, one for each pass that reached its command prompt.
  int ScreensShown = 0;
  long Calls = 0;
  Bytes Disk;
};

Outcome RunSession(const Bytes& start, const std::vector<Pass>& passes,
                   std::optional<long> loseAfter, std::size_t writeChunk) {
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

  Outcome outcome;
  try {
    EditorMain(console, files);
  } catch (const PowerLost&) {
    outcome.PowerWasLost = true;
  } catch (const console::testing_support::ExitCalled& exit) {
    outcome.ExitStatus = exit.Status;
  }
  for (const std::size_t key : firstKey) outcome.ScreensShown += host.Waits.size() > key ? 1 : 0;
  outcome.Calls = files.CallsMade;
  outcome.Disk = files.Synced;
  return outcome;
}

// The disk after a loss, against the files the passes leave: the last screen
// shown drew the file after ScreensShown - 1 passes, so at least that much
// is on the disk; at most the write-back of the pass it showed is there too.
::testing::AssertionResult DiskIsWhole(const Outcome& outcome, const std::vector<Bytes>& files) {
  const std::size_t shown = static_cast<std::size_t>(std::max(outcome.ScreensShown - 1, 0));
  const Bytes& showed = files.at(shown);
  const Bytes& next = files.at(std::min(shown + 1, files.size() - 1));
  // Every record as some pass left it (the start included): no record
  // mixes the bytes of two write-backs, and none holds part of one.
  for (std::size_t first = 0; first + RecordSize <= outcome.Disk.size(); first += RecordSize) {
    const auto same = [&](const Bytes& file) {
      return std::equal(outcome.Disk.begin() + static_cast<std::ptrdiff_t>(first),
                        outcome.Disk.begin() + static_cast<std::ptrdiff_t>(first + RecordSize),
                        file.begin() + static_cast<std::ptrdiff_t>(first));
    };
    if (std::none_of(files.begin(), files.end(), same)) {
      return ::testing::AssertionFailure()
             << "record " << first / RecordSize << " is as no pass wrote it";
    }
  }
  if (outcome.Disk != showed && outcome.Disk != next) {
    return ::testing::AssertionFailure() << "the disk lacks a change the screen of pass "
                                         << shown + 1 << " showed, or holds one of a later pass";
  }
  return ::testing::AssertionSuccess();
}

// Every crash point of one way of writing; the number tried.
long SweepEveryCrashPoint(std::size_t writeChunk) {
  const Bytes start = SampleFile(3);
  const std::vector<Pass> passes = Session();
  const std::vector<Bytes> files = FilesAfterEachPass(start, passes);

  const Outcome whole = RunSession(start, passes, std::nullopt, writeChunk);
  EXPECT_FALSE(whole.PowerWasLost);
  EXPECT_EQ(whole.ExitStatus, 0);
  EXPECT_EQ(whole.ScreensShown, static_cast<int>(passes.size()));
  EXPECT_EQ(whole.Disk, files.back()) << "the session without a loss";

  long tried = 0;
  for (long call = 0; call < whole.Calls; ++call) {
    const Outcome lost = RunSession(start, passes, call, writeChunk);
    SCOPED_TRACE("power lost after file call " + std::to_string(call + 1) + " of " +
                 std::to_string(whole.Calls));
    EXPECT_TRUE(lost.PowerWasLost);
    EXPECT_TRUE(DiskIsWhole(lost, files));
    ++tried;
  }
  return tried;
}

TEST(PowerLossTest, AfterEveryFileCallTheDiskHoldsWhatTheScreensShowedInWholeRecords) {
  const long whole = SweepEveryCrashPoint(SIZE_MAX);
  const long inPieces = SweepEveryCrashPoint(40);
  // More calls when each record goes out in three writes.
  EXPECT_GT(inPieces, whole);
  std::printf(
      "power lost at %ld crash points: %ld with whole writes, %ld with writes of 40 bytes\n",
      whole + inPieces, whole, inPieces);
  ::testing::Test::RecordProperty("crash_points", static_cast<int>(whole + inPieces));
}

}  // namespace
}  // namespace editor::testing
