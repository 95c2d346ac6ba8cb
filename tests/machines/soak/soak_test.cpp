// The soak across two machines in the suite: short, on the setting
// doc/sharing.md gives, where nothing may be lost (machines/machine_soak.h).

#include <gtest/gtest.h>

#include <string>

#include "machines/machine_soak.h"
#include "support/scratch_dir.h"

namespace machines {
namespace {

TEST(MachineSoak, OnTheDocumentedSettingNothingIsLost) {
  testsupport::GlusterVolume volume(testsupport::DocumentedGlusterSetting());
  if (!volume.Unavailable().empty()) GTEST_SKIP() << volume.Unavailable();
  testsupport::ScratchDir scratch;
  SoakPlan plan;
  plan.Playeredit = PLAYEREDIT_PATH;
  plan.GameNode = SHORT_LOCK_WRITER_PATH;
  plan.Scratch = scratch.Path;
  plan.Length = std::chrono::seconds(12);
  const SoakOutcome outcome = RunSoak(volume, plan);
  ASSERT_EQ(outcome.Failure, "");
  EXPECT_GT(outcome.NodeTurns, 0);
  EXPECT_GT(outcome.Edits, 0);
  EXPECT_GT(outcome.BatchChanges, 0) << "the batches never ran beside the editors";
  EXPECT_EQ(outcome.GoldLost, 0) << "of " << outcome.NodeTurns << " node turns";
  EXPECT_EQ(outcome.EditsMissing, 0) << "of " << outcome.Edits << " edits";
  EXPECT_EQ(outcome.BatchChangesMissing, 0) << "of " << outcome.BatchChanges << " batch changes";
  EXPECT_GT(outcome.Undos, 0);
  EXPECT_EQ(outcome.UndosMissing, 0) << "of " << outcome.Undos << " undos";
  EXPECT_EQ(outcome.UndosFailed, 0);
  std::string problems;
  for (const std::string& problem : outcome.JournalProblems) problems += problem + "\n";
  EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace machines
