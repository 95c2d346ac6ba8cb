// The bytes a pass of the editor sends to the terminal and the system calls
// it makes do not depend on the machine's speed, so they are held to budgets
// here: a renderer that fell back to repainting the screen sends some 650
// bytes a pass and fails, and a write-back that took more than its lock,
// fresh read, write, sync and unlock fails the call caps. The figures must
// not grow with the file either, so the same passes run on the sample file
// and on a file of 32,767 records made of it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/editor_run.h"
#include "playerfile/player_record.h"
#include "support/scratch_dir.h"

namespace bench {
namespace {

constexpr int SampleRecords = 6;  // as the sample tool writes them
constexpr int LargestFile = 32767;

// A search's pass sends the prompt and its text's echo, then the player
// it leads to as "]" draws one; its calls are those of the prompt and the
// text, the write-back, and its own handle, length and block read.
constexpr std::size_t FindBytes = 200;

struct Budget {
  std::size_t Bytes;
  // Read and write calls only (the kernel's count): part of the calls a
  // pass may make, 10 for a no-op and 30 for an edit.
  long long ReadWriteCalls;
  // Every system call, as strace logs them.
  long long AllCalls;
};

Budget BudgetFor(PassKind kind) {
  switch (kind) {
    case PassKind::NoOp:
      return {16, 10, 13};
    case PassKind::Edit:
      // The journal's nine: its open by a handle that opens nothing, the
      // look at the file found there, its open for use through that handle
      // and the handle's close (so that nothing but a plain journal is ever
      // opened, and a second name of the player file never is), its lock,
      // look at its length, append, sync and close; and one for the change's
      // close, written after the file's sync. Its tail is not read: the
      // editor saw it at the start, and then left it as the edit before
      // found it.
      return {90, 30, 28 + 9 + 1};
    case PassKind::Next:
    case PassKind::Previous:
      return {140, 10, 14};
    case PassKind::Find:
      return {FindBytes, 14, 28};
  }
  return {0, 0, 0};
}

// Every kind of pass after passes of other kinds, so that the echo finds
// the colours in each state a pass leaves them in; edits to three and four
// digits. From player 0 it comes to player 1, then searches go to Mary
// Smith (3) and on to Wolkenstein (5), a few players on, as in the sample
// so in every six players of the largest file: a search reads up to the
// block that holds its miner, the same on any file.
std::vector<Pass> Script() {
  return {NoOpPass(), EditPass(500),    NextPass(),   PreviousPass(),  EditPass(1200),
          NextPass(), NoOpPass(),       EditPass(75), PreviousPass(),  NoOpPass(),
          NextPass(), FindPass("y", 3), NoOpPass(),   FindPass("k", 5)};
}

class PassBudgetTest : public ::testing::Test {
 protected:
  // Starts the editor on a file of `records` records tiled from the sample;
  // all the runs of a test sit out the start pause side by side.
  // Under `strace` when one is given.
  EditorRun& Start(int records, const std::string& strace = "") {
    const std::filesystem::path folder = scratch_.Path / ("run" + std::to_string(runs_.size()));
    std::filesystem::create_directory(folder);
    WriteTiledPlayerFile(Sample(), folder / "PLAYER.DAT", records);
    WriteJournalWithLines(folder / "PLAYER.DAT.journal");
    RunOptions options;
    options.Editor = PLAYEREDIT_PATH;
    options.Directory = folder;
    options.Records = records;
    options.Strace = strace;
    if (!strace.empty()) options.StraceLog = folder / "strace.log";
    runs_.push_back(std::make_unique<EditorRun>(options));
    return *runs_.back();
  }

  // The costs of the script's passes, in order; empty when a pass failed.
  static std::vector<PassCost> Costs(EditorRun& run, const std::vector<Pass>& script) {
    std::vector<PassCost> costs;
    if (!run.WaitForFirstPlayer()) return {};
    for (const Pass& pass : script) {
      const std::optional<PassCost> cost = run.Type(pass);
      if (!cost) return {};
      costs.push_back(*cost);
    }
    if (!run.Leave()) return {};
    return costs;
  }

 private:
  std::filesystem::path Sample() {
    const std::filesystem::path sample = scratch_.Path / "sample.dat";
    if (!std::filesystem::exists(sample) && !WriteSamplePlayerFile(SAMPLE_TOOL_PATH, sample)) {
      throw std::runtime_error("the sample tool failed");
    }
    return sample;
  }

