// The player file followed by its name on the host's file system: what a
// file put in the name's place must be to be taken, the first open's link,
// the name gone, and a game folder moved away with another put in its place.

#include "playerfile/named_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "playerfile/host_errors.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr const char* Name = "PLAYER.DAT";
// A user no file here belongs to.
constexpr uid_t Stranger = 54321;

Bytes Filled(std::uint8_t byte) { return Bytes(95, byte); }

// The first byte of the open file, as it reads now.
int FirstByte(NamedFile& file) {
  std::uint8_t byte = 0;
  const Transfer read = file.ReadFresh(&byte, 1, 0);
  return read.Bytes == 1 ? byte : -1;
}

struct PlacedCase {
  const char* Name;
  // Puts something in the name's place; false: cannot here (the reason in
  // `skip`).
  std::function<bool(std::string& skip)> Place;
  // 0: taken (it reads 2); else the failure code the look at the name
  // comes to (5 access denied, 2 not found).
  int Code;
  friend void PrintTo(const PlacedCase& c, std::ostream* os) { *os << c.Name; }
};

class PlacedFileTest : public ::testing::TestWithParam<PlacedCase> {
 protected:
  testing::ScratchDir dir_;
};

bool Root(std::string& skip) {
  if (::geteuid() == 0) return true;
  skip = "needs root to make a file of another owner or a device";
  return false;
}

// Something put in place of the open file with mv, as a backup is restored.
void PutInPlace(const fs::path& made) { fs::rename(made, Name); }

