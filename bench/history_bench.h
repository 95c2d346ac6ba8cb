#pragma once

// --history -p N on a journal of a million lines, beside grep finding the
// same player's lines in the same file: their times and the ratio.

#include "bench/scripted_edit_bench.h"

namespace bench {

// Prints the figures; false when a run failed.
bool BenchHistory(const ScriptedEditSettings& settings);

}  // namespace bench