  testsupport::ScratchDir scratch_;
  std::vector<std::unique_ptr<EditorRun>> runs_;
};

TEST_F(PassBudgetTest, EveryPassStaysWithinItsBudgetAndCostsTheSameOnTheLargestFile) {
  const std::vector<Pass> script = Script();
  EditorRun& sample = Start(SampleRecords);
  EditorRun& largest = Start(LargestFile);
  const std::vector<PassCost> small = Costs(sample, script);
  const std::vector<PassCost> large = Costs(largest, script);
  ASSERT_EQ(small.size(), script.size());
  ASSERT_EQ(large.size(), script.size());

  for (std::size_t i = 0; i < script.size(); ++i) {
    const Budget budget = BudgetFor(script[i].Kind);
    SCOPED_TRACE("pass " + std::to_string(i + 1) + ", " + Describe(script[i].Kind));
    EXPECT_LE(small[i].Bytes, budget.Bytes);
    EXPECT_LE(small[i].ReadWriteCalls, budget.ReadWriteCalls);
    EXPECT_EQ(large[i].Bytes, small[i].Bytes) << "with " << LargestFile << " records";
    EXPECT_EQ(large[i].ReadWriteCalls, small[i].ReadWriteCalls)
        << "with " << LargestFile << " records";
  }
}

// Every system call of a pass, as strace counts them (CI installs it): the
// keys' polls and reads, the echo and screen writes, the load, the record
// lock, fresh read, write, sync and unlock, a length for "]" and "["; for
// "/" the search's open, length, block read and close.
TEST_F(PassBudgetTest, EveryPassStaysWithinItsSystemCallCapOnAnyFile) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  testsupport::LaunchOptions probe;
  probe.Program = strace;
  probe.Arguments = {"-qq", "-o", "/dev/null", "/bin/true"};
  if (!testsupport::RunWithoutTerminal(probe).Status.IsCode(0)) {
    GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
  }
  const std::vector<Pass> script = Script();
  EditorRun& sample = Start(SampleRecords, strace);
  EditorRun& largest = Start(LargestFile, strace);
  const std::vector<PassCost> small = Costs(sample, script);
  const std::vector<PassCost> large = Costs(largest, script);
  ASSERT_EQ(small.size(), script.size());
  ASSERT_EQ(large.size(), script.size());

  int journaledEdits = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1) + ", " + Describe(script[i].Kind));
    ASSERT_TRUE(small[i].AllCalls.has_value());
    ASSERT_TRUE(large[i].AllCalls.has_value());
    EXPECT_LE(*small[i].AllCalls, BudgetFor(script[i].Kind).AllCalls);
    EXPECT_EQ(*large[i].AllCalls, *small[i].AllCalls) << "with " << LargestFile << " records";
    // The write-back's own calls: one read, one write and one sync, and
    // with nobody else holding the record one call to lock it and one to let
    // it go; an edit that changes the value adds its journal's append, sync
    // and lock, and the close's write, and no read (an edit to the value
    // held changes nothing, and journals nothing).
    const auto writes = small[i].CallsByName.find("pwrite64");
    const int journaled = script[i].Kind == PassKind::Edit &&
                                  writes != small[i].CallsByName.end() && writes->second == 3
                              ? 1
                              : 0;
    journaledEdits += journaled;
    std::vector<std::pair<std::string, int>> expected = {
        {"pwrite64", 1 + 2 * journaled}, {"fdatasync", 1 + journaled}, {"fcntl", 2 + journaled}};
    if (script[i].Kind == PassKind::Edit) expected.emplace_back("pread64", 1);
    for (const auto& [call, count] : expected) {
      const auto found = small[i].CallsByName.find(call);
      EXPECT_EQ(found == small[i].CallsByName.end() ? 0 : found->second, count) << call;
    }
  }
  EXPECT_GE(journaledEdits, 2) << "the edits journaled nothing";
}

// While the editor waits at its prompt another program changes the gold on
// screen: only the cells that changed go out, in at most 24 bytes, the same
// on any file; a rewrite that changes no value shown sends nothing; and the
// editor then sleeps, woken by nothing, while nobody types or writes.
TEST_F(PassBudgetTest, AChangeFromOutsideSendsOnlyItsCellsAndIdleWakesNothing) {
  constexpr std::size_t LiveBudget = 24;
  const std::size_t at = playerfile::LayoutOf(playerfile::FieldId::Gold).Offset;
  EditorRun& sample = Start(SampleRecords);
  EditorRun& largest = Start(LargestFile);
  for (EditorRun* run : {&sample, &largest}) {
    ASSERT_TRUE(run->WaitForFirstPlayer());
  }
  std::vector<std::size_t> sent[2];
  for (const std::int32_t gold : {7, 8, 18, 1234567, -1, 7}) {
    SCOPED_TRACE(gold);
    for (int i = 0; i < 2; ++i) {
      EditorRun& run = i == 0 ? sample : largest;
      const std::optional<LiveCost> cost = run.ChangeFromOutside(
          at, GoldBytes(gold), 6, "  1.)  Gold: " + std::to_string(gold) + " ");
      ASSERT_TRUE(cost.has_value());
      EXPECT_LE(cost->Bytes, LiveBudget);
      sent[i].push_back(cost->Bytes);
    }
  }
  EXPECT_EQ(sent[0], sent[1]) << "with " << LargestFile << " records";

  for (EditorRun* run : {&sample, &largest}) {
    EXPECT_EQ(run->RewriteFromOutside(at, GoldBytes(7)), std::optional<std::size_t>(0));
    const std::optional<Activity> before = run->ActivityNow();
    run->Session().Pump(std::chrono::milliseconds(1000));
    const std::optional<Activity> after = run->ActivityNow();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->Wakeups, before->Wakeups) << "woken while idle";
    EXPECT_TRUE(run->Leave());
  }
}

