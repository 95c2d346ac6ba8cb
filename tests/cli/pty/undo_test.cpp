// --undo on the real binary: a --set --all put back byte for byte, then the
// undo undone; an undo refused for a field the game changed since, the file
// untouched down to its modification time, then done with --keep-newer
// around that field; an undo after the game moved its miners up, which
// never writes into the miner now in the place; and a dry run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's modification time, to the nanosecond.
timespec ModifiedAt(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mtim;
}

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class UndoRun : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }

  // Runs a command that must succeed quietly: an undo says only which
  // change it put back, with who made it, when, and of how many players.
  void Quietly(std::vector<std::string> arguments) {
    const testsupport::DetachedRun run = Run(arguments);
    EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << run.StandardErrorText;
    std::string errors = run.StandardErrorText;
    if (arguments.front() == "--undo") {
      EXPECT_TRUE(errors.starts_with("playeredit: put back change ")) << errors;
      EXPECT_NE(errors.find(" player"), std::string::npos) << errors;
      errors.erase(0, errors.find('\n') + 1);
    }
    EXPECT_EQ(errors, "");
  }

  // The player file as the game leaves it after writing one record's field,
  // dated a day back, so that a write of ours would show in the time.
  void GameWrites(int record, Field field, const Bytes& value) {
    WriteFile(WithField(FileBytes(), record, field, value));
    const std::filesystem::file_time_type then =
        std::filesystem::last_write_time(File()) - std::chrono::hours(24);
    std::filesystem::last_write_time(File(), then);
  }
};

TEST_F(UndoRun, SetAllUndoneThenTheUndoUndoneThenNothingLeft) {
  const Bytes before = SampleFile(6);
  WriteFile(before);
  Quietly({"--all", "--set", "gold=5"});
  const Bytes set = FileBytes();
  const std::vector<std::vector<std::string>> lines = TabCells(ReadText(Journal()));
  // The header, six lines and the close.
  ASSERT_EQ(lines.size(), 8u);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i][0], "1");
  EXPECT_EQ(lines[7][7], "landed");

  Quietly({"--undo"});
  EXPECT_EQ(FileBytes(), before);
  const testsupport::DetachedRun history = Run({"--history", "-p", "4"});
  const std::vector<std::vector<std::string>> player4 = TabCells(history.StandardOutputText);
  ASSERT_EQ(player4.size(), 3u) << history.StandardOutputText;
  EXPECT_EQ(player4[2][0], "2");
  EXPECT_EQ(player4[2][3], "undo 1");
  EXPECT_EQ(std::vector<std::string>(player4[2].begin() + 7, player4[2].end()),
            (std::vector<std::string>{"gold", "5", "1004", "yes"}));

  // The undo undone is the change made again: its own number names it.
  Quietly({"--undo", "2"});
  EXPECT_EQ(FileBytes(), set);
  // Made again, the change is the latest not undone once more.
  Quietly({"--undo"});
  EXPECT_EQ(FileBytes(), before);

  const testsupport::DetachedRun none = Run({"--undo"});
  EXPECT_TRUE(none.Status.IsCode(65));
  EXPECT_EQ(none.StandardErrorText,
            "playeredit: nothing to undo: every change in PLAYER.DAT.journal is undone, is an "
            "undo or did not land (undo one by its number to make it again)\n");
  // Change 0 is a number no journal holds, not a FILE named 0.
  const testsupport::DetachedRun zero = Run({"--undo", "0"});
  EXPECT_TRUE(zero.Status.IsCode(65));
  EXPECT_EQ(zero.StandardErrorText, "playeredit: PLAYER.DAT.journal holds no change 0\n");
  const testsupport::DetachedRun undone = Run({"--undo=1"});
  EXPECT_TRUE(undone.Status.IsCode(65));
  EXPECT_EQ(undone.StandardErrorText,
            "playeredit: change 1 was undone by change 4; undo change 4 to make it again\n");
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(UndoRun, AFieldChangedSinceRefusesItAllUntilTheNewerIsKept) {
  const Bytes before = SampleFile(4);
  WriteFile(before);
  Quietly({"--all", "--set", "gold=5"});
  GameWrites(2, fields::Gold, LittleEndian(900, 4));
  const Bytes now = FileBytes();
  const timespec modified = ModifiedAt(File());
  const std::string journal = ReadText(Journal());
  const std::string conflict =
      "playeredit: change 1: player 2 (Cora Quarry): gold is 900 now, not 5 as change 1 left it\n";

  const testsupport::DetachedRun refused = Run({"--undo"});
  EXPECT_TRUE(refused.Status.IsCode(65));
  EXPECT_EQ(refused.StandardErrorText, conflict);
  EXPECT_EQ(refused.StandardOutputText, "");
  EXPECT_EQ(FileBytes(), now);
  EXPECT_TRUE(ModifiedAt(File()) == modified) << "the file was written";
  EXPECT_EQ(ReadText(Journal()), journal);

  const testsupport::DetachedRun kept = Run({"--undo", "--keep-newer", "-v"});
  EXPECT_TRUE(kept.Status.IsCode(0)) << kept.StandardErrorText;
  EXPECT_TRUE(kept.StandardErrorText.starts_with("playeredit: put back change 1 ("))
      << kept.StandardErrorText;
  EXPECT_TRUE(kept.StandardErrorText.ends_with(", 4 players)\n" + conflict))
      << kept.StandardErrorText;
  EXPECT_EQ(kept.StandardOutputText,
            "player\tfield\tfrom\tto\n0\tgold\t5\t1000\n1\tgold\t5\t1001\n3\tgold\t5\t1003\n");
  EXPECT_EQ(FileBytes(), WithField(before, 2, fields::Gold, LittleEndian(900, 4)));
}

