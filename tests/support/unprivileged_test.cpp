#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace testsupport {
namespace {

// A program that prints its argument, user and group, where a build tree in
// a home folder would be: a folder only its owner may enter, the program
// itself open to its owner alone.
struct ClosedProgram {
  ClosedProgram() {
    std::ofstream(Path) << "#!/bin/sh\necho \"$1 $(id -u) $(id -g) $(id -G)\"\n";
    ::chmod(Path.c_str(), 0700);
  }
  ScratchDir Folder;  // mkdtemp: 0700
  std::filesystem::path Path = Folder.Path / "who";
};

struct OpenFolder {
  OpenFolder() { ::chmod(Folder.Path.c_str(), 0755); }
  ScratchDir Folder;
};

TEST(AsUnprivilegedUser, RunsAProgramFromAClosedFolderAsThatUser) {
  const ClosedProgram program;
  const OpenFolder open;
  LaunchOptions options;
  options.Program = program.Path.string();
  options.Arguments = {"argument"};
  const DetachedRun run = RunWithoutTerminal(AsUnprivilegedUser(options, open.Folder.Path));
  ASSERT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  const std::string expected = ::geteuid() == 0 ? "argument 65534 65534 65534\n"
                                                : "argument " + std::to_string(::geteuid()) + " " +
                                                      std::to_string(::getegid()) + " ";
  EXPECT_TRUE(run.StandardOutputText.starts_with(expected))
      << run.StandardOutputText << "want " << expected;
}

TEST(AsUnprivilegedUser, AFolderThatUserCannotEnterIsRefusedBeforeTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root runs a program as another user";
  const ClosedProgram program;
  LaunchOptions options;
  options.Program = program.Path.string();
  EXPECT_THROW(AsUnprivilegedUser(options, program.Folder.Path), std::runtime_error);
}

}  // namespace
}  // namespace testsupport
