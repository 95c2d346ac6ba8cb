#pragma once

#include "playerfile/file_ops.h"

namespace cli {

// The whole program as a shell starts it: reads the command line, then runs
// the editor, the listing, or prints the usage text or the version. Returns
// the exit status where the program ends without the editor and without a
// stop (0, or 64 for a command line that cannot be run); the editor and
// every run-time stop end the process themselves. The file calls are the
// host's; the fault tests put failing ones in their place.
int RunProgram(int argc, const char* const* argv, playerfile::FileOps& files);

}  // namespace cli
