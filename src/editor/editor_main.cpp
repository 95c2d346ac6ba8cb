#include "editor/editor_main.h"

namespace editor {

void EditorMain(console::Console& console) { console.NormalEnd(); }

}  // namespace editor
