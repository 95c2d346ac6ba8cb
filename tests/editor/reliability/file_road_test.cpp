// Every change to the player file, from the editor or a batch, takes the
// same road: the name followed to the file it leads to now (also when the
// folder it lies in is put in place, and while a lock is waited for), a
// file put in its place taken only when a careful tool would take it, the
// records read afresh under their locks (past a network file system's
// cache), a game's short record locks waited out, and a full disk or a
// file-size limit told as the editor tells it. End to end on the real
// binary, run as root and as an ordinary user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/run_report.h"
#include "playerfile/held_lock.h"
#include "playerfile/kept_file.h"
#include "playerfile/other_locker.h"
#include "reliability_session.h"
#include "support/bind_mount.h"
#include "support/process_state.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
namespace fields = editor::testing::fields;
using editor::testing::IsReport;
using editor::testing::SampleFile;
using editor::testing::SampleMiner;
using playerfile::testing::HeldLock;
using playerfile::testing::OtherLocker;
using playerfile::testing::ReadBytes;

// Neither root, nor the ordinary user, nor the user running the tests.
constexpr uid_t ThirdUser = 4711;

// A batch waits ten seconds for a lock, and ends soon after its wait.
constexpr Milliseconds BatchEnds{20000};

// Who runs playeredit.
enum class Runner {
  Root,  // the tests' own user, when that is root
  User,  // an ordinary user: Nobody under root, else the tests' own user
};

const char* NameOf(Runner runner) { return runner == Runner::Root ? "AsRoot" : "AsUser"; }

bool TestsRunAsRoot() { return ::geteuid() == 0; }

// The user id playeredit runs as.
uid_t RunnerUid(Runner runner) {
  return runner == Runner::User && TestsRunAsRoot() ? testsupport::Nobody : ::geteuid();
}

std::int64_t GoldOf(const Bytes& file, int player) {
  const std::size_t at = static_cast<std::size_t>(player) * RecordSize + fields::Gold.Offset;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{file.at(at + i)} << (8 * i);
  return static_cast<std::int32_t>(value);
}

// Byte for byte; a failure names the first byte that differs, by its
// record and its place in the record.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actual.size() << " bytes, want " << expected.size() << "; first difference at byte "
          << at << " (record " << at / RecordSize << ", byte " << at % RecordSize << ")";
  if (at < actual.size() && at < expected.size()) {
    failure << ": " << int{actual[at]} << ", want " << int{expected[at]};
  }
  return failure;
}

// The backup put in place: the same miners, player 0 with other gold.
Bytes Restored() { return WithInteger(SampleFile(3), 0, fields::Gold, 4242); }

class FileRoadTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    before_ = SampleFile(3);
    WriteFile(before_);
  }

  // Skips what the runner cannot be here; as the ordinary user under root,
  // the player file is that user's own.
  void BecomeRunner(Runner runner) {
    if (runner == Runner::Root && !TestsRunAsRoot()) GTEST_SKIP() << "needs root";
    if (runner == Runner::User && TestsRunAsRoot()) {
      ASSERT_EQ(::chown(File().c_str(), testsupport::Nobody, testsupport::NoGroup), 0);
    }
  }

  testsupport::LaunchOptions BatchLaunch(Runner runner, std::vector<std::string> arguments) {
    testsupport::LaunchOptions options;
    options.Program = PLAYEREDIT_PATH;
    options.Arguments = std::move(arguments);
    options.WorkingDirectory = dir_.Path().string();
    if (runner == Runner::User) options = testsupport::AsUnprivilegedUser(options, dir_.Path());
    return options;
  }

  // A batch started and met in its wait for `locker`'s lock.
  std::unique_ptr<PtySession> BatchWaitingFor(const OtherLocker& locker, Runner runner,
                                              std::vector<std::string> arguments) {
    EXPECT_TRUE(locker.Held());
    auto batch = std::make_unique<PtySession>(BatchLaunch(runner, std::move(arguments)));
    EXPECT_TRUE(
        batch->WaitUntil([&] { return testsupport::AsleepWithTheFileOpen(batch->Pid(), File()); },
                         10s, "the batch to wait for the lock"));
    return batch;
  }

  ::testing::AssertionResult EndedWith(PtySession& program, int code) {
    if (!program.WaitExit(BatchEnds)) return ::testing::AssertionFailure() << "still running";
    if (!program.Status()->IsCode(code)) {
      return ::testing::AssertionFailure()
             << "ended with " << *program.Status() << ", want " << code << "\n"
             << program.Dump();
    }
    return ::testing::AssertionSuccess();
  }

  // Until the condition holds (true) or ten seconds have passed.
  static bool Wait(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The editor started in `folder`, without FILE.
  PtySession& StartIn(const fs::path& folder) {
    testsupport::LaunchOptions options;
    options.Program = PLAYEREDIT_PATH;
    options.WorkingDirectory = folder.string();
    session_ = std::make_unique<PtySession>(options);
    return *session_;
  }

  Bytes before_;
};

