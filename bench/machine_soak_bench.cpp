// machine_soak_bench [--seconds N]
//
// The soak across two machines (tests/machines/machine_soak.h) for N
// seconds (120) on the setting doc/sharing.md gives and then on the volume's
// and the mount's defaults: 8 game nodes on A (4 unpaced, 4 pausing 300 ms
// between turns), on B an editor, --all --set and -p --set loops and a
// --undo loop, on A an editor too. Prints for each what was done and what
// was lost: node turns missing from the gold, editors' edits and batch
// changes missing from the journal, and each break of the journal's
// numbering or of a field's chain (a value some writer undid). Needs root
// and FUSE; judges nothing.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machines/machine_soak.h"
#include "support/scratch_dir.h"

namespace {

void Print(const char* name, const machines::SoakOutcome& outcome) {
  std::printf("%s\n", name);
  if (!outcome.Failure.empty()) {
    std::printf("  could not be run to its end: %.300s\n", outcome.Failure.c_str());
  }
  std::printf("  node turns %lld, gold lost %lld\n", static_cast<long long>(outcome.NodeTurns),
              static_cast<long long>(outcome.GoldLost));
  std::printf("  editor edits %d, missing from the journal %d\n", outcome.Edits,
              outcome.EditsMissing);
  std::printf("  batch changes %d, missing %d; undos %d, missing %d, failed %d\n",
              outcome.BatchChanges, outcome.BatchChangesMissing, outcome.Undos,
              outcome.UndosMissing, outcome.UndosFailed);
  std::printf("  journal changes %lld\n", static_cast<long long>(outcome.Changes));
  std::printf("  journal: values undone %d, numbers given twice or skipped %d\n",
              outcome.ChainBreaks, outcome.NumberBreaks);
  for (std::size_t i = 0; i < outcome.JournalProblems.size() && i < 5; ++i) {
    std::printf("    %s\n", outcome.JournalProblems[i].c_str());
  }
  std::printf("  %s\n", outcome.LostNothing() ? "nothing lost" : "CHANGES LOST");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 120;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
  }
  testsupport::GlusterVolume volume(testsupport::DocumentedGlusterSetting());
  if (!volume.Unavailable().empty()) {
    std::fprintf(stderr, "machine_soak_bench: %s\n", volume.Unavailable().c_str());
    return 1;
  }
  const struct {
    const char* Name;
    testsupport::GlusterSetting Setting;
  } settings[] = {
      {"the documented setting", testsupport::DocumentedGlusterSetting()},
      {"the defaults", {}},
  };
  for (const auto& setting : settings) {
    if (!volume.Configure(setting.Setting)) {
      std::printf("%s: %s\n", setting.Name, volume.Unavailable().c_str());
      continue;
    }
    testsupport::ScratchDir scratch;
    machines::SoakPlan plan;
    plan.Playeredit = PLAYEREDIT_PATH;
    plan.GameNode = SHORT_LOCK_WRITER_PATH;
    plan.Scratch = scratch.Path;
    plan.Length = std::chrono::seconds(seconds);
    Print(setting.Name, machines::RunSoak(volume, plan));
    std::fflush(stdout);
  }
  return 0;
}
