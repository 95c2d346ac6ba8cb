#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"

// The program takes no arguments and no settings.
int main() {
  console::PendingFailure failure;
  auto host = console::TerminalHost::Open(failure);
  // Without a terminal nothing is drawn and the player file is never opened.
  if (!host) console::StopRunWithoutConsole(failure.Code);
  console::Console console(*host);
  editor::EditorMain(console);
}
