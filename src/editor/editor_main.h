#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "miners/journal_step.h"
#include "playerfile/file_ops.h"
#include "playerfile/player_file.h"

namespace editor {

// The operator's gentler choices; without them the editor is as it always was.
struct EditorChoices {
  // A value a prompt cannot take is asked for again (AskFieldEdit), not
  // the run-time stop.
  bool AskAgain = false;
  // The file opened for reading only: every screen works, a field command
  // says nothing is saved, and nothing is written back or journaled.
  bool ReadOnly = false;
  // No start screen.
  bool Quick = false;
};

// The program: start screen, then one player a screen, from `startPlayer`,
// until "0". `lastFind`: what "/" with an empty text looks for until a text
// is typed (the command line's search). Each pass that changes bytes is
// journaled as `journal` says (none without a path). Ends the process (normally, by a run-time stop
// or by the break key). The file calls are the host's; tests put failing ones in their place.
[[noreturn]] void EditorMain(console::Console& console,
                             playerfile::FileOps& files = playerfile::HostFileOps(),
                             const std::string& fileName = playerfile::PlayerFile::DefaultFileName,
                             std::int16_t startPlayer = 0, std::string lastFind = {},
                             miners::JournalSettings journal = {}, EditorChoices choices = {});

}  // namespace editor
