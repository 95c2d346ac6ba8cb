// The sample player file the project's tool writes for trying the editor out.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "playerfile/player_file.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using playerfile::testing::ReadBytes;
using playerfile::testing::ScratchDir;
using playerfile::testing::WriteBytes;

// Runs the tool through the shell, so the arguments may carry quotes and redirections, and
// relative paths fall in the working directory. Gives the exit status, or -1 when the command did
// not end by exiting.
int RunTool(const std::string& arguments) {
  const std::string command = std::string(MAKE_SAMPLE_PLAYERS) + " " + arguments;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the records in file order: the vector is sized from the record count, then one ReadRecord
// fills each element. A failure is left in the caller's object, whose Code must be checked before
// the records are judged.
std::vector<PlayerRecord> ReadAll(console::PendingFailure& failure) {
  PlayerFile file(failure);
  file.OpenPlayerFile();
  std::vector<PlayerRecord> records(static_cast<std::size_t>(file.RecordCount()));
  for (PlayerRecord& record : records) file.ReadRecord(record);
  file.ClosePlayerFile();
  return records;
}

bool HasNonAsciiLetter(std::string_view name) {
  // Where char is signed, byte 0xE9 is -23 without the cast, and the comparison would not hold.
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

TEST(SamplePlayersTest, WritesAHandfulOfVariedMinersTheEditorCanUse) {
  ScratchDir dir;
  // Whatever was there is replaced, a longer file included.
  WriteBytes("PLAYER.DAT", std::vector<std::uint8_t>(20 * 95 + 7, 0xFF));
  ASSERT_EQ(RunTool("PLAYER.DAT"), 0);
  // The file starts at 1907 bytes: a write that left the old tail in place would give a remainder
  // of 7 here.
  EXPECT_EQ(ReadBytes("PLAYER.DAT").size() % 95, 0u);

  console::PendingFailure failure;
  const std::vector<PlayerRecord> miners = ReadAll(failure);
  ASSERT_EQ(failure.Code, 0);
  ASSERT_GE(miners.size(), 4u);
  ASSERT_LE(miners.size(), 10u);

  // Month and day are checked apart, so 02/31/1994 passes, while 2/3/1994 fails for its missing
  // zeros.
  const std::regex date(R"((0[1-9]|1[0-2])/(0[1-9]|[12][0-9]|3[01])/19[0-9][0-9])");
  // Each of these must turn up in at least one miner, whichever it is, so they gather over the
  // loop and are judged after it.
  bool nonAscii = false, turnsUsedUp = false, negativeCoins = false;
  for (std::size_t i = 0; i < miners.size(); ++i) {
    const PlayerRecord& miner = miners[i];
    SCOPED_TRACE("miner " + std::to_string(i));
    EXPECT_EQ(miner.Slot(), static_cast<std::int16_t>(i));
    EXPECT_GT(miner.FirstNameLength(), 0);
    EXPECT_LE(miner.FirstNameLength(), 30);
    EXPECT_GT(miner.LastNameLength(), 0);
    EXPECT_LE(miner.LastNameLength(), 30);
    EXPECT_TRUE(std::regex_match(std::string(miner.LastPlayed()), date)) << miner.LastPlayed();
    EXPECT_GE(miner.TurnsUsed(), 0);
    EXPECT_LE(miner.TurnsUsed(), 10);
    nonAscii =
        nonAscii || HasNonAsciiLetter(miner.FirstName()) || HasNonAsciiLetter(miner.LastName());
    turnsUsedUp = turnsUsedUp || miner.TurnsUsed() == 10;
    negativeCoins = negativeCoins || miner.CoinsOnHand() < 0 || miner.CoinsInBank() < 0;
  }
  EXPECT_TRUE(nonAscii);
  EXPECT_TRUE(turnsUsedUp);
  EXPECT_TRUE(negativeCoins);
}

// A board of any size to try things on: the sample's miners first, then
// made-up ones, every miner's names its own (in any case) and its Slot its
// place.
TEST(SamplePlayersTest, WritesAsManyMinersAsAskedEachWithNamesOfItsOwn) {
  ScratchDir dir;
  // 0 must leave an empty file; 32768 puts the last miner in slot 32767, the highest a 16-bit slot
  // holds, in 3112960 bytes.
  for (const int count : {0, 1, 6, 7, 32768}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(RunTool("--count " + std::to_string(count) + " PLAYER.DAT"), 0);
    EXPECT_EQ(ReadBytes("PLAYER.DAT").size(), static_cast<std::size_t>(count) * 95);
  }
  ASSERT_EQ(RunTool("sample.dat"), 0);
  ASSERT_EQ(RunTool("--count=32767 PLAYER.DAT"), 0);
  console::PendingFailure failure;
  const std::vector<PlayerRecord> miners = ReadAll(failure);
  ASSERT_EQ(failure.Code, 0);
  ASSERT_EQ(miners.size(), 32767u);
  const std::vector<std::uint8_t> sample = ReadBytes("sample.dat");
  const std::vector<std::uint8_t> board = ReadBytes("PLAYER.DAT");
  // This form of std::equal reads as many bytes of the board as the sample has, so the board must
  // be no shorter.
  EXPECT_TRUE(std::equal(sample.begin(), sample.end(), board.begin()));
  std::set<std::string> names;
  for (std::size_t i = 0; i < miners.size(); ++i) {
    const PlayerRecord& miner = miners[i];
    ASSERT_EQ(miner.Slot(), static_cast<std::int16_t>(i));
    ASSERT_GT(miner.FirstNameLength(), 0);
    ASSERT_GT(miner.LastNameLength(), 0);
    ASSERT_GE(miner.TurnsUsed(), 0);
    ASSERT_LE(miner.TurnsUsed(), 10);
    // The blank keeps the two names apart: without it "Al" "Lane" and "All" "Ane" would both
    // become "allane".
    std::string name = std::string(miner.FirstName()) + " " + std::string(miner.LastName());
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      // std::tolower is undefined for negative values other than EOF, which bytes from 0x80 up can
      // be as plain char.
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    ASSERT_TRUE(names.insert(name).second) << "miner " << i << ": " << name << " again";
  }
}

TEST(SamplePlayersTest, RefusesACountItCannotWrite) {
  ScratchDir dir;
  for (const char* count : {"32769", "-1", "x", ""}) {
    SCOPED_TRACE(count);
    // The single quotes carry the empty count to the tool as an argument of its own; unquoted, the
    // shell would drop it and PLAYER.DAT would stand in the count's place.
    EXPECT_EQ(RunTool(std::string("--count '") + count + "' PLAYER.DAT 2> /dev/null"), 2);
  }
  EXPECT_EQ(RunTool("--count 5 2> /dev/null"), 2);
  // One look after all the refusals will do, since a file written by an earlier one would still be
  // there.
  EXPECT_FALSE(std::filesystem::exists("PLAYER.DAT"));
}

TEST(SamplePlayersTest, RefusesToRunWithoutExactlyOnePath) {
  ScratchDir dir;
  EXPECT_NE(RunTool(""), 0);
  EXPECT_NE(RunTool("a b"), 0);
  EXPECT_FALSE(std::filesystem::exists("a"));
  EXPECT_NE(RunTool("no-such-dir/PLAYER.DAT"), 0);
}

// An option is no file name: --help answers with the usage line (and
// writes no file named --help); an unknown option is refused; "--" lets a
// name beginning with '-' through.
TEST(SamplePlayersTest, AnswersHelpAndTakesNoOptionForAFileName) {
  ScratchDir dir;
  // Only standard output is redirected, so the usage line has to be printed there to be found in
  // the file.
  EXPECT_EQ(RunTool("--help > help.txt"), 0);
  const std::vector<std::uint8_t> help = ReadBytes("help.txt");
  EXPECT_TRUE(std::string(help.begin(), help.end()).starts_with("usage: make_sample_players "));
  EXPECT_EQ(RunTool("-h > /dev/null"), 0);
  EXPECT_NE(RunTool("--bogus 2> /dev/null"), 0);
  EXPECT_FALSE(std::filesystem::exists("--help"));
  EXPECT_FALSE(std::filesystem::exists("-h"));
  EXPECT_FALSE(std::filesystem::exists("--bogus"));
  EXPECT_EQ(RunTool("-- -odd.dat"), 0);
  EXPECT_TRUE(std::filesystem::exists("-odd.dat"));
}

}  // namespace
}  // namespace playerfile
