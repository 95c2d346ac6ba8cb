// Finding a miner on the real binary: "/" on a board of 32,767 miners made
// by the sample tool (forward, round from the last player, in either case,
// accents too, again with an empty text, no match, typed during the start
// screen), and --find with the editor and with the listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/pty/editor_session.h"
#include "support/pty_session.h"

namespace editor::testing {
namespace {

constexpr int LastRow = 25;
constexpr int Board = 32767;

// UTF-8, as the terminal sends what is typed.
constexpr const char* ElodieCapital = "\xC3\x89LODIE";  // "ÉLODIE"
constexpr const char* Muller = "m\xC3\xBCller";         // "müller"

class FindSession : public EditorSession {
 protected:
  // The sample tool's board of `count` miners as PLAYER.DAT: the sample's
  // six (René Dubois, Jörg Müller, Íñigo Peña, Mary Smith, Björn Ström,
  // María Wolkenstein-...), then made-up ones; the first names of player 6
  // on go round 16 names, player 18 being Élodie, 34 the next.
  void WriteBoard(int count = Board) {
    testsupport::LaunchOptions tool;
    tool.Program = MAKE_SAMPLE_PLAYERS;
    tool.Arguments = {"--count", std::to_string(count), File().string()};
    ASSERT_TRUE(testsupport::RunWithoutTerminal(tool).Status.IsCode(0));
  }

  // Types "/", the text and Enter, and waits for the player it leads to.
  bool Find(const std::string& text, int player) { return Command("/\r" + text, player); }

  testsupport::DetachedRun List(const std::vector<std::string>& arguments) {
    testsupport::LaunchOptions options = EditorLaunch(arguments);
    return testsupport::RunWithoutTerminal(options);
  }
};

// Forward from the player shown, in either case and with accents, again
// with an empty text, and round from the last player to the first; far
// across the board and back.
TEST_F(FindSession, GoesForwardAndRoundOnABoardOf32767Miners) {
  WriteBoard();
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Find(ElodieCapital, 18));
  EXPECT_TRUE(Session().RowText(5).starts_with("Miner: \xC3\x89lodie "));
  ASSERT_TRUE(Find("", 34));
  ASSERT_TRUE(Find("", 50));
  // The last player's own last name, far along; then René, at player 0
  // only, round from there.
  ASSERT_TRUE(Find("VINVINTAL", 32766));
  ASSERT_TRUE(Find("ren\xC3\xA9 dubois", 0));
  ASSERT_TRUE(Find(Muller, 1));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// No miner holds the text: the player stays, the last row says so until a
// key is typed, and that key begins the next command line as ever.
TEST_F(FindSession, NoMatchIsSaidOnTheLastRowUntilTheNextKey) {
  WriteBoard();
  Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(Session().Send("/\rZed\r"));
  ASSERT_TRUE(Session().WaitForText("No miner matches \"Zed\"", LastRow));
  EXPECT_TRUE(WaitForPlayer(1, 2s));
  EXPECT_EQ(Session().Cell(1, LastRow).Foreground, AnsiColor(pc::Yellow));
  ASSERT_TRUE(Session().Send("9"));
  EXPECT_TRUE(Session().WaitUntil(
      [&] {
        return Session().RowText(LastRow) == std::string(80, ' ') &&
               Session().RowText(PromptRow).starts_with("Enter # you want to edit: 9");
      },
      10s, "the row gone and the key typed"));
  ASSERT_TRUE(Command("", 1));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// Keys typed during the start screen are kept: the search runs on the
// first player's pass.
TEST_F(FindSession, TypedDuringTheStartScreen) {
  WriteBoard();
  Start();
  ASSERT_TRUE(Session().WaitForText("Orrindale"));
  ASSERT_TRUE(Session().Send(std::string("/\r") + Muller + "\r"));
  ASSERT_TRUE(WaitForPlayer(1));
  EXPECT_TRUE(Session().RowText(5).starts_with("Miner: J\xC3\xB6rg M\xC3\xBCller "));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// --find starts the editor at the first match, from player N with -p, and
// is what an empty "/" looks for again.
TEST_F(FindSession, FindStartsTheEditorAtTheFirstMatch) {
  WriteBoard();
  StartWith({"-p", "19", "--find=\xC3\xA9lodie"});
  ASSERT_TRUE(WaitForPlayer(34));
  ASSERT_TRUE(Find("", 50));
  ASSERT_TRUE(Session().Send("0\r"));
  EXPECT_TRUE(EndsWith(0));
}

// No miner matches: status 65 and one line on standard error, before
// anything is drawn or the terminal is touched.
TEST_F(FindSession, FindWithNoMatchEndsWith65AndOneLine) {
  WriteBoard(6);
  StartWith({"-f", "Zed"});
  ASSERT_TRUE(EndsWith(65));
  EXPECT_EQ(Session().StandardErrorText(), "playeredit: PLAYER.DAT: no miner matches \"Zed\"\n");
  EXPECT_EQ(Session().StandardOutputText(), "");
  EXPECT_EQ(Session().ScreenText().find_first_not_of('\n'), std::string::npos) << "drawn on";
  EXPECT_EQ(Session().BytesReceived(), 0u);
  EXPECT_TRUE(testsupport::ModesEqual(Session().ModesBeforeStart(), Session().TerminalModes()));
}

// With -l, only the matching players, under the header; none is status 65
// with the header alone and one line on standard error.
TEST_F(FindSession, ListShowsOnlyTheMatchingPlayers) {
  WriteBoard();
  const testsupport::DetachedRun found = List({"-l", "-f", "STR\xC3\x96M"});
  EXPECT_TRUE(found.Status.IsCode(0)) << found.Status << found.StandardErrorText;
  const std::string& text = found.StandardOutputText;
  ASSERT_EQ(text.substr(0, 7), "player\t");
  const std::string lines = text.substr(text.find('\n') + 1);
  EXPECT_EQ(lines.substr(0, lines.find('\t', 2)), "4\tBj\xC3\xB6rn");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  EXPECT_EQ(found.StandardErrorText, "");

  // Of the made-up miners (players 6 to 32766) one in 16 is an Élodie.
  const testsupport::DetachedRun many = List({"--list", "--find", "\xC3\xA9lodie"});
  EXPECT_TRUE(many.Status.IsCode(0));
  EXPECT_EQ(std::count(many.StandardOutputText.begin(), many.StandardOutputText.end(), '\n'),
            1 + 2047);

  const testsupport::DetachedRun none = List({"-l", "-f", "Zed"});
  EXPECT_TRUE(none.Status.IsCode(65)) << none.Status;
  EXPECT_EQ(std::count(none.StandardOutputText.begin(), none.StandardOutputText.end(), '\n'), 1);
  EXPECT_EQ(none.StandardErrorText, "playeredit: PLAYER.DAT: no miner matches \"Zed\"\n");
}

}  // namespace
}  // namespace editor::testing
