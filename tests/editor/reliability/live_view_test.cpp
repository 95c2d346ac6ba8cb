// The live view, end to end: while the real editor waits for a line,
// another program's change to the record on screen shows without a key,
// at the command prompt, while a command is typed, at a value prompt, and
// when another file is put in the file's place or the game folder's link is
// switched (onto a network file system too); the typed part of the line
// and the cursor stay. A writer that holds its lock is waited for before
// the record is read, so a record half written is never shown.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "playerfile/held_lock.h"
#include "reliability_session.h"
#include "support/bind_mount.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::LittleEndian;
using editor::testing::PlayerScreenTexts;
using editor::testing::SampleFile;
using editor::testing::SampleMiner;
using editor::testing::ScreenText;

class LiveScreenTest : public ReliabilityTest {
 protected:
  void SetUp() override {
    before_ = SampleFile(3);
    WriteFile(before_);
  }

  // Until the screen is the player screen of `miner` with `below` on it, the
  // cursor at (column, row).
  bool Shows(const Miner& miner, const std::vector<ScreenText>& below, int column, int row,
             const std::string& what) {
    std::vector<ScreenText> texts = PlayerScreenTexts(0, miner);
    for (const ScreenText& text : below) {
      if (text.Row == editor::testing::PromptRow) {
        texts.back().Text += text.Text;
      } else {
        texts.push_back(text);
      }
    }
    const std::string expected = ScreenOf(texts, Session().Rows());
    return Session().WaitUntil(
        [&] {
          return Session().ScreenText() == expected && Session().CursorColumn() == column &&
                 Session().CursorRow() == row;
        },
        EndsAtOnce, what);
  }

  Bytes before_;
};

struct LineCase {
  const char* Name;
  std::string Typed;              // before the other program writes
  std::vector<ScreenText> Below;  // what the typing left on the screen
  int Column;                     // where the cursor waits
  int Row;
  std::string Rest;  // the keys that finish the pass
  void (*Edited)(Miner&);
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }
};

class LiveLineTest : public LiveScreenTest, public ::testing::WithParamInterface<LineCase> {};

// No key is needed: the changed value shows while the editor waits, and
// whatever was typed stays, the cursor behind it. The pass then finishes
// as typed, its edit merged with the other program's change.
TEST_P(LiveLineTest, ShowsTheChangeAndKeepsTheLine) {
  const LineCase& c = GetParam();
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Session().Send(c.Typed));
  Miner miner = SampleMiner(0);
  ASSERT_TRUE(Shows(miner, c.Below, c.Column, c.Row, "the line typed so far"));
  Scribble(fields::Carts.Offset, LittleEndian(4321, 2));
  miner.Carts = 4321;
  EXPECT_TRUE(Shows(miner, c.Below, c.Column, c.Row, "the other program's carts, the line kept"));

  ASSERT_TRUE(Session().Send(c.Rest));
  c.Edited(miner);
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(
      Shows(miner, {}, editor::testing::PromptColumn, editor::testing::PromptRow, "the pass done"));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  Bytes expected = WithInteger(before_, 0, fields::Carts, 4321);
  if (c.Edited != nullptr) expected = WithInteger(expected, 0, fields::Gold, miner.Gold);
  EXPECT_EQ(FileBytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, LiveLineTest,
    ::testing::Values(LineCase{"AtTheCommandPrompt", "", {}, 27, 17, "9\r", [](Miner&) {}},
                      LineCase{"WhileACommandIsTyped",
                               "1",
                               {{27, 17, "1", 0}},
                               28,
                               17,
                               "\r55\r",
                               [](Miner& m) { m.Gold = 55; }},
                      LineCase{"AtAValuePrompt",
                               "1\r12",
                               {{27, 17, "1", 0}, {1, 19, "Enter New Amount of Gold: 12", 0}},
                               29,
                               19,
                               "3\r",
                               [](Miner& m) { m.Gold = 123; }}),
    [](const auto& info) { return std::string(info.param.Name); });

// When another file is moved into the file's place (a backup restored).
struct PutInPlaceCase {
  const char* Name;
  bool DuringTheStartScreen;  // else at the command prompt
  friend void PrintTo(const PutInPlaceCase& c, std::ostream* os) { *os << c.Name; }
};

class PutInPlaceTest : public LiveScreenTest,
                       public ::testing::WithParamInterface<PutInPlaceCase> {};

