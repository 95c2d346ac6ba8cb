// The change watch on a name reached through symbolic links to folders: a
// link on the way switched (at any depth) is news of the name; other names
// made beside the link are not; and once renewed, the watch hears of the
// folder the link leads to now, and no more of the one it left.

#include "playerfile/change_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "scratch_dir.h"

namespace playerfile {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) { std::ofstream(file) << "x"; }

// A link replaced by another, as `ln -sfn` replaces it: made beside it,
// then renamed over it.
void Switch(const fs::path& link, const fs::path& to) {
  const fs::path made = link.string() + ".new";
  fs::create_directory_symlink(to, made);
  fs::rename(made, link);
}

class ChangeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // top/game -> releases/a; releases/a/data -> ../../store/a; the name is
    // top/game/data/PLAYER.DAT.
    for (const char* folder : {"top", "releases/a", "releases/b", "store/a", "store/b"}) {
      fs::create_directories(dir_.Path() / folder);
    }
    fs::create_directory_symlink("../releases/a", dir_.Path() / "top" / "game");
    fs::create_directory_symlink("../../store/a", dir_.Path() / "releases/a/data");
    fs::create_directory_symlink("../../store/b", dir_.Path() / "releases/b/data");
    Touch(dir_.Path() / "store/a/PLAYER.DAT");
    Touch(dir_.Path() / "store/b/PLAYER.DAT");
    ASSERT_TRUE(watch_.Open(Name()));
    ASSERT_FALSE(watch_.Read().Name);
  }

  std::string Name() const { return (dir_.Path() / "top/game/data/PLAYER.DAT").string(); }

  testing::ScratchDir dir_;
  ChangeWatch watch_{HostFileOps()};
};

struct LinkCase {
  const char* Name;
  std::function<void(const fs::path& dir)> Change;
  bool News;
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.Name; }
};

class ChangeWatchLinkTest : public ChangeWatchTest,
                            public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ChangeWatchLinkTest, HearsOfALinkOnTheWaySwitched) {
  GetParam().Change(dir_.Path());
  const WatchNews news = watch_.Read();
  EXPECT_EQ(news.Name, GetParam().News);
  EXPECT_EQ(news.Error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeWatchLinkTest,
    ::testing::Values(
        LinkCase{"TheGameFolderLinkSwitched",
                 [](const fs::path& dir) { Switch(dir / "top/game", "../releases/b"); }, true},
        LinkCase{"ALinkDeeperOnTheWaySwitched",
                 [](const fs::path& dir) { Switch(dir / "releases/a/data", "../../store/b"); },
                 true},
        LinkCase{"TheGameFolderLinkRemoved",
                 [](const fs::path& dir) { fs::remove(dir / "top/game"); }, true},
        LinkCase{"AnotherNameBesideTheLink",
                 [](const fs::path& dir) { Touch(dir / "top/notes.txt"); }, false},
        LinkCase{"AnotherNameInTheFolderLeft",
                 [](const fs::path& dir) { Touch(dir / "releases/a/notes.txt"); }, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Renewed after the switch, the watch is on the file of the folder the
// link leads to now: its writes are news, the file left behind is not.
TEST_F(ChangeWatchTest, RenewedFollowsTheFolderTheLinkLeadsToNow) {
  Switch(dir_.Path() / "top/game", "../releases/b");
  ASSERT_TRUE(watch_.Read().Name);
  ASSERT_TRUE(watch_.Renew(Name()));
  watch_.Read();  // the watches left, ended

  std::ofstream(dir_.Path() / "store/a/PLAYER.DAT", std::ios::app) << "y";
  EXPECT_FALSE(watch_.Read().Content);
  std::ofstream(dir_.Path() / "store/b/PLAYER.DAT", std::ios::app) << "y";
  EXPECT_TRUE(watch_.Read().Content);
  Switch(dir_.Path() / "releases/b/data", "../../store/a");
  EXPECT_TRUE(watch_.Read().Name);
}

}  // namespace
}  // namespace playerfile