// ---------------------------------------------------------------------------
// Another file put in the name's place.

// What a hostile member of the game's group puts in place of PLAYER.DAT, in
// a folder it may write: something the editor's user could write, but that
// a careful tool does not take as the file it replaces.
struct Planted {
  fs::path Target;  // a file whose bytes must stay as they were; empty: none
  Bytes Before;
};

struct Plant {
  const char* Name;
  bool NeedsRoot;  // to make it at all (a device, another user's file)
  // Makes the plant at `name`, a file the runner may write behind it.
  Planted (*Make)(const fs::path& name, uid_t runner);
  // Why a batch says it was refused.
  const char* Why;
};

// A file that the runner may write, owned by `owner`.
fs::path WritableFile(const fs::path& path, uid_t owner, mode_t mode) {
  playerfile::testing::WriteBytes(path, Restored());
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path.string());
  if (TestsRunAsRoot() && ::chown(path.c_str(), owner, owner) != 0) {
    throw std::runtime_error("chown " + path.string());
  }
  return path;
}

// A node made with the mode asked for, whatever the umask.
void MadeNode(const fs::path& name, mode_t type, dev_t device) {
  if (::mknod(name.c_str(), type | 0666, device) != 0 || ::chmod(name.c_str(), 0666) != 0) {
    throw std::runtime_error("mknod " + name.string());
  }
}

const Plant Plants[] = {
    // Under root: a root-only file in a folder only root may enter, by a
    // link of a third user's (the runner's own link is the runner's choice).
    {"SymlinkToAPrivateFile", true,
     [](const fs::path& name, uid_t runner) {
       const fs::path secret = name.parent_path() / "secret";
       fs::create_directory(secret);
       const fs::path target = WritableFile(secret / "private.dat", runner, 0600);
       if (::chmod(secret.c_str(), 0700) != 0 ||
           (TestsRunAsRoot() && ::chown(secret.c_str(), runner, runner) != 0)) {
         throw std::runtime_error("cannot close " + secret.string());
       }
       fs::create_symlink(target, name);
       if (::lchown(name.c_str(), ThirdUser, ThirdUser) != 0) {
         throw std::runtime_error("lchown " + name.string());
       }
       return Planted{target, Restored()};
     },
     "a symbolic link of user 4711; not followed"},
    {"Fifo", false,
     [](const fs::path& name, uid_t) {
       MadeNode(name, S_IFIFO, 0);
       return Planted{};
     },
     "not a regular file (a FIFO, a device, a socket or a folder)"},
    // The null device's own numbers: it takes every write and reads empty.
    {"Device", true,
     [](const fs::path& name, uid_t) {
       MadeNode(name, S_IFCHR, ::makedev(1, 3));
       return Planted{};
     },
     "not a regular file (a FIFO, a device, a socket or a folder)"},
    // A second name of a file elsewhere (another user's, when made by root).
    {"HardLinkToAnothersFile", false,
     [](const fs::path& name, uid_t) {
       const fs::path target = WritableFile(name.parent_path() / "elsewhere.dat",
                                            TestsRunAsRoot() ? ThirdUser : ::geteuid(), 0666);
       fs::create_hard_link(target, name);
       return Planted{target, Restored()};
     },
     "a file of 2 names; not taken"},
    {"FileOfAThirdUser", true,
     [](const fs::path& name, uid_t) {
       return Planted{WritableFile(name, ThirdUser, 0666), Restored()};
     },
     "a file of user 4711; not taken"},
};

// Where the plant meets playeredit.
enum class Moment {
  EditorAtItsPrompt,   // then an edit
  BatchInItsLockWait,  // --set, waiting for another program's lock
};

struct PlantCase {
  Plant What;
  Moment When;
  Runner Who;
  friend void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.What.Name << NameOf(c.Who); }
};

