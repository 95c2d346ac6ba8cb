#pragma once

#include "console/console.h"

namespace editor {

// The program: start screen, then one player a screen until "0". Ends the
// process (normally, by a run-time stop or by the break key).
[[noreturn]] void EditorMain(console::Console& console);

}  // namespace editor