// Another program rewrites the gold on screen as fast as it can: the
// editor reads the record and draws the change at most once a frame (10
// ms), each such frame one read of its news, one of the record and one
// write of at most 24 bytes, however many writes the frame saw; when the
// writing stops, the last value is the one shown, and the editor sleeps
// again, woken by nothing. The bounds count frames by the test's own clock,
// which only a slower machine can stretch: it then makes fewer frames.
TEST_F(PassBudgetTest, AFloodOfChangesIsReadAndDrawnAtMostOnceAFrame) {
  constexpr auto Frame = std::chrono::milliseconds(10);
  constexpr long long CallsAFrame = 2;
  constexpr std::size_t BytesAFrame = 24;
  EditorRun& run = Start(SampleRecords);
  ASSERT_TRUE(run.WaitForFirstPlayer());
  testsupport::PtySession& session = run.Session();
  session.ResetReceived();
  const std::optional<Activity> before = run.ActivityNow();
  const auto start = std::chrono::steady_clock::now();
  FloodWriter flood(run.File(), playerfile::LayoutOf(playerfile::FieldId::Gold).Offset, 0, 2000);
  session.Pump(std::chrono::milliseconds(1000));
  flood.Stop();
  ASSERT_FALSE(flood.Failed());
  ASSERT_TRUE(session.WaitForText("  1.)  Gold: " + std::to_string(flood.Last()) + " ", 6))
      << "the last change not shown";
  ASSERT_TRUE(session.WaitSettled(std::chrono::milliseconds(30)));
  const std::optional<Activity> after = run.ActivityNow();
  const auto frames = (std::chrono::steady_clock::now() - start) / Frame + 2;
  ASSERT_TRUE(before && after);
  EXPECT_GT(flood.Writes(), 10 * frames) << "not a flood";
  EXPECT_LE(after->ReadCalls - before->ReadCalls, CallsAFrame * frames);
  EXPECT_LE(after->WriteCalls - before->WriteCalls, frames);
  EXPECT_LE(session.BytesReceived(), BytesAFrame * static_cast<std::size_t>(frames));

  session.Pump(std::chrono::milliseconds(1000));
  const std::optional<Activity> idle = run.ActivityNow();
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->Wakeups, after->Wakeups) << "woken after the flood ended";
  EXPECT_TRUE(run.Leave());
}

// With one record "]" and "[" come back to the same player: the screen is
// as it was, and the pass must cost what a no-op costs after the same pass.
TEST_F(PassBudgetTest, OnASinglePlayerNavigationCostsWhatANoOpCosts) {
  EditorRun& single = Start(1);
  EditorRun& sample = Start(SampleRecords);
  const std::vector<PassCost> one =
      Costs(single, {NoOpPass(), NoOpPass(), NextPass(), PreviousPass(), EditPass(500)});
  const std::vector<PassCost> six = Costs(sample, {NoOpPass(), NoOpPass(), EditPass(500)});
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(six.size(), 3u);

  EXPECT_EQ(one[2].Bytes, one[1].Bytes) << "\"]\" on the only player";
  EXPECT_EQ(one[3].Bytes, one[1].Bytes) << "\"[\" on the only player";
  EXPECT_EQ(one[2].ReadWriteCalls, one[1].ReadWriteCalls) << "\"]\" on the only player";
  EXPECT_EQ(one[3].ReadWriteCalls, one[1].ReadWriteCalls) << "\"[\" on the only player";
  EXPECT_EQ(one[1].Bytes, six[1].Bytes) << "a no-op on one record and on six";
  EXPECT_EQ(one[4].Bytes, six[2].Bytes) << "an edit on one record and on six";
}

}  // namespace
}  // namespace bench
