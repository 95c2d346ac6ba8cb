// Who may put a file where playeredit reads, writes or acts, on the real
// binary: run as root with the plants made by an ordinary user, a link or a
// journal put in a group-writable game folder is refused (5, nothing
// written) while the operator's own links are followed; a FIFO or a device
// at the journal's name never holds a run; the journal is never the player
// file under another name, whose records a classic-lock game writes
// meanwhile; and the game folder reached through a link is the one the link
// leads to at every write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/pty/cli_run.h"
#include "support/unprivileged.h"

namespace cli::testing {

using namespace editor::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool TestsRunAsRoot() { return ::geteuid() == 0; }

// A run's output stays small and its time short whatever sits at a name.
constexpr std::size_t MostErrorBytes = 1000;

class TrustRun : public CliRun {
 public:
  using CliRun::Directory;
  fs::path Game() const { return Directory() / "game"; }
  fs::path GameFile() const { return Game() / "PLAYER.DAT"; }
  fs::path GameJournal() const { return Game() / "PLAYER.DAT.journal"; }

  // The game folder, writable by the game's group (here: by everyone, so
  // the ordinary user may plant), holding the player file of six miners.
  void MakeGame() {
    fs::create_directory(Game());
    ASSERT_EQ(::chmod(Game().c_str(), 0777), 0);
    playerfile::testing::WriteBytes(GameFile(), SampleFile(6));
    ASSERT_EQ(::chmod(GameFile().c_str(), 0640), 0);
  }

  // A shell command line run in the game folder by the ordinary user, as a
  // member of the game's group would plant something.
  void AsMember(const std::string& script) {
    const testsupport::DetachedRun run =
        RunWith(testsupport::AsUnprivilegedUser(CliLaunch({"-c", script}, "/bin/sh"), Directory()));
    ASSERT_TRUE(run.Status.IsCode(0)) << script << ": " << run.StandardErrorText;
  }

  // playeredit run as whoever runs the tests, in the game folder.
  testsupport::DetachedRun InGame(std::vector<std::string> arguments) {
    testsupport::LaunchOptions options = CliLaunch(std::move(arguments));
    options.WorkingDirectory = Game().string();
    return RunWith(options);
  }
};

// ---------------------------------------------------------------------------
// The forms without the editor, one table.

struct TrustCase {
  std::string Name;
  bool NeedsRoot;  // the plant must be another user's than the runner's
  // Makes the plant in the made game folder; returns the file whose bytes
  // must stay as they are (empty: the player file must).
  fs::path (*Plant)(TrustRun& run);
  std::vector<std::string> Arguments;
  int Status;
  // What standard error says; "*" alone: anything of a few lines.
  std::string Said;
  // The player file as the run must leave it: true, changed (gold 9 for
  // player 0); false, as it was.
  bool Changed = false;
  friend void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.Name; }
};

class TrustTest : public TrustRun, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, PlantIsRefusedAndOwnFilesAreTaken) {
  const TrustCase& c = GetParam();
  if (c.NeedsRoot && !TestsRunAsRoot()) {
    GTEST_SKIP() << "needs root, with the plant made by an ordinary user";
  }
  MakeGame();
  const fs::path kept = c.Plant(*this);
  if (HasFatalFailure()) return;
  const Bytes keptBefore = kept.empty() ? Bytes() : playerfile::testing::ReadBytes(kept);
  const Bytes fileBefore = playerfile::testing::ReadBytes(GameFile());
  const auto start = std::chrono::steady_clock::now();
  const testsupport::DetachedRun run = InGame(c.Arguments);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a run held by what is at a name";
  EXPECT_TRUE(run.Status.IsCode(c.Status)) << run.Status << ": " << run.StandardErrorText;
  if (c.Said == "*") {
    EXPECT_LT(run.StandardErrorText.size(), MostErrorBytes);
  } else {
    EXPECT_EQ(run.StandardErrorText, c.Said);
  }
  if (!kept.empty()) {
    EXPECT_EQ(playerfile::testing::ReadBytes(kept), keptBefore);
  }
  EXPECT_EQ(playerfile::testing::ReadBytes(GameFile()),
            c.Changed ? WithField(fileBefore, 0, fields::Gold, LittleEndian(9, 4)) : fileBefore);
}

