#include "cli/program.h"

#include <signal.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command_line.h"
#include "cli/listing.h"
#include "cli/output_stream.h"
#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"
#include "playerfile/host_errors.h"

namespace cli {

namespace {

// The reader of standard output has gone (playeredit -l | head -1): end
// quietly, by the signal a filter ends by then, whatever the signal's
// disposition was on arrival.
[[noreturn]] void EndByClosedOutput() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

// Everything for standard output written, or the program ended: quietly for
// a closed output, else by the run-time stop (its report follows what was
// written).
void FinishOutput(OutputStream& out, std::source_location where = std::source_location::current()) {
  if (out.Flush()) return;
  if (out.Error() == EPIPE) EndByClosedOutput();
  console::StopRunWithoutConsole(playerfile::FailureCodeForHostError(out.Error()), where);
}

int Print(std::string_view text) {
  OutputStream out(STDOUT_FILENO);
  out.Write(text);
  FinishOutput(out);
  return 0;
}

int List(const CommandLine& line, playerfile::FileOps& files) {
  OutputStream out(STDOUT_FILENO);
  const std::optional<RunFailure> failure = ListPlayers(files, line.FileName, out);
  if (!failure) return 0;
  // What was listed comes out first, then the report behind it; the first
  // failure is the one reported.
  out.Flush();
  if (out.Error() == EPIPE) EndByClosedOutput();
  console::StopRunWithoutConsole(failure->Code, failure->Where);
}

[[noreturn]] void Edit(const CommandLine& line, playerfile::FileOps& files) {
  console::PendingFailure failure;
  auto host = console::TerminalHost::Open(failure);
  // Without a terminal (or without the handles to run it) nothing is drawn
  // and the player file is never opened.
  if (!host) console::StopRunWithoutConsole(failure.Code);
  console::Console console(*host);
  editor::EditorMain(console, files, line.FileName, line.StartPlayer);
}

}  // namespace

int RunProgram(int argc, const char* const* argv, playerfile::FileOps& files) {
  const std::variant<CommandLine, UsageError> parsed = ParseCommandLine(argc, argv);
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    OutputStream out(STDERR_FILENO);
    out.Write(UsageErrorLine(*error));
    out.Flush();
    return EX_USAGE;
  }
  const CommandLine& line = std::get<CommandLine>(parsed);
  switch (line.What) {
    case Action::Help:
      return Print(UsageText());
    case Action::Version:
      return Print(VersionText());
    case Action::List:
      return List(line, files);
    case Action::Edit:
      Edit(line, files);
  }
  return EX_SOFTWARE;  // not reached: every action is handled above
}

}  // namespace cli
