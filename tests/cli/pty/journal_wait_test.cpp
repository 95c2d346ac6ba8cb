// The journal as part of a change's one wait, on the real binary: another
// program holding the journal keeps no record of the player file locked
// (the game is served meanwhile, and what it writes is kept), the wait ends
// at the change's deadline, and what happens to either name during the
// wait is followed: a file put in the player file's place takes the change,
// a rotated journal's place takes its lines. And a game folder replaced under a running editor
// keeps the edit and its journal line together in the new folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/pty/cli_run.h"
#include "playerfile/held_lock.h"
#include "playerfile/kept_file.h"
#include "support/process_state.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Line = std::vector<std::string>;

constexpr int GoldOfTheChange = 4321;

// The journal's lines of changes after its header, each as how, player,
// field, to; a change closed once it landed is followed by "landed".
std::vector<Line> ChangesIn(const fs::path& journal) {
  std::vector<Line> said;
  const std::vector<Line> lines = TabCells(FileText(journal));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.size() == 11 && line[7] == "landed") {
      said.push_back({"landed"});
    } else {
      said.push_back(line.size() == 11 ? Line{line[3], line[4], line[7], line[9]} : line);
    }
  }
  return said;
}

// A write lock on record `player`, as the game's node takes it.
flock RecordRange(int player) {
  flock range{};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(player) * 95;
  range.l_len = 95;
  return range;
}

// A game's node locking record `player` as the game does, with a classic
// lock of its own handle, without waiting: whether it was had at once.
bool GameLocks(const fs::path& file, int player) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  flock range = RecordRange(player);
  const bool had = ::fcntl(fd, F_SETLK, &range) == 0;
  ::close(fd);  // the lock with it
  return had;
}

// The game's node writing record `player` whole, under its classic lock,
// waiting for it as the game does.
bool GameWrites(const fs::path& file, int player, const Bytes& record) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  flock range = RecordRange(player);
  const bool wrote = ::fcntl(fd, F_SETLKW, &range) == 0 &&
                     ::pwrite(fd, record.data(), record.size(), range.l_start) ==
                         static_cast<ssize_t>(record.size()) &&
                     ::fdatasync(fd) == 0;
  ::close(fd);  // the lock with it
  return wrote;
}

class JournalWait : public CliRun {
 protected:
  fs::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }
};

// What is done while a batch waits for the journal another program holds.
enum class During {
  Nothing,     // the holder lets go
  PutInPlace,  // a backup restored at PLAYER.DAT, then the holder lets go
  Rotated,     // the journal moved aside (its holder keeps it), a new one due
  GameWrites,  // the game changes another field of the batch's record, then
               // the holder lets go: the batch's change is made on it
};

