// The test bed's own guard: a volume left behind by a run that died (its
// process gone before its teardown: mounted, started, its brick in place)
// is unmounted, stopped and deleted by the next run, brick and all.

#include "support/gluster_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace testsupport {
namespace {

std::string MountTable() {
  std::ifstream table("/proc/self/mountinfo");
  std::stringstream text;
  text << table.rdbuf();
  return text.str();
}

TEST(GlusterVolumeCleanup, AVolumeLeftByARunThatDiedIsRemovedByTheNext) {
  if (::geteuid() != 0) GTEST_SKIP() << "a GlusterFS volume is made and mounted by root only";
  int names[2];
  // Not inherited by the servers the child starts, which outlive it.
  ASSERT_EQ(::pipe2(names, O_CLOEXEC), 0);
  const pid_t died = ::fork();
  ASSERT_GE(died, 0);
  if (died == 0) {
    // Never torn down: the process ends as a crash would end it.
    auto* left = new GlusterVolume(DocumentedGlusterSetting());
    const std::string said =
        left->Unavailable().empty() ? left->Name() + "\n" + left->A().string() : "";
    if (::write(names[1], said.data(), said.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(names[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(names[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(names[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(died, &status, 0), died);
  if (said.empty()) GTEST_SKIP() << "no volume could be made here";
  const std::string name = said.substr(0, said.find('\n'));
  const std::filesystem::path mount = said.substr(said.find('\n') + 1);
  ASSERT_NE(MountTable().find(mount.string()), std::string::npos) << "the dead run left no mount";

  GlusterVolume next;
  ASSERT_EQ(next.Unavailable(), "");
  EXPECT_EQ(MountTable().find(":/" + name + " "), std::string::npos) << "still mounted";
  const std::optional<std::filesystem::path> gluster = FindProgram("gluster");
  ASSERT_TRUE(gluster);
  const ProgramRun listed = RunProgram({gluster->string(), "--mode=script", "volume", "list"});
  EXPECT_EQ(listed.Output.find(name), std::string::npos) << listed.Output;
  EXPECT_FALSE(std::filesystem::exists(mount.parent_path())) << "its folder and brick are left";
}

}  // namespace
}  // namespace testsupport
