#include <unistd.h>

#include <source_location>
#include <string>

#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"

namespace {

// Without a terminal there is no console to stop through: the report goes
// straight to standard output, before the player file is ever opened.
[[noreturn]] void StopWithoutTerminal(
    std::source_location where = std::source_location::current()) {
  const std::string report = console::RuntimeErrorReport(console::codes::NoTerminal, where);
  std::size_t written = 0;
  while (written < report.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, report.data() + written, report.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::_exit(console::codes::NoTerminal);
}

}  // namespace

// The program takes no arguments and no settings.
int main() {
  auto host = console::TerminalHost::Open();
  if (!host) StopWithoutTerminal();
  console::Console console(*host);
  editor::EditorMain(console);
}