// Player 1 left and the game moved the miners behind it up: the change's
// line for player 3 (Dunstan) finds Eli there, and says where Dunstan is.
// Nothing is written into Eli, with --keep-newer neither.
TEST_F(UndoRun, AfterTheMinersMovedUpTheMinerInThePlaceIsLeftAlone) {
  WriteFile(SampleFile(5));
  Quietly({"-p", "3", "--set", "gold=5"});
  std::vector<Miner> moved;
  for (const int position : {0, 2, 3, 4}) {
    Miner miner = SampleMiner(position);
    miner.Slot = static_cast<std::int16_t>(moved.size());
    if (position == 3) miner.Gold = 5;
    moved.push_back(miner);
  }
  WriteFile(FileImage(moved));
  const Bytes now = FileBytes();

  for (const bool keepNewer : {false, true}) {
    std::vector<std::string> arguments = {"--undo"};
    if (keepNewer) arguments.push_back("--keep-newer");
    const testsupport::DetachedRun run = Run(arguments);
    EXPECT_TRUE(run.Status.IsCode(keepNewer ? 0 : 65)) << run.Status;
    EXPECT_EQ(run.StandardErrorText,
              "playeredit: change 1: player 3 (Dunstan Ironside): another miner is there now, Eli "
              "Marl; nothing of it is put back (Dunstan Ironside is player 2 now)\n" +
                  std::string(keepNewer ? "playeredit: change 1: the file holds nothing else of "
                                          "it to put back; nothing was written\n"
                                        : ""));
    EXPECT_EQ(FileBytes(), now);
  }
}

// -n shows what the undo would put back, as --set -n shows its changes,
// and writes nothing, journals nothing; a journal line that does not parse
// is told once by its number and passed over.
TEST_F(UndoRun, DryRunShowsWhatWouldBePutBack) {
  WriteFile(SampleFile(3));
  Quietly({"-p", "1", "--set", "gold=5", "--set", "last_name=Oré"});
  std::ofstream(Journal(), std::ios::app) << "garbage\n";
  const Bytes set = FileBytes();
  const std::string journal = ReadText(Journal());

  const testsupport::DetachedRun dry = Run({"--undo", "-n"});
  EXPECT_TRUE(dry.Status.IsCode(0));
  EXPECT_EQ(dry.StandardOutputText,
            "player\tfield\tfrom\tto\n1\tlast_name\tOré\tFlint\n1\tgold\t5\t1001\n");
  EXPECT_TRUE(dry.StandardErrorText.starts_with(
      "playeredit: PLAYER.DAT.journal:5: 1 column, not 11\nplayeredit: would put back change 1 ("))
      << dry.StandardErrorText;
  EXPECT_TRUE(dry.StandardErrorText.ends_with("Z, 1 player)\n")) << dry.StandardErrorText;
  const testsupport::DetachedRun json = Run({"--undo", "-n", "--json"});
  EXPECT_EQ(json.StandardOutputText,
            "{\"player\":1,\"field\":\"last_name\",\"from\":\"Oré\",\"to\":\"Flint\"}\n"
            "{\"player\":1,\"field\":\"gold\",\"from\":5,\"to\":1001}\n");
  EXPECT_EQ(FileBytes(), set);
  EXPECT_EQ(ReadText(Journal()), journal);

  // Done, it prints the same.
  const testsupport::DetachedRun done = Run({"--undo", "-v"});
  EXPECT_EQ(done.StandardOutputText, dry.StandardOutputText);
  EXPECT_EQ(TabCells(ReadText(Journal())).back()[3], "undo 1");
}

}  // namespace
}  // namespace cli::testing