class PlantTest : public FileRoadTest, public ::testing::WithParamInterface<PlantCase> {
 protected:
  // The file that had the name kept as moved.dat, the plant put in its
  // place in one step (the name never leads nowhere).
  Planted PutInPlace() {
    fs::create_hard_link(File(), dir_.Path() / "moved.dat");
    const fs::path made = dir_.Path() / ".planted";
    Planted planted = GetParam().What.Make(made, RunnerUid(GetParam().Who));
    fs::rename(made, File());
    if (planted.Target == made) planted.Target = File();
    return planted;
  }
  Bytes Moved() const { return ReadBytes(dir_.Path() / "moved.dat"); }
};

// The write stops with 5 (access denied) and its report, and neither the
// file that had the name nor the plant is written.
TEST_P(PlantTest, IsRefusedAndNeitherFileIsWritten) {
  const PlantCase& c = GetParam();
  if (c.What.NeedsRoot && !TestsRunAsRoot()) GTEST_SKIP() << "needs root to make " << c.What.Name;
  BecomeRunner(c.Who);
  if (IsSkipped()) return;
  std::unique_ptr<PtySession> batch;
  Planted planted;
  if (c.When == Moment::EditorAtItsPrompt) {
    Start({{}, "", c.Who == Runner::User});
    ASSERT_TRUE(WaitForPlayer(0));
    planted = PutInPlace();
    // A plant the screen's own read already refuses ends the editor before
    // the edit is typed.
    Session().Send("1\r500\r");
    ASSERT_TRUE(EndsWithCode(5, 10s));
    EXPECT_TRUE(IsReport(Session().StandardOutputText(), 5));
    EXPECT_EQ(Session().StandardErrorText(),
              std::string("playeredit: PLAYER.DAT: ") + c.What.Why + "\n");
    EXPECT_TRUE(TerminalGivenBack());
  } else {
    OtherLocker locker(File().c_str(), 0, 0);
    batch = BatchWaitingFor(locker, c.Who, {"--set", "gold=500", "-p", "0"});
    planted = PutInPlace();
    locker.LetGo();
    ASSERT_TRUE(EndedWith(*batch, 5));
    // Standard output holds only data; the stop is said on standard error.
    EXPECT_EQ(batch->StandardOutputText(), "");
    EXPECT_EQ(batch->StandardErrorText(),
              std::string("playeredit: PLAYER.DAT: ") + c.What.Why + "\n");
  }
  EXPECT_TRUE(SameBytes(Moved(), before_)) << "the file that had the name was written";
  if (!planted.Target.empty()) {
    EXPECT_TRUE(SameBytes(ReadBytes(planted.Target), planted.Before)) << "the plant was written";
  }
}

