#pragma once

// A soak of the player file shared by two machines (the two mounts of a
// GlusterFS volume): 8 game nodes on A adding to the miners' gold under
// their locks, half of them as fast as they can and half pausing between
// turns, each reading and writing whole records; on B an editor, a loop of
// --all --set, a loop of -p --set and a loop of --set and its --undo; on A an editor too.
// Afterwards every node's turn must be in the gold, and the journal must
// account for every other value: numbered without a gap, each field's
// lines chaining to what the file holds, every editor's edit there. For
// the suite (short, on the documented setting) and for the benchmark (long,
// on that setting and on the defaults, telling what they lose).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gluster_volume.h"

namespace machines {

struct SoakPlan {
  std::filesystem::path Playeredit;
  std::filesystem::path GameNode;  // short_lock_writer
  // Where the loops' logs and the nodes' counts go (a local folder).
  std::filesystem::path Scratch;
  std::chrono::seconds Length{10};
  int Players = 16;
  int Nodes = 8;  // the first half unpaced, the rest paced
  int PaceMilliseconds = 300;
};

struct SoakOutcome {
  // Why it could not be run to its end; empty when it was.
  std::string Failure;
  std::int64_t NodeTurns = 0;
  // The gold the nodes' turns added that the file does not hold.
  std::int64_t GoldLost = 0;
  int Edits = 0;         // the editors' edits acknowledged (the next screen came)
  int EditsMissing = 0;  // of those, not in the journal
  int BatchChanges = 0;  // --set runs that changed bytes
  int BatchChangesMissing = 0;
  int Undos = 0;  // --undo runs that put something back
  int UndosMissing = 0;
  int UndosFailed = 0;       // --undo runs that ended in an error
  std::int64_t Changes = 0;  // the journal's last change number
  // What breaks the journal's numbering or a chain (a value lost).
  std::vector<std::string> JournalProblems;
  int NumberBreaks = 0;
  int ChainBreaks = 0;

  bool LostNothing() const {
    return Failure.empty() && GoldLost == 0 && EditsMissing == 0 && BatchChangesMissing == 0 &&
           UndosMissing == 0 && UndosFailed == 0 && JournalProblems.empty();
  }
};

// Runs the soak on the volume as it is set up now (emptied first).
SoakOutcome RunSoak(testsupport::GlusterVolume& volume, const SoakPlan& plan);

}  // namespace machines