TEST_P(PlacedFileTest, IsTakenOnlyWhenFit) {
  WriteBytes(Name, Filled(1));
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  ASSERT_EQ(file.Open(), 0);
  std::string skip;
  if (!GetParam().Place(skip)) GTEST_SKIP() << skip;

  const NamedFile::Followed followed = file.FollowName();
  EXPECT_EQ(followed.Error == 0 ? 0 : FailureCodeForHostError(followed.Error), GetParam().Code);
  EXPECT_EQ(followed.Reopened, GetParam().Code == 0);
  // Taken: the new file is read from now on; refused: the old one stays
  // open, and is never written by this (the caller stops).
  EXPECT_EQ(FirstByte(file), GetParam().Code == 0 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Placed, PlacedFileTest,
    ::testing::Values(PlacedCase{"PlainFileOfTheSameOwner",
                                 [](std::string&) {
                                   WriteBytes("restored.dat", Filled(2));
                                   PutInPlace("restored.dat");
                                   return true;
                                 },
                                 0},
                      // The operator's own link: followed, to a file fit as any.
                      PlacedCase{"OwnSymbolicLink",
                                 [](std::string&) {
                                   WriteBytes("target.dat", Filled(2));
                                   fs::create_symlink("target.dat", "link.dat");
                                   PutInPlace("link.dat");
                                   return true;
                                 },
                                 0},
                      PlacedCase{"StrangersSymbolicLink",
                                 [](std::string& skip) {
                                   if (!Root(skip)) return false;
                                   WriteBytes("target.dat", Filled(2));
                                   fs::create_symlink("target.dat", "link.dat");
                                   if (::lchown("link.dat", Stranger, Stranger) != 0) return false;
                                   PutInPlace("link.dat");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"Fifo",
                                 [](std::string&) {
                                   ::mkfifo("fifo", 0644);
                                   PutInPlace("fifo");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"HardLinkToAnotherFile",
                                 [](std::string&) {
                                   WriteBytes("theirs.dat", Filled(2));
                                   fs::create_hard_link("theirs.dat", "linked.dat");
                                   PutInPlace("linked.dat");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"Folder",
                                 [](std::string&) {
                                   fs::create_directory("folder");
                                   fs::remove(Name);
                                   PutInPlace("folder");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"FileOfAThirdUser",
                                 [](std::string& skip) {
                                   if (!Root(skip)) return false;
                                   WriteBytes("planted.dat", Filled(2));
                                   if (::chown("planted.dat", Stranger, Stranger) != 0)
                                     return false;
                                   PutInPlace("planted.dat");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"Device",
                                 [](std::string& skip) {
                                   if (!Root(skip)) return false;
                                   if (::mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0) {
                                     skip = "no device can be made here";
                                     return false;
                                   }
                                   PutInPlace("null");
                                   return true;
                                 },
                                 5},
                      PlacedCase{"NameTakenAway",
                                 [](std::string&) {
                                   fs::remove(Name);
                                   return true;
                                 },
                                 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The file it replaces belonged to the game's user: a backup that user, or
// the user running playeredit, put in place is taken; a third user's is not.
TEST(PlacedFileOwnerTest, OwnerOfTheReplacedFileOrTheRunningUserIsTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  testing::ScratchDir dir;
  WriteBytes(Name, Filled(1));
  ASSERT_EQ(::chown(Name, Stranger, Stranger), 0);
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  ASSERT_EQ(file.Open(), 0);

  WriteBytes("by-the-game.dat", Filled(2));
  ASSERT_EQ(::chown("by-the-game.dat", Stranger, Stranger), 0);
  PutInPlace("by-the-game.dat");
  EXPECT_TRUE(file.FollowName().Reopened);

  WriteBytes("by-root.dat", Filled(3));
  PutInPlace("by-root.dat");
  EXPECT_TRUE(file.FollowName().Reopened) << "the running user's";

  WriteBytes("by-a-third.dat", Filled(4));
  ASSERT_EQ(::chown("by-a-third.dat", Stranger + 1, Stranger + 1), 0);
  PutInPlace("by-a-third.dat");
  EXPECT_EQ(file.FollowName().Error, EACCES);
  EXPECT_EQ(FirstByte(file), 3);
}

// The operator named a link: the first open follows it, and the name
// leading to the same file through it is no replacement.
TEST(NamedFileTest, FirstOpenFollowsALinkAsNamed) {
  testing::ScratchDir dir;
  WriteBytes("real.dat", Filled(5));
  fs::create_symlink("real.dat", Name);
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  ASSERT_EQ(file.Open(), 0);
  EXPECT_EQ(FirstByte(file), 5);
  const NamedFile::Followed followed = file.FollowName();
  EXPECT_EQ(followed.Error, 0);
  EXPECT_FALSE(followed.Reopened);
}

// Started in the game folder with a bare name: the folder moved away and
// another put in its place is followed as a file put in place is, the name
// shown as given.
TEST(NamedFileTest, FolderMovedAwayAndAnotherPutInPlaceIsFollowed) {
  testing::ScratchDir dir;
  fs::create_directory("game");
  WriteBytes("game/PLAYER.DAT", Filled(1));
  const fs::path top = fs::current_path();
  fs::current_path("game");
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  ASSERT_EQ(file.Open(), 0);
  EXPECT_EQ(file.Name(), Name);
  EXPECT_EQ(file.Path(), (top / "game" / Name).string());

  fs::rename(top / "game", top / "game.old");
  fs::create_directory(top / "game");
  WriteBytes(top / "game" / Name, Filled(2));
  const NamedFile::Followed followed = file.FollowName();
  fs::current_path(top);
  EXPECT_EQ(followed.Error, 0);
  EXPECT_TRUE(followed.Reopened);
  EXPECT_EQ(FirstByte(file), 2);
  EXPECT_EQ(ReadBytes(top / "game.old" / Name), Filled(1));
}

// The working folder a bare name is taken against: the shell's $PWD, as
// `pwd -L` takes it, when it is absolute, plain and names the folder the
// program is in; the physical path otherwise.
struct FolderCase {
  const char* Name;
  // $PWD, from the scratch folder's path; nullptr: unset.
  const char* Pwd;
  bool Logical;  // else the physical path
  friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.Name; }
};

class WorkingFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WorkingFolderTest, IsTheLogicalOneOnlyWhenItNamesTheFolder) {
  testing::ScratchDir dir;
  const fs::path top = fs::current_path();
  fs::create_directories("releases/a");
  fs::create_directory("elsewhere");
  fs::create_directory_symlink("releases/a", "game");
  WriteBytes("releases/a/PLAYER.DAT", Filled(1));
  fs::current_path("game");
  const char* pwd = GetParam().Pwd;
  if (pwd == nullptr) {
    ::unsetenv("PWD");
  } else {
    ::setenv("PWD", (std::string(pwd).starts_with("/") ? top.string() + pwd : pwd).c_str(), 1);
  }
  const std::string folder = HostFileOps().WorkingFolder();
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  const int opened = file.Open();
  fs::current_path(top);
  EXPECT_EQ(folder, (GetParam().Logical ? top / "game" : top / "releases/a").string());
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(file.Path(), folder + "/" + Name);
}

INSTANTIATE_TEST_SUITE_P(Pwd, WorkingFolderTest,
                         ::testing::Values(FolderCase{"ThroughALink", "/game", true},
                                           FolderCase{"OfAnotherFolder", "/elsewhere", false},
                                           FolderCase{"WithDotDot", "/game/../game", false},
                                           FolderCase{"WithDot", "/./game", false},
                                           FolderCase{"Relative", "game", false},
                                           FolderCase{"Unset", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Started in a game folder reached by a link: the release switched by the
// link is followed as a file put in place.
TEST(NamedFileTest, ReleaseSwitchedByTheFoldersLinkIsFollowed) {
  testing::ScratchDir dir;
  const fs::path top = fs::current_path();
  fs::create_directories("releases/a");
  fs::create_directories("releases/b");
  WriteBytes("releases/a/PLAYER.DAT", Filled(1));
  WriteBytes("releases/b/PLAYER.DAT", Filled(2));
  fs::create_directory_symlink("releases/a", "game");
  fs::current_path("game");
  ::setenv("PWD", (top / "game").c_str(), 1);
  NamedFile file(HostFileOps(), Name, Access::ReadWrite);
  ASSERT_EQ(file.Open(), 0);
  fs::current_path(top);
  fs::create_directory_symlink("releases/b", "game.new");
  fs::rename("game.new", "game");
  const NamedFile::Followed followed = file.FollowName();
  EXPECT_EQ(followed.Error, 0);
  EXPECT_TRUE(followed.Reopened);
  EXPECT_EQ(FirstByte(file), 2);
}

}  // namespace
}  // namespace playerfile