// A root-only file in a folder only root may enter.
fs::path PrivateFile(TrustRun& run) {
  const fs::path secret = run.Directory() / "secret";
  fs::create_directory(secret);
  playerfile::testing::WriteBytes(secret / "private.dat", SampleFile(6));
  ::chmod((secret / "private.dat").c_str(), 0600);
  ::chmod(secret.c_str(), 0700);
  return secret / "private.dat";
}

// A journal whose one change, undone, sets Ada's gold and bank to two
// billion.
constexpr const char* ForgedJournal =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\n"
    "1\t2026-12-19T03:12:45Z\tmallory\tset\t0\tAda\tStone\tgold\t2000000000\t500\n"
    "1\t2026-12-19T03:12:45Z\tmallory\tset\t0\tAda\tStone\tcoins_in_bank\t2000000000\t100\n";

// Something that is no journal at the journal's name.
fs::path Fifo(TrustRun& run) {
  EXPECT_EQ(::mkfifo(run.GameJournal().c_str(), 0666), 0);
  return {};
}
fs::path Zero(TrustRun& run) {
  fs::create_symlink("/dev/zero", run.GameJournal());
  return {};
}
fs::path Random(TrustRun& run) {
  fs::create_symlink("/dev/urandom", run.GameJournal());
  return {};
}

const std::vector<std::string> Set9 = {"-p", "0", "--set", "gold=9"};