struct WaitCase {
  const char* Name;
  During What;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalWaitTest : public JournalWait, public ::testing::WithParamInterface<WaitCase> {};

// The batch, refused the journal, lets the records go and sleeps with the
// journal open: a game's node locks every record at once, again and again,
// while it waits. Then the case's change of names, or the game's write; the
// change lands in the file at PLAYER.DAT, on what the game wrote, and its
// lines in the journal at its name, and the file or journal that lost its
// name is as it was.
TEST_P(JournalWaitTest, NoRecordIsHeldAndTheNamesAreFollowed) {
  const WaitCase& c = GetParam();
  WriteFile(SampleFile(2));
  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=5"}).Status.IsCode(0));
  const Bytes before = FileBytes();
  const std::string journalBefore = FileText(Journal());
  auto holder = std::make_unique<playerfile::testing::HeldLock>(Journal());
  ASSERT_TRUE(holder->Held());

  testsupport::PtySession batch(
      CliLaunch({"-p", "0", "--set", "gold=" + std::to_string(GoldOfTheChange), "--wait=30"}));
  ASSERT_TRUE(
      batch.WaitUntil([&] { return testsupport::AsleepWithTheFileOpen(batch.Pid(), Journal()); },
                      10s, "the batch waiting for the journal"))
      << batch.Dump();
  for (int i = 0; i < 20; ++i) {
    for (int player = 0; player < 2; ++player) {
      ASSERT_TRUE(GameLocks(File(), player)) << "player " << player << " locked by the batch";
    }
    std::this_thread::sleep_for(5ms);
  }

  const playerfile::testing::KeptFile lost(File());
  Bytes restored = SampleFile(3);
  Bytes played = before;
  if (c.What == During::GameWrites) {
    played = WithField(before, 0, fields::CoinsOnHand, LittleEndian(987654, 4));
    ASSERT_TRUE(GameWrites(File(), 0, Bytes(played.begin(), played.begin() + 95)));
  }
  if (c.What == During::PutInPlace) {
    playerfile::testing::WriteBytes(Directory() / "restored.dat", restored);
    fs::rename(Directory() / "restored.dat", File());
  }
  if (c.What == During::Rotated) {
    fs::rename(Journal(), Directory() / "PLAYER.DAT.journal.1");
  } else {
    holder.reset();
  }
  ASSERT_TRUE(batch.WaitExit(15s)) << batch.Dump();
  EXPECT_TRUE(batch.Status()->IsCode(0)) << batch.StandardErrorText();
  EXPECT_EQ(batch.StandardErrorText(), "");

  const Bytes expected = WithField(c.What == During::PutInPlace ? restored : played, 0,
                                   fields::Gold, LittleEndian(GoldOfTheChange, 4));
  EXPECT_EQ(FileBytes(), expected);
  const Line change{"set", "0", "gold", std::to_string(GoldOfTheChange)};
  const std::vector<Line> lines = ChangesIn(Journal());
  ASSERT_GE(lines.size(), 2u) << FileText(Journal());
  EXPECT_EQ(lines[lines.size() - 2], change) << FileText(Journal());
  EXPECT_EQ(lines.back(), Line{"landed"}) << FileText(Journal());
  if (c.What == During::PutInPlace) {
    EXPECT_EQ(lost.Contents(), before) << "written after it lost the name";
  }
  if (c.What == During::Rotated) {
    EXPECT_EQ(FileText(Directory() / "PLAYER.DAT.journal.1"), journalBefore)
        << "lines in the rotated journal";
    EXPECT_EQ(lines.size(), 2u) << "the new journal holds only the change and its close";
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, JournalWaitTest,
                         ::testing::Values(WaitCase{"HolderLetsGo", During::Nothing},
                                           WaitCase{"FilePutInPlace", During::PutInPlace},
                                           WaitCase{"JournalRotated", During::Rotated},
                                           WaitCase{"GameWritesMeanwhile", During::GameWrites}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --wait=0 with the journal held: tried once, 75 at once, the journal
// named, and nothing written to either file.
TEST_F(JournalWait, NoWaitWithTheJournalLockedWritesNothing) {
  WriteFile(SampleFile(2));
  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=5"}).Status.IsCode(0));
  const Bytes before = FileBytes();
  const std::string journalBefore = FileText(Journal());
  const playerfile::testing::HeldLock holder(Journal());
  ASSERT_TRUE(holder.Held());

  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"-p", "0", "--set", "gold=7", "--wait=0"},
        std::vector<std::string>{"--all", "--set", "gold=7", "--wait=0"}}) {
    const testsupport::DetachedRun run = Run(form);
    EXPECT_TRUE(run.Status.IsCode(75)) << run.StandardErrorText;
    EXPECT_EQ(run.StandardErrorText,
              "playeredit: PLAYER.DAT.journal: the journal is locked by "
              "another program; nothing was written\n");
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(FileText(Journal()), journalBefore);
  }
  EXPECT_TRUE(GameLocks(File(), 0)) << "a record left locked";
}

// The editor waiting for the journal says so on its last row, naming the
// journal, and keeps no record locked meanwhile; once let go, the edit and
// its line land.
TEST_F(JournalWait, EditorWaitRowNamesTheJournal) {
  WriteFile(SampleFile(2));
  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=5"}).Status.IsCode(0));
  const Bytes before = FileBytes();
  auto holder = std::make_unique<playerfile::testing::HeldLock>(Journal());
  ASSERT_TRUE(holder->Held());
  testsupport::PtySession& editor = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(editor.Send("1\r"));
  ASSERT_TRUE(editor.WaitForText("Enter New Amount of Gold: ", 19)) << editor.Dump();
  ASSERT_TRUE(editor.Send(std::to_string(GoldOfTheChange) + "\r"));
  ASSERT_TRUE(editor.WaitForText("Waiting for PLAYER.DAT.journal; Ctrl-C leaves unsaved",
                                 editor.Rows(), 10s))
      << editor.Dump();
  EXPECT_TRUE(GameLocks(File(), 0)) << "the edited record locked while the journal is waited for";
  holder.reset();
  ASSERT_TRUE(WaitForPlayer(0, 10s));
  ASSERT_TRUE(editor.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::Gold, LittleEndian(GoldOfTheChange, 4)));
  EXPECT_EQ(ChangesIn(Journal()),
            (std::vector<Line>{{"set", "1", "gold", "5"},
                               {"landed"},
                               {"edit", "0", "gold", std::to_string(GoldOfTheChange)},
                               {"landed"}}));
}

