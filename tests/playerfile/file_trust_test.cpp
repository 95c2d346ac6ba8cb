// Whom playeredit takes a file from, on fixture files: the rule itself, a
// symbolic link at a name followed or refused by the owner of the link and
// of its folder (run as root and as an ordinary user, at every open by
// name), why a refusal says it was refused, and the locks an open of the
// file's second name never drops, on every kind of file system the game
// folder may lie on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "other_locker.h"
#include "playerfile/file_ops.h"
#include "playerfile/journal_file.h"
#include "playerfile/named_file.h"
#include "scratch_dir.h"
#include "support/bind_mount.h"
#include "support/unprivileged.h"

namespace playerfile {
namespace {

namespace fs = std::filesystem;
using testing::OtherLocker;
using testing::WriteBytes;

constexpr std::uint32_t Root = 0;
constexpr std::uint32_t Nobody = testsupport::Nobody;
// Owns the game folder.
constexpr std::uint32_t Keeper = 54322;
// Owns nothing of the game's.
constexpr std::uint32_t Stranger = 54321;

// ---------------------------------------------------------------------------
// The rule.

struct RuleCase {
  const char* Name;
  std::uint32_t Owner;
  std::uint32_t Running;
  std::uint32_t Other;  // the folder's owner, the replaced file's, the player file's
  bool Regular;
  std::uint64_t Links;
  bool Trusted;
  friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.Name; }
};

class TrustRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TrustRuleTest, TakesOnlyTheRunningUserRootOrTheOther) {
  const RuleCase& c = GetParam();
  FileIdentity file;
  file.Owner = c.Owner;
  file.Regular = c.Regular;
  file.Links = c.Links;
  EXPECT_EQ(TrustedFile(file, c.Running, c.Other), c.Trusted);
  // A link is judged by its owner alone.
  if (c.Regular && c.Links == 1) {
    EXPECT_EQ(TrustedOwner(c.Owner, c.Running, c.Other), c.Trusted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, TrustRuleTest,
    ::testing::Values(RuleCase{"RunningUsersAsUser", Nobody, Nobody, Keeper, true, 1, true},
                      RuleCase{"RootsAsUser", Root, Nobody, Keeper, true, 1, true},
                      RuleCase{"OthersAsUser", Keeper, Nobody, Keeper, true, 1, true},
                      RuleCase{"StrangersAsUser", Stranger, Nobody, Keeper, true, 1, false},
                      RuleCase{"OthersAsRoot", Keeper, Root, Keeper, true, 1, true},
                      RuleCase{"StrangersAsRoot", Stranger, Root, Keeper, true, 1, false},
                      RuleCase{"OwnFifo", Root, Root, Root, false, 1, false},
                      RuleCase{"OwnFileOfTwoNames", Root, Root, Root, true, 2, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// A symbolic link at the name, on the host.

bool IsRoot() { return ::geteuid() == 0; }

// game/PLAYER.DAT, a link to ../real.dat (through game/next, a second link,
// when `chained`), in a folder of `folder`'s.
struct LinkCase {
  const char* Name;
  bool AsRoot;  // else run as an ordinary user
  std::uint32_t LinkOwner;
  std::uint32_t FolderOwner;
  bool Chained;  // the link leads to a stranger's link, which leads on
  bool Followed;
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.Name; }
};

class LinkAtNameTest : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root to give links and folders to other users";
    const LinkCase& c = GetParam();
    WriteBytes("real.dat", std::vector<std::uint8_t>(95, 1));
    fs::create_directory("game");
    ASSERT_EQ(::chown("game", c.FolderOwner, c.FolderOwner), 0);
    if (c.Chained) {
      fs::create_symlink("../real.dat", "game/next");
      ASSERT_EQ(::lchown("game/next", Stranger, Stranger), 0);
    }
    fs::create_symlink(c.Chained ? "next" : "../real.dat", "game/PLAYER.DAT");
    ASSERT_EQ(::lchown("game/PLAYER.DAT", c.LinkOwner, c.LinkOwner), 0);
  }

  testing::ScratchDir dir_;
};

// Each open by name in a child, as the case's user: bit n set when the n-th
// open came to a handle; 8 when one was refused with another error than
// access denied.
int OpensAs(bool asRoot) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!asRoot && !testsupport::DropRootForGood()) ::_exit(64);
    FileOps& ops = HostFileOps();
    const char* name = "game/PLAYER.DAT";
    bool made = false;
    const FileResult opens[] = {
        ops.OpenNamed(name, Access::ReadOnly),
        ops.OpenPlaced(name, Access::ReadOnly),
        ops.OpenJournalJudged(
            name, true, 0, [](const FileIdentity&) { return 0; }, made),
    };
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
      if (opens[i].Error == 0) bits |= 1 << i;
      if (opens[i].Error != 0 && opens[i].Error != EACCES) bits |= 8;
    }
    ::_exit(bits);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(LinkAtNameTest, IsFollowedOnlyWhenItsOwnerIsTrustedAtEveryOpen) {
  EXPECT_EQ(OpensAs(GetParam().AsRoot), GetParam().Followed ? 7 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkAtNameTest,
    ::testing::Values(LinkCase{"OwnAsRoot", true, Root, Keeper, false, true},
                      LinkCase{"FolderOwnersAsRoot", true, Keeper, Keeper, false, true},
                      LinkCase{"StrangersAsRoot", true, Stranger, Keeper, false, false},
                      LinkCase{"StrangersInRootsFolderAsRoot", true, Stranger, Root, false, false},
                      LinkCase{"RootsAsUser", false, Root, Keeper, false, true},
                      LinkCase{"OwnAsUser", false, Nobody, Keeper, false, true},
                      LinkCase{"FolderOwnersAsUser", false, Keeper, Keeper, false, true},
                      LinkCase{"StrangersAsUser", false, Stranger, Root, false, false},
                      // Every link of a chain is judged, not only the first.
                      LinkCase{"OwnToAStrangersAsRoot", true, Root, Keeper, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The player file's open says why: the link's owner, by name where the
// system knows one.
TEST(LinkRefusalTest, NamesTheLinksOwnerAndOpensNothing) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  testing::ScratchDir dir;
  WriteBytes("private.dat", std::vector<std::uint8_t>(95, 1));
  fs::create_symlink("private.dat", "PLAYER.DAT");
  ASSERT_EQ(::lchown("PLAYER.DAT", Nobody, Nobody), 0);
  NamedFile file(HostFileOps(), "PLAYER.DAT", Access::ReadWrite);
  EXPECT_EQ(file.Open(), EACCES);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Refusal(), "a symbolic link of user nobody; not followed");
}

// ---------------------------------------------------------------------------
// The journal never the player file, whatever its name.

// Whether another process is refused a classic lock on the first record.
bool GameRefused(const char* name) { return !OtherLocker(name, 0, 95).Held(); }

// The record locked as the program locks it, and the player file's second
// name opened as the journal: refused, and the lock is still held, even
// where it is a classic one (which any close of the file would drop).
TEST(JournalIdentityTest, SecondNameOfThePlayerFileIsRefusedAndItsLocksKept) {
  testing::ScratchDir dir;
  WriteBytes("PLAYER.DAT", std::vector<std::uint8_t>(3 * 95, 1));
  fs::create_hard_link("PLAYER.DAT", "PLAYER.DAT.journal");
  FileOps& ops = HostFileOps();
  const int fd = static_cast<int>(ops.Open("PLAYER.DAT", Access::ReadWrite).Value);
  ASSERT_GE(fd, 0);
  for (const bool classic : {false, true}) {
    flock range{};
    range.l_type = F_WRLCK;
    range.l_len = 95;
    if (classic) {
      ASSERT_EQ(::fcntl(fd, F_SETLK, &range), 0);
    } else {
      ASSERT_EQ(ops.Lock(fd, 0, 95).Error, 0);
    }
    JournalFile journal(ops, "PLAYER.DAT.journal", JournalAccess(ops.Identify(fd)));
    EXPECT_EQ(journal.Open(), EACCES) << (classic ? "classic" : "open-file");
    EXPECT_TRUE(GameRefused("PLAYER.DAT")) << (classic ? "classic" : "open-file");
    range.l_type = F_UNLCK;
    ::fcntl(fd, classic ? F_SETLK : F_OFD_SETLK, &range);
  }
  ops.Close(fd);
}

// ---------------------------------------------------------------------------
// The record locks and a classic-lock game, on every file system.

struct FileSystemCase {
  const char* Name;
  // The folder to work in, or empty with the reason in `skip`.
  fs::path (*Folder)(const fs::path& scratch, std::unique_ptr<testsupport::BindMount>& mount,
                     std::string& skip);
  friend void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.Name; }
};

class LockKindTest : public ::testing::TestWithParam<FileSystemCase> {
 protected:
  testing::ScratchDir dir_;
  std::unique_ptr<testsupport::BindMount> mount_;
};

fs::path Local(const fs::path& scratch, std::unique_ptr<testsupport::BindMount>&, std::string&) {
  return scratch;
}

// /dev/shm, tmpfs wherever Linux runs.
struct ShmFolder {
  ShmFolder() {
    std::string pattern = "/dev/shm/playeredit.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
  }
  ~ShmFolder() {
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
  fs::path Path;
};

fs::path Tmpfs(const fs::path&, std::unique_ptr<testsupport::BindMount>&, std::string& skip) {
  static ShmFolder folder;
  if (folder.Path.empty()) skip = "no /dev/shm";
  return folder.Path;
}

fs::path Fuse(const fs::path& scratch, std::unique_ptr<testsupport::BindMount>& mount,
              std::string& skip) {
  fs::create_directory(scratch / "backing");
  fs::create_directory(scratch / "mount");
  mount = std::make_unique<testsupport::BindMount>(scratch / "backing", scratch / "mount");
  if (!mount->Unavailable().empty()) {
    skip = mount->Unavailable();
    return {};
  }
  return scratch / "mount";
}

// Held by playeredit, a classic-lock game is refused, also after another
// handle of the file was opened and closed (which drops every classic lock
// of the process); held by the game, playeredit is refused.
TEST_P(LockKindTest, GameAndProgramKeepEachOtherOutWhateverIsClosed) {
  std::string skip;
  const fs::path folder = GetParam().Folder(dir_.Path(), mount_, skip);
  if (folder.empty()) GTEST_SKIP() << skip;
  const std::string name = (folder / "PLAYER.DAT").string();
  WriteBytes(name, std::vector<std::uint8_t>(3 * 95, 1));
  FileOps& ops = HostFileOps();
  const int fd = static_cast<int>(ops.Open(name.c_str(), Access::ReadWrite).Value);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ops.Lock(fd, 0, 95).Error, 0);
  EXPECT_TRUE(GameRefused(name.c_str()));
  const int second = static_cast<int>(ops.Open(name.c_str(), Access::ReadOnly).Value);
  ASSERT_GE(second, 0);
  ops.Close(second);
  EXPECT_TRUE(GameRefused(name.c_str())) << "a close of another handle dropped the lock";
  ASSERT_EQ(ops.Unlock(fd, 0, 95).Error, 0);
  EXPECT_FALSE(GameRefused(name.c_str())) << "the unlock left it locked";
  {
    OtherLocker game(name.c_str(), 95, 95);
    ASSERT_TRUE(game.Held());
    EXPECT_EQ(ops.Lock(fd, 95, 95).Error, EAGAIN);
    EXPECT_EQ(ops.LockShared(fd, 95, 95).Error, EAGAIN);
  }
  ops.Close(fd);
  if (mount_) mount_->Unmount();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LockKindTest,
                         ::testing::Values(FileSystemCase{"LocalDisk", Local},
                                           FileSystemCase{"Tmpfs", Tmpfs},
                                           FileSystemCase{"Fuse", Fuse}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace playerfile