std::vector<TrustCase> TrustCases() {
  std::vector<TrustCase> cases = {
      // A member swaps PLAYER.DAT for a link to a root-only file; root's
      // nightly batch must not write 2 bytes every 95 into it.
      {"PlantedLinkAtTheFirstOpen",
       true,
       [](TrustRun& run) {
         const fs::path secret = PrivateFile(run);
         run.AsMember("mv game/PLAYER.DAT game/PLAYER.DAT.real && ln -s " + secret.string() +
                      " game/PLAYER.DAT");
         return secret;
       },
       {"--all", "--set", "turns_left=10"},
       5,
       "playeredit: PLAYER.DAT: a symbolic link of user nobody; not followed\n"},
      // The operator's own link to where the data lies, and a link the
      // folder's owner made: followed.
      {"OwnLinkIsFollowed", false,
       [](TrustRun& run) {
         fs::rename(run.GameFile(), run.Game() / "players.dat");
         fs::create_symlink("players.dat", run.GameFile());
         return fs::path();
       },
       Set9, 0, "", true},
      {"FolderOwnersLinkIsFollowed", true,
       [](TrustRun& run) {
         EXPECT_EQ(::chown(run.Game().c_str(), testsupport::Nobody, testsupport::NoGroup), 0);
         fs::rename(run.GameFile(), run.Game() / "players.dat");
         run.AsMember("ln -s players.dat game/PLAYER.DAT");
         return fs::path();
       },
       Set9, 0, "", true},
      // A member who cannot write the 0640 file swaps in her own journal.
      {"PlantedJournalForUndo",
       true,
       [](TrustRun& run) {
         run.AsMember(std::string("printf '%s' '") + ForgedJournal +
                      "' > game/.j && mv game/.j game/PLAYER.DAT.journal");
         return run.GameJournal();
       },
       {"--undo"},
       5,
       "playeredit: PLAYER.DAT.journal: a file of user nobody; not taken\n"},
      {"PlantedJournalLinkForUndo",
       true,
       [](TrustRun& run) {
         run.AsMember(std::string("printf '%s' '") + ForgedJournal +
                      "' > game/.forged && ln -s .forged game/PLAYER.DAT.journal");
         return fs::path();
       },
       {"--undo"},
       5,
       "playeredit: PLAYER.DAT.journal: a symbolic link of user nobody; not followed\n"},
      {"JournalOptionNamingThePlayerFile",
       false,
       [](TrustRun&) { return fs::path(); },
       {"--journal=PLAYER.DAT", "-p", "0", "--set", "gold=9"},
       64,
       "playeredit: --journal names PLAYER.DAT itself: the journal is a file of its own (see "
       "'playeredit --help')\n"},
  };
  // No journal at all: for --history and --undo refused at once, for a
  // change made without it.
  const struct {
    const char* Name;
    fs::path (*Plant)(TrustRun&);
  } nodes[] = {{"Fifo", Fifo}, {"DevZero", Zero}, {"DevUrandom", Random}};
  for (const auto& node : nodes) {
    const std::string name = std::string(node.Name) + "AtTheJournalsNameFor";
    cases.push_back({name + "History", false, node.Plant, {"--history"}, 5, "*"});
    cases.push_back({name + "Undo", false, node.Plant, {"--undo"}, 5, "*"});
    cases.push_back({name + "AChange", false, node.Plant, Set9, 0,
                     "playeredit: No journal: PLAYER.DAT.journal: Permission denied; changes "
                     "cannot be undone\n",
                     true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Plants, TrustTest, ::testing::ValuesIn(TrustCases()),
                         [](const auto& info) { return info.param.Name; });

// An empty root-only file renamed to the journal's name is no journal this
// run made: it keeps its owner's group and bits, and the member who renamed
// it cannot write into it.
TEST_F(TrustRun, EmptyRootOnlyFileAtTheJournalsNameKeepsItsGroupAndBits) {
  MakeGame();
  const gid_t group = TestsRunAsRoot() ? 4242 : ::getegid();
  ASSERT_EQ(::chown(GameFile().c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(GameFile().c_str(), 0660), 0);
  playerfile::testing::WriteBytes(Game() / "spare", {});
  ASSERT_EQ(::chmod((Game() / "spare").c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(::stat((Game() / "spare").c_str(), &before), 0);
  fs::rename(Game() / "spare", GameJournal());
  const testsupport::DetachedRun run = InGame(Set9);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.StandardErrorText;
  struct stat after {};
  ASSERT_EQ(::stat(GameJournal().c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_GT(after.st_size, 0) << "the change is journaled in it all the same";
}

// ---------------------------------------------------------------------------
// The journal at the player file's second name while a classic-lock game
// writes the record: the record's lock holds through the journal's step, so
// the game's write lands after playeredit's and is kept. The fresh read
// under the lock is held back, for the game to start waiting for the lock
// meanwhile, and the write, to leave the game its chance to write first
// where the lock was dropped.

// A game that waits, in the kernel's classic lock, for player 0's record,
// then sets its carts to 20010.
pid_t GameWritingCarts(const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(file.c_str(), O_RDWR);
  flock range{};
  range.l_type = F_WRLCK;
  range.l_len = 95;
  if (fd < 0 || ::fcntl(fd, F_SETLKW, &range) != 0) ::_exit(1);
  const Bytes carts = LittleEndian(20010, 2);
  if (::pwrite(fd, carts.data(), carts.size(), fields::Carts.Offset) != 2) ::_exit(1);
  ::_exit(0);
}

// Whether any process holds a lock on player 0's record.
bool RecordLocked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  flock range{};
  range.l_type = F_WRLCK;
  range.l_len = 95;
  const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return locked;
}

TEST_F(TrustRun, GamesWriteIsKeptWhenTheJournalIsThePlayerFilesSecondName) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to hold the write";
  MakeGame();
  fs::create_hard_link(GameFile(), GameJournal());
  const Bytes before = playerfile::testing::ReadBytes(GameFile());
  testsupport::LaunchOptions options = CliLaunch(
      {"-o", "/dev/null", "-e", "trace=pread64,pwrite64", "-e", "inject=pread64:delay_exit=300000",
       "-e", "inject=pwrite64:delay_enter=500000:when=1", PLAYEREDIT_PATH, "-p", "0", "--set",
       "gold=9"},
      "/usr/bin/strace");
  options.WorkingDirectory = Game().string();
  // Under the sanitizers, the leak check cannot run beneath strace, and
  // would end the run with an error of its own.
  options.Environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  std::optional<testsupport::DetachedRun> run;
  std::thread edit([&] { run = RunWith(options); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!RecordLocked(GameFile()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const pid_t game = GameWritingCarts(GameFile());
  edit.join();
  int status = 0;
  ::waitpid(game, &status, 0);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->Status.IsCode(0)) << run->StandardErrorText;
  // The journal that cannot be used is told; the change is made.
  EXPECT_EQ(run->StandardErrorText,
            "playeredit: No journal: PLAYER.DAT.journal: Permission denied; changes cannot be "
            "undone\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(playerfile::testing::ReadBytes(GameFile()),
            WithField(WithField(before, 0, fields::Gold, LittleEndian(9, 4)), 0, fields::Carts,
                      LittleEndian(20010, 2)));
}

// ---------------------------------------------------------------------------
// The editor following the name through the links the operator went by.

struct FollowCase {
  const char* Name;
  // Makes the folders and links; the editor starts in the folder returned,
  // with $PWD naming it as the shell that went there would.
  fs::path (*Make)(TrustRun& run);
  // What an operator does while the editor runs: switches a release, or
  // restores a backup.
  void (*Meanwhile)(TrustRun& run);
  // The file that must take the edit, and the one that must not.
  fs::path (*Edited)(TrustRun& run);
  fs::path (*Untouched)(TrustRun& run);
  friend void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.Name; }
};

class FollowTest : public TrustRun, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowTest, EditLandsWhereTheLinksLeadNow) {
  const FollowCase& c = GetParam();
  const fs::path folder = c.Make(*this);
  testsupport::LaunchOptions options = EditorLaunch({});
  options.WorkingDirectory = folder.string();
  options.Environment = {{"PWD", folder.string()}};
  Launch(options);
  ASSERT_TRUE(WaitForPlayer(0));
  c.Meanwhile(*this);
  const Bytes edited = playerfile::testing::ReadBytes(c.Edited(*this));
  const Bytes untouched = playerfile::testing::ReadBytes(c.Untouched(*this));
  ASSERT_TRUE(Session().Send("1\r"));
  ASSERT_TRUE(Session().WaitForText("Enter New ", 19));
  ASSERT_TRUE(Command("500", 0));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
  EXPECT_EQ(playerfile::testing::ReadBytes(c.Edited(*this)),
            WithField(edited, 0, fields::Gold, LittleEndian(500, 4)));
  EXPECT_EQ(playerfile::testing::ReadBytes(c.Untouched(*this)), untouched);
  // The journal beside the file written.
  EXPECT_TRUE(fs::exists(c.Edited(*this).parent_path() / "PLAYER.DAT.journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, FollowTest,
    ::testing::Values(
        // cd /srv/game (game -> releases/a), then the release switched to b.
        FollowCase{"GameFolderSwitchedByItsLink",
                   [](TrustRun& run) {
                     for (const char* release : {"releases/a", "releases/b"}) {
                       fs::create_directories(run.Directory() / release);
                       playerfile::testing::WriteBytes(run.Directory() / release / "PLAYER.DAT",
                                                       SampleFile(3));
                     }
                     fs::create_directory_symlink("releases/a", run.Game());
                     return run.Game();
                   },
                   [](TrustRun& run) {
                     fs::create_directory_symlink("releases/b", run.Directory() / "game.new");
                     fs::rename(run.Directory() / "game.new", run.Game());
                   },
                   [](TrustRun& run) { return run.Directory() / "releases/b/PLAYER.DAT"; },
                   [](TrustRun& run) { return run.Directory() / "releases/a/PLAYER.DAT"; }},
        // PLAYER.DAT -> players.dat, and a backup restored at players.dat.
        FollowCase{"BackupRestoredAtTheLinksTarget",
                   [](TrustRun& run) {
                     fs::create_directory(run.Game());
                     playerfile::testing::WriteBytes(run.Game() / "players.dat", SampleFile(3));
                     fs::create_symlink("players.dat", run.GameFile());
                     return run.Game();
                   },
                   [](TrustRun& run) {
                     fs::rename(run.Game() / "players.dat", run.Game() / "players.old");
                     playerfile::testing::WriteBytes(run.Game() / "players.new", SampleFile(3));
                     fs::rename(run.Game() / "players.new", run.Game() / "players.dat");
                   },
                   [](TrustRun& run) { return run.Game() / "players.dat"; },
                   [](TrustRun& run) { return run.Game() / "players.old"; }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
