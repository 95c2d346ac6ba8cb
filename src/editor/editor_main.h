#pragma once

#include "console/console.h"
#include "playerfile/file_ops.h"

namespace editor {

// The program: start screen, then one player a screen until "0". Ends the
// process (normally, by a run-time stop or by the break key). The file calls
// are the host's; tests put failing ones in their place.
[[noreturn]] void EditorMain(console::Console& console,
                             playerfile::FileOps& files = playerfile::HostFileOps());

}  // namespace editor
