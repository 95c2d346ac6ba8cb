#pragma once

// The undo measured beside the change it puts back: --undo of an
// --all --set on a player file of 32,767 records, each with its journal.

#include "bench/scripted_edit_bench.h"

namespace bench {

// Prints the figures; false when a run failed or the undo did not give
// the file back as it was.
bool BenchUndo(const ScriptedEditSettings& settings);

}  // namespace bench
