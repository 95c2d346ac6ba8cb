#include "support/bind_mount.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Folders {
  Folders() {
    fs::create_directory(Backing);
    fs::create_directory(MountPoint);
  }
  ScratchDir Scratch;
  fs::path Backing = Scratch.Path / "backing";
  fs::path MountPoint = Scratch.Path / "mount";
};

// What is written behind the mount is read through it, and what is
// written through it lands behind it; unmounted, the folder is empty again.
TEST(BindMount, ShowsTheBackingFolderUntilUnmounted) {
  const Folders folders;
  std::ofstream(folders.Backing / "behind") << "written behind";
  BindMount mount(folders.Backing, folders.MountPoint);
  if (!mount.Unavailable().empty()) GTEST_SKIP() << mount.Unavailable();
  ASSERT_TRUE(IsMountPoint(folders.MountPoint));
  EXPECT_EQ(ReadText(folders.MountPoint / "behind"), "written behind");
  std::ofstream(folders.MountPoint / "through") << "written through";
  EXPECT_EQ(ReadText(folders.Backing / "through"), "written through");
  mount.Unmount();
  EXPECT_FALSE(IsMountPoint(folders.MountPoint));
  EXPECT_TRUE(fs::is_empty(folders.MountPoint));
}

// A test process that dies with the mount up (a crash, a timeout's kill)
// leaves no mount behind: bindfs ends with it and unmounts.
TEST(BindMount, IsGoneWhenTheProcessThatMadeItDies) {
  const Folders folders;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Never destroyed: the process is killed with the mount up.
    auto* mount = new BindMount(folders.Backing, folders.MountPoint);
    const char said = mount->Unavailable().empty() ? 'M' : 'U';
    if (::write(ready[1], &said, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char said = 0;
  const bool told = ::read(ready[0], &said, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(told);
  if (said != 'M') {
    GTEST_SKIP() << BindMount(folders.Backing, folders.MountPoint).Unavailable();
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (IsMountPoint(folders.MountPoint) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(IsMountPoint(folders.MountPoint)) << "left mounted";
}

}  // namespace
}  // namespace testsupport
