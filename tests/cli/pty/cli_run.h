#pragma once

// The real playeredit binary run with no terminal at all, as a script runs
// it, in the scratch folder of the editor's sessions: the listing and the
// scripted edits.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/pty/editor_session.h"
#include "support/pty_session.h"

namespace cli::testing {

class CliRun : public editor::testing::EditorSession {
 protected:
  testsupport::LaunchOptions CliLaunch(
      std::vector<std::string> arguments, std::string program = "",
      std::vector<std::pair<std::string, std::string>> environment = {}) const {
    testsupport::LaunchOptions options;
    options.Program = program.empty() ? PLAYEREDIT_PATH : program;
    options.Arguments = std::move(arguments);
    options.WorkingDirectory = Directory().string();
    options.Environment = std::move(environment);
    return options;
  }

  static testsupport::DetachedRun RunWith(
      const testsupport::LaunchOptions& options,
      testsupport::Milliseconds timeout = testsupport::DefaultTimeout) {
    testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options, timeout);
    EXPECT_FALSE(run.TimedOut);
    return run;
  }

  testsupport::DetachedRun Run(std::vector<std::string> arguments, std::string program = "",
                               std::vector<std::pair<std::string, std::string>> environment = {}) {
    return RunWith(CliLaunch(std::move(arguments), std::move(program), std::move(environment)));
  }

  // A shell command line run in the scratch folder; $0 is the editor.
  testsupport::DetachedRun Shell(const std::string& script) {
    return Run({"-c", script, PLAYEREDIT_PATH}, "/bin/sh");
  }
};

}  // namespace cli::testing