// Another file moved into the file's place shows at once, before any key,
// also when it came while the start screen stood: the first player screen
// shows it. The pass then edits it, never the file that lost the name.
TEST_P(PutInPlaceTest, ShowsTheFilePutInPlaceAndEditsIt) {
  std::filesystem::create_hard_link(File(), dir_.Path() / "kept.dat");
  Start();
  if (GetParam().DuringTheStartScreen) {
    ASSERT_TRUE(Session().WaitForText("Player Editor v1.0", 12, FirstScreenTimeout));
  } else {
    ASSERT_TRUE(WaitForPlayer(0));
  }
  const Bytes restored = WithInteger(before_, 0, fields::Gold, 8888);
  playerfile::testing::WriteBytes(dir_.Path() / "restored.dat", restored);
  std::filesystem::rename(dir_.Path() / "restored.dat", File());
  Miner miner = SampleMiner(0);
  miner.Gold = 8888;
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(Shows(miner, {}, 27, 17, "the file put in place"));
  ASSERT_TRUE(Passes("6\r5\r", 0));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(FileBytes(), WithInteger(restored, 0, fields::Mines, 5));
  EXPECT_EQ(playerfile::testing::ReadBytes(dir_.Path() / "kept.dat"), before_);
}

INSTANTIATE_TEST_SUITE_P(Names, PutInPlaceTest,
                         ::testing::Values(PutInPlaceCase{"AtTheCommandPrompt", false},
                                           PutInPlaceCase{"DuringTheStartScreen", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The game folder reached through a symbolic link (FILE named through
// it), and the link switched to another release, as `ln -sfn` switches it.
struct FolderLinkCase {
  const char* Name;
  bool Networked;  // the other release on a FUSE mount (bindfs)
  friend void PrintTo(const FolderLinkCase& c, std::ostream* os) { *os << c.Name; }
};

class FolderLinkTest : public LiveScreenTest, public ::testing::WithParamInterface<FolderLinkCase> {
 protected:
  void TearDown() override {
    session_.reset();
    mount_.reset();
  }
  std::unique_ptr<testsupport::BindMount> mount_;
};

// The file of the folder the link leads to now shows at once, before any
// key, and the pass edits it, never the release left. Where that file lies
// on a network file system, another machine's write (which raises no
// notification here) shows too, without a key: the view reads it again
// every while.
TEST_P(FolderLinkTest, ShowsTheFileOfTheFolderTheLinkLeadsToNow) {
  namespace fs = std::filesystem;
  const fs::path left = dir_.Path() / "release-a";
  const fs::path taken = dir_.Path() / "release-b";
  fs::create_directory(left);
  fs::create_directory(taken);
  playerfile::testing::WriteBytes(left / PlayerFileName, before_);
  // Where the other release's bytes lie: behind the mount, when there is one.
  fs::path behind = taken;
  Bytes restored = WithInteger(before_, 0, fields::Gold, 8888);
  if (GetParam().Networked) {
    behind = dir_.Path() / "backing";
    fs::create_directory(behind);
    playerfile::testing::WriteBytes(behind / PlayerFileName, restored);
    mount_ = std::make_unique<testsupport::BindMount>(behind, taken);
    if (!mount_->Unavailable().empty()) GTEST_SKIP() << mount_->Unavailable();
  } else {
    playerfile::testing::WriteBytes(taken / PlayerFileName, restored);
  }
  fs::create_directory_symlink("release-a", dir_.Path() / "game");
  testsupport::LaunchOptions options;
  options.Arguments = {(dir_.Path() / "game" / PlayerFileName).string()};
  Start({}, options);
  ASSERT_TRUE(WaitForPlayer(0));

  fs::create_directory_symlink("release-b", dir_.Path() / "game.new");
  fs::rename(dir_.Path() / "game.new", dir_.Path() / "game");
  Miner miner = SampleMiner(0);
  miner.Gold = 8888;
  EXPECT_TRUE(Shows(miner, {}, 27, 17, "the file the switched link leads to"));
  if (GetParam().Networked) {
    // The switch's own news let settle first, so that only the view's
    // reading again every while can show what comes next.
    Session().Pump(std::chrono::milliseconds(1500));
    {
      playerfile::testing::HeldLock node(behind / PlayerFileName, 0,
                                         static_cast<off_t>(RecordSize));
      ASSERT_TRUE(node.Held());
      ASSERT_TRUE(node.Write(fields::Carts.Offset, LittleEndian(4321, 2)));
    }
    restored = WithInteger(restored, 0, fields::Carts, 4321);
    miner.Carts = 4321;
    EXPECT_TRUE(Shows(miner, {}, 27, 17, "another machine's write, read again"));
  }
  ASSERT_TRUE(Passes("6\r5\r", 0));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(playerfile::testing::ReadBytes(behind / PlayerFileName),
            WithInteger(restored, 0, fields::Mines, 5));
  EXPECT_EQ(playerfile::testing::ReadBytes(left / PlayerFileName), before_);
}

INSTANTIATE_TEST_SUITE_P(Links, FolderLinkTest,
                         ::testing::Values(FolderLinkCase{"ToALocalFolder", false},
                                           FolderLinkCase{"ToAFolderOnANetworkFileSystem", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Another program rewrites the gold on screen as fast as it can while a
// command and its value are typed: the keys echo and the pass is carried
// out under the flood, and once the writing stops the screen shows the
// last value written, none of the flood's end lost to the frames the view
// leaves out.
TEST_F(LiveScreenTest, AFloodOfWritesEndsShownAtItsLastValue) {
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  const int fd = ::open(File().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::atomic<std::int32_t> last{0};
  std::thread writer([&] {
    for (std::int32_t gold = 100000; !stop; ++gold) {
      const Bytes bytes = LittleEndian(gold, 4);
      if (::pwrite(fd, bytes.data(), 4, fields::Gold.Offset) != 4) return;
      last = gold;
    }
  });
  const bool carriedOut = Session().Send("2\r") &&
                          Session().WaitForText("Enter New Amount of Coins on Hand: ", 19) &&
                          Session().Send("77\r") && WaitForPlayer(0);
  Session().Pump(100ms);
  stop = true;
  writer.join();
  ::close(fd);
  ASSERT_TRUE(carriedOut) << Session().Dump();
  Miner miner = SampleMiner(0);
  miner.Gold = last;
  miner.CoinsOnHand = 77;
  EXPECT_TRUE(Shows(miner, {}, 27, 17, "the last value written"));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(FileBytes(),
            WithInteger(WithInteger(before_, 0, fields::Gold, last), 0, fields::CoinsOnHand, 77));
}

// A writer that locks the whole file and writes the gold in two halves:
// the editor, woken by the first half, waits for the lock (the last row
// says so after a second), so the half-written value is never on the
// screen; let go, the whole value shows, the row is cleared and the typed
// command is still there.
TEST_F(LiveScreenTest, NeverShowsARecordHalfWrittenUnderALock) {
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Session().Send("1"));
  Miner miner = SampleMiner(0);
  ASSERT_TRUE(Shows(miner, {{27, 17, "1", 0}}, 28, 17, "the command typed"));

  const int fd = ::open(File().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
  const Bytes gold = LittleEndian(0x01020304, 4);  // 16909060
  ASSERT_EQ(::pwrite(fd, gold.data(), 2, fields::Gold.Offset), 2);
  const std::string waiting =
      "Waiting for another program to finish with PLAYER.DAT; Ctrl-C leaves unsaved";
  bool halfShown = false;
  ASSERT_TRUE(Session().WaitUntil(
      [&] {
        halfShown = halfShown || !Session().RowText(6).starts_with("  1.)  Gold: 1000 ");
        return Session().RowText(25).starts_with(waiting);
      },
      10s, "the last row to say the editor waits"));
  ASSERT_EQ(::pwrite(fd, gold.data() + 2, 2, fields::Gold.Offset + 2), 2);
  Session().Pump(100ms);
  halfShown = halfShown || !Session().RowText(6).starts_with("  1.)  Gold: 1000 ");
  ::close(fd);  // lets the lock go

  miner.Gold = 0x01020304;
  EXPECT_TRUE(Shows(miner, {{27, 17, "1", 0}}, 28, 17, "the whole gold, the row cleared"));
  EXPECT_FALSE(halfShown) << "a value shown while the writer held its lock";
  ASSERT_TRUE(Session().Send("\r5\r0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(FileBytes(), WithInteger(before_, 0, fields::Gold, 5));
}

}  // namespace
}  // namespace reliability