std::vector<PlantCase> PlantCases() {
  std::vector<PlantCase> cases;
  for (const Moment when : {Moment::EditorAtItsPrompt, Moment::BatchInItsLockWait}) {
    for (const Plant& plant : Plants) {
      for (const Runner who : {Runner::Root, Runner::User}) cases.push_back({plant, when, who});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FileRoad, PlantTest, ::testing::ValuesIn(PlantCases()),
                         [](const auto& info) {
                           const PlantCase& c = info.param;
                           return std::string(c.When == Moment::EditorAtItsPrompt ? "Editor"
                                                                                  : "Batch") +
                                  c.What.Name + NameOf(c.Who);
                         });

// ---------------------------------------------------------------------------
// The name followed.

// A batch waiting for another program's lock when the name changes:
// `mv restored.dat PLAYER.DAT` puts another file in its place, and the
// change goes into that file; `rm PLAYER.DAT` leaves it leading nowhere,
// and the batch stops with 2 and its report, making nothing in its place.
// Either way the file that lost the name is never written, whether its
// holder lets go then or never does.
struct BatchNameCase {
  const char* Form;
  std::vector<std::string> Arguments;
  std::string Table;  // written to changes.tsv when not empty
  bool Removed;       // else a file put in place
  bool HolderLetsGo;
  std::string Name() const {
    return std::string(Form) + (Removed ? "NameRemoved" : "FilePutInPlace") +
           (HolderLetsGo ? "HolderLetsGo" : "HolderNeverLetsGo");
  }
  friend void PrintTo(const BatchNameCase& c, std::ostream* os) { *os << c.Name(); }
};

class BatchNameTest : public FileRoadTest, public ::testing::WithParamInterface<BatchNameCase> {};

TEST_P(BatchNameTest, TheChangeFollowsTheName) {
  const BatchNameCase& c = GetParam();
  if (!c.Table.empty()) {
    playerfile::testing::WriteBytes(dir_.Path() / "changes.tsv",
                                    Bytes(c.Table.begin(), c.Table.end()));
  }
  const playerfile::testing::KeptFile old(File());
  OtherLocker locker(File().c_str(), 0, 0);
  std::unique_ptr<PtySession> batch = BatchWaitingFor(locker, Runner::Root, c.Arguments);
  if (c.Removed) {
    fs::remove(File());
  } else {
    playerfile::testing::WriteBytes(dir_.Path() / "restored.dat", Restored());
    fs::rename(dir_.Path() / "restored.dat", File());
  }
  if (c.HolderLetsGo) locker.LetGo();
  if (c.Removed) {
    ASSERT_TRUE(EndedWith(*batch, 2));
    EXPECT_EQ(batch->StandardOutputText(), "");
    EXPECT_EQ(batch->StandardErrorText(), "playeredit: PLAYER.DAT: No such file or directory\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(File()))) << "something made in its place";
  } else {
    ASSERT_TRUE(EndedWith(*batch, 0));
    EXPECT_TRUE(SameBytes(FileBytes(), WithInteger(Restored(), 1, fields::Gold, 777)));
  }
  EXPECT_TRUE(SameBytes(old.Contents(), before_)) << "written after it lost the name";
}

std::vector<BatchNameCase> BatchNameCases() {
  std::vector<BatchNameCase> cases;
  for (const bool removed : {false, true}) {
    for (const bool letsGo : {true, false}) {
      cases.push_back({"Set", {"--set", "gold=777", "-p", "1"}, "", removed, letsGo});
      cases.push_back(
          {"Apply", {"--apply", "changes.tsv"}, "player\tgold\n1\t777\n", removed, letsGo});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FileRoad, BatchNameTest, ::testing::ValuesIn(BatchNameCases()),
                         [](const auto& info) { return info.param.Name(); });

// The editor waiting for a lock whose holder never lets go, when the file
// is replaced: it stops waiting for the old file and writes the edit into
// the new one; the old one is never written.
TEST_F(FileRoadTest, EditorLockWaitFollowsAFilePutInPlace) {
  const playerfile::testing::KeptFile old(File());
  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  OtherLocker locker(File().c_str(), 0, 0);
  ASSERT_TRUE(locker.Held());
  ASSERT_TRUE(session.Send("1\r500\r"));
  ASSERT_TRUE(session.WaitUntil(
      [&] { return session.RowText(25).starts_with("Waiting for another program"); }, 10s,
      "the last row to say the editor waits"));
  playerfile::testing::WriteBytes(dir_.Path() / "restored.dat", Restored());
  fs::rename(dir_.Path() / "restored.dat", File());
  ASSERT_TRUE(session.WaitUntil(
      [&] { return FileBytes() == WithInteger(Restored(), 0, fields::Gold, 500); }, 10s,
      "the edit in the file put in place"));
  ASSERT_TRUE(session.Send("0\r"));
  EXPECT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(SameBytes(old.Contents(), before_)) << "written after it lost the name";
}

// Started in game/ without FILE; the operator restores the whole folder
// (mv game game.old; mv game.new game): the next edit lands in
// game/PLAYER.DAT, the folder now named, and game.old is never written.
TEST_F(FileRoadTest, EditorFollowsTheFolderPutInPlace) {
  const fs::path game = dir_.Path() / "game";
  fs::create_directory(game);
  playerfile::testing::WriteBytes(game / PlayerFileName, before_);
  StartIn(game);
  ASSERT_TRUE(WaitForPlayer(0));

  fs::rename(game, dir_.Path() / "game.old");
  fs::create_directory(dir_.Path() / "game.new");
  playerfile::testing::WriteBytes(dir_.Path() / "game.new" / PlayerFileName, Restored());
  fs::rename(dir_.Path() / "game.new", game);
  ASSERT_TRUE(Passes("5\r77\r", 0));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWithCode(0));
  EXPECT_TRUE(
      SameBytes(ReadBytes(game / PlayerFileName), WithInteger(Restored(), 0, fields::Carts, 77)));
  EXPECT_TRUE(SameBytes(ReadBytes(dir_.Path() / "game.old" / PlayerFileName), before_))
      << "written in the folder moved away";
}

// ---------------------------------------------------------------------------
// Reads a backup relies on.

// A writer that locks player 1 and writes its gold, then (while a reader
// has started) its coins on hand. What the reader prints of the two is
// either both old or both new: never a state the record never held.
struct HalfWrittenCase {
  const char* Name;
  std::vector<std::string> Arguments;
  // Gold and coins on hand as the output shows them.
  std::pair<std::string, std::string> (*Shown)(const std::string& output);
  friend void PrintTo(const HalfWrittenCase& c, std::ostream* os) { *os << c.Name; }
};

std::vector<std::vector<std::string>> TabCells(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
    lines.push_back(cells);
  }
  return lines;
}

class HalfWrittenTest : public FileRoadTest,
                        public ::testing::WithParamInterface<HalfWrittenCase> {};

TEST_P(HalfWrittenTest, IsShownWholeBeforeOrAfter) {
  const std::int32_t gold = SampleMiner(1).Gold;
  const std::int32_t coins = SampleMiner(1).CoinsOnHand;
  HeldLock writer(File(), static_cast<off_t>(RecordSize), static_cast<off_t>(RecordSize));
  ASSERT_TRUE(writer.Held());
  ASSERT_TRUE(
      writer.Write(RecordSize + fields::Gold.Offset, editor::testing::LittleEndian(31337, 4)));
  testsupport::LaunchOptions options;
  options.Program = PLAYEREDIT_PATH;
  options.Arguments = GetParam().Arguments;
  options.WorkingDirectory = dir_.Path().string();
  PtySession reader(options);
  ASSERT_TRUE(reader.WaitUntil(
      [&] { return !reader.Running() || testsupport::AsleepWithTheFileOpen(reader.Pid(), File()); },
      10s, "the reader to end or to wait for the record"));
  ASSERT_TRUE(writer.Write(RecordSize + fields::CoinsOnHand.Offset,
                           editor::testing::LittleEndian(4711, 4)));
  writer.Release();
  ASSERT_TRUE(EndedWith(reader, 0));
  const std::pair<std::string, std::string> shown = GetParam().Shown(reader.StandardOutputText());
  const std::pair<std::string, std::string> old{std::to_string(gold), std::to_string(coins)};
  const std::pair<std::string, std::string> fresh{"31337", "4711"};
  EXPECT_TRUE(shown == old || shown == fresh)
      << "gold " << shown.first << " with coins on hand " << shown.second << "\n"
      << reader.StandardOutputText();
}

INSTANTIATE_TEST_SUITE_P(
    FileRoad, HalfWrittenTest,
    ::testing::Values(HalfWrittenCase{"Listing",
                                      {"-l"},
                                      [](const std::string& output) {
                                        const auto lines = TabCells(output);
                                        if (lines.size() < 3 || lines[2].size() < 5)
                                          return std::pair<std::string, std::string>{};
                                        return std::pair{lines[2][3], lines[2][4]};
                                      }},
                      // Each changed value's line: player, field, from, to.
                      HalfWrittenCase{
                          "DryRun",
                          {"--set", "gold=1", "--set", "coins_on_hand=1", "-n", "-p", "1"},
                          [](const std::string& output) {
                            std::pair<std::string, std::string> from;
                            for (const auto& cells : TabCells(output)) {
                              if (cells.size() != 4) continue;
                              if (cells[1] == "gold") from.first = cells[2];
                              if (cells[1] == "coins_on_hand") from.second = cells[2];
                            }
                            return from;
                          }}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// Another node's writes.

// The game's nodes playing turns in a loop of short record locks
// (short_lock_writer), each adding one to a miner's gold at every turn;
// each starts at another miner and goes round the whole file.
class ShortLockWriters {
 public:
  ShortLockWriters(const fs::path& file, int count, int players) {
    for (int node = 0; node < count; ++node) {
      int out[2];
      if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error("fork");
      if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const std::string total = std::to_string(players);
        const std::string first = std::to_string(node * players / count);
        ::execl(SHORT_LOCK_WRITER_PATH, "short_lock_writer", file.c_str(), total.c_str(),
                first.c_str(), nullptr);
        ::_exit(127);
      }
      ::close(out[1]);
      writers_.push_back({pid, out[0]});
    }
  }
  ~ShortLockWriters() { Stop(); }
  ShortLockWriters(const ShortLockWriters&) = delete;
  ShortLockWriters& operator=(const ShortLockWriters&) = delete;

  // Stops every node after the update in hand: how many updates they made
  // in all, or -1 when one failed.
  long Stop() {
    for (const Writer& writer : writers_) ::kill(writer.Pid, SIGTERM);
    long updates = 0;
    for (const Writer& writer : writers_) {
      std::string said;
      char buffer[64];
      for (ssize_t n; (n = ::read(writer.Out, buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(writer.Out);
      int status = 0;
      ::waitpid(writer.Pid, &status, 0);
      const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !said.empty();
      updates = ended && updates >= 0 ? updates + std::stol(said) : -1;
    }
    writers_.clear();
    return updates;
  }

 private:
  struct Writer {
    pid_t Pid;
    int Out;
  };
  std::vector<Writer> writers_;
};

std::int64_t TotalGold(const Bytes& file, int players) {
  std::int64_t total = 0;
  for (int player = 0; player < players; ++player) total += GoldOf(file, player);
  return total;
}

// Eight nodes, each holding one record at every moment for a sync, keep the
// whole file from ever being free at once: the nightly reset still
// completes, every miner's turns are reset, nothing else changes but the
// nodes' gold, and no node's update is undone.
TEST_F(FileRoadTest, BatchCompletesUnderAGamesShortRecordLocks) {
  constexpr int Nodes = 8;
  constexpr int Players = 16;
  before_ = SampleFile(Players);
  WriteFile(before_);
  ShortLockWriters nodes(File(), Nodes, Players);
  ASSERT_TRUE(Wait([&] {
    return TotalGold(FileBytes(), Players) >= TotalGold(before_, Players) + 2 * Nodes;
  })) << "the nodes did not get going";
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(
      BatchLaunch(Runner::Root, {"--all", "--set", "turns_left=10"}), 30s);
  const long updates = nodes.Stop();
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  ASSERT_GE(updates, 0) << "a node failed";
  const Bytes after = FileBytes();
  EXPECT_EQ(TotalGold(after, Players), TotalGold(before_, Players) + updates)
      << "an update of a node was undone";
  Bytes expected = before_;
  for (int player = 0; player < Players; ++player) {
    expected = WithInteger(expected, player, fields::TurnsUsed, 0);
    expected = WithInteger(expected, player, fields::Gold, GoldOf(after, player));
  }
  EXPECT_TRUE(SameBytes(after, expected));
}

// The editor on a FUSE mount (bindfs) of the game folder; another node
// writes player 0's gold through the folder behind it, under its lock. The
// next pass, whether it edits nothing or another field, keeps that gold:
// the record is read as the file holds it, not as this machine's cache
// still has it.
struct MountedCase {
  const char* Name;
  std::string Keys;
  void (*Edit)(Bytes&);
  friend void PrintTo(const MountedCase& c, std::ostream* os) { *os << c.Name; }
};

class MountedTest : public FileRoadTest, public ::testing::WithParamInterface<MountedCase> {
 protected:
  void TearDown() override {
    session_.reset();
    mount_.reset();
  }
  std::unique_ptr<testsupport::BindMount> mount_;
};

TEST_P(MountedTest, AnotherNodesWriteIsKept) {
  const fs::path backing = dir_.Path() / "backing";
  const fs::path mounted = dir_.Path() / "mount";
  fs::create_directory(backing);
  fs::create_directory(mounted);
  playerfile::testing::WriteBytes(backing / PlayerFileName, before_);
  mount_ = std::make_unique<testsupport::BindMount>(backing, mounted);
  if (!mount_->Unavailable().empty()) GTEST_SKIP() << mount_->Unavailable();
  StartIn(mounted);
  ASSERT_TRUE(WaitForPlayer(0));
  {
    HeldLock node(backing / PlayerFileName, 0, static_cast<off_t>(RecordSize));
    ASSERT_TRUE(node.Held());
    ASSERT_TRUE(node.Write(fields::Gold.Offset, editor::testing::LittleEndian(777, 4)));
  }
  ASSERT_TRUE(Passes(GetParam().Keys, 0));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  Bytes expected = WithInteger(before_, 0, fields::Gold, 777);
  GetParam().Edit(expected);
  EXPECT_TRUE(SameBytes(ReadBytes(backing / PlayerFileName), expected));
}

INSTANTIATE_TEST_SUITE_P(FileRoad, MountedTest,
                         ::testing::Values(MountedCase{"NoOpPass", "9\r", [](Bytes&) {}},
                                           MountedCase{"EditOfAnotherField", "5\r77\r",
                                                       [](Bytes& file) {
                                                         file = WithInteger(file, 0, fields::Carts,
                                                                            77);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace reliability
