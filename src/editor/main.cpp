#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"

// The program takes no arguments and no settings.
int main() {
  auto host = console::TerminalHost::Open();
  // Without a terminal nothing is drawn and the player file is never opened.
  if (!host) console::StopRunWithoutConsole(console::codes::NoTerminal);
  console::Console console(*host);
  editor::EditorMain(console);
}