// The game folder replaced while an editor runs in it (moved away, a copy
// put in its place): the edit goes into the new folder's file, and its
// journal line beside it, where --history finds it; the old folder keeps
// neither.
TEST_F(JournalWait, GameFolderReplacedUnderTheEditorKeepsEditAndLineTogether) {
  const fs::path game = Directory() / "game";
  const fs::path old = Directory() / "game.old";
  fs::create_directory(game);
  playerfile::testing::WriteBytes(game / "PLAYER.DAT", SampleFile(2));
  testsupport::LaunchOptions options = EditorLaunch({});
  options.WorkingDirectory = game.string();
  testsupport::PtySession& editor = Launch(options);
  ASSERT_TRUE(WaitForPlayer(0));

  fs::rename(game, old);
  fs::create_directory(game);
  fs::copy_file(old / "PLAYER.DAT", game / "PLAYER.DAT");
  ASSERT_TRUE(editor.Send("1\r"));
  ASSERT_TRUE(editor.WaitForText("Enter New Amount of Gold: ", 19)) << editor.Dump();
  ASSERT_TRUE(Command(std::to_string(GoldOfTheChange), 0)) << editor.Dump();
  ASSERT_TRUE(editor.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  EXPECT_EQ(playerfile::testing::ReadBytes(game / "PLAYER.DAT"),
            WithField(SampleFile(2), 0, fields::Gold, LittleEndian(GoldOfTheChange, 4)));
  EXPECT_EQ(playerfile::testing::ReadBytes(old / "PLAYER.DAT"), SampleFile(2));
  EXPECT_EQ(
      ChangesIn(game / "PLAYER.DAT.journal"),
      (std::vector<Line>{{"edit", "0", "gold", std::to_string(GoldOfTheChange)}, {"landed"}}));
  EXPECT_FALSE(fs::exists(old / "PLAYER.DAT.journal")) << FileText(old / "PLAYER.DAT.journal");

  testsupport::LaunchOptions history = CliLaunch({"--history"});
  history.WorkingDirectory = game.string();
  const testsupport::DetachedRun shown = RunWith(history);
  EXPECT_TRUE(shown.Status.IsCode(0)) << shown.StandardErrorText;
  EXPECT_NE(shown.StandardOutputText.find(std::to_string(GoldOfTheChange)), std::string::npos)
      << shown.StandardOutputText;
}

}  // namespace
}  // namespace cli::testing
