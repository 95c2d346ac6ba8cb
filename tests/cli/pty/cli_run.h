#pragma once

// The real playeredit binary run with no terminal at all, as a script runs
// it, in the scratch folder of the editor's sessions: the listing and the
// scripted edits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/pty/editor_session.h"
#include "support/pty_session.h"

namespace cli::testing {

// The whole of a file, as bytes in a string; empty where there is none.
inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tab-separated cells of each line of `text`.
inline std::vector<std::vector<std::string>> TabCells(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    cells.push_back(line.substr(start));
    lines.push_back(cells);
  }
  return lines;
}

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

  // A shell line run in the scratch folder as an operator types it, with
  // the real editor first on PATH as `playeredit`.
  testsupport::DetachedRun AsTyped(const std::string& line) {
    const std::filesystem::path bin = Directory() / "bin";
    if (!std::filesystem::exists(bin)) {
      std::filesystem::create_directory(bin);
      std::filesystem::create_symlink(PLAYEREDIT_PATH, bin / "playeredit");
    }
    const char* path = std::getenv("PATH");
    return Run({"-c", line}, "/bin/sh",
               {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
  }

  // A shell command line run in the scratch folder; $0 is the editor.
  testsupport::DetachedRun Shell(const std::string& script) {
    return Run({"-c", script, PLAYEREDIT_PATH}, "/bin/sh");
  }
};

}  // namespace cli::testing
