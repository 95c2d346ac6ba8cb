// The roster ("*"), help ("?") and go to ("#N") on the real binary: one
// table of cases, each a session from the player screen through the roster's
// keys, filter, orders and the file changing under it, in the terminals,
// locales and themes the player screen is drawn in.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/pty/editor_session.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/test_locale.h"

namespace editor::testing {
namespace {

constexpr int ListTop = 3;
constexpr int Board = 32767;

// The keys as a terminal sends them.
constexpr const char* Up = "\x1b[A";
constexpr const char* Down = "\x1b[B";
constexpr const char* PageUp = "\x1b[5~";
constexpr const char* PageDown = "\x1b[6~";
constexpr const char* Home = "\x1b[H";
constexpr const char* End = "\x1bOF";
constexpr const char* Esc = "\x1b";

class RosterSession;

struct RosterCase {
  const char* Name;
  std::function<void(RosterSession&)> Run;
};

void PrintTo(const RosterCase& c, std::ostream* out) { *out << c.Name; }

class RosterSession : public EditorSession, public ::testing::WithParamInterface<RosterCase> {
 public:
  // The cases of the table drive the session as a test body would.
  using EditorSession::Command;
  using EditorSession::Directory;
  using EditorSession::EditorLaunch;
  using EditorSession::EndsWith;
  using EditorSession::File;
  using EditorSession::FileBytes;
  using EditorSession::Launch;
  using EditorSession::Session;
  using EditorSession::WaitForPlayer;
  using EditorSession::WriteFile;

  // The sample tool's board of `count` miners (see find_test.cpp): René
  // Dubois at 0, Jörg Müller at 1, ..., one in 16 from player 6 on an Élodie.
  void WriteBoard(int count) {
    testsupport::LaunchOptions tool;
    tool.Program = MAKE_SAMPLE_PLAYERS;
    tool.Arguments = {"--count", std::to_string(count), File().string()};
    ASSERT_TRUE(testsupport::RunWithoutTerminal(tool).Status.IsCode(0));
  }

  // The editor at player 0, then the roster opened.
  void OpenFrom(const testsupport::LaunchOptions& options) {
    Launch(options);
    ASSERT_TRUE(WaitForPlayer(0));
    ASSERT_TRUE(Session().Send("*\r"));
    ASSERT_TRUE(WaitForRoster());
  }
  void Open() { OpenFrom(EditorLaunch({})); }

  // The roster on 30 miners, a page down: player 22 highlighted, the list
  // from player 8, so that every row of the screen shows something.
  void OpenPagedDown() {
    WriteFile(SampleFile(30));
    Open();
    ASSERT_TRUE(Keys(
        PageDown, [&] { return ShowsHighlighted(22, 8); }, "Page Down"));
  }

  // Esc back to `player`'s screen, then "0": the editor ends with 0.
  void BackAndEnd(int player) {
    ASSERT_TRUE(Session().Send(Esc));
    ASSERT_TRUE(WaitForPlayer(player, 10s));
    ASSERT_TRUE(Session().Send("0\r"));
    EXPECT_TRUE(EndsWith(0));
  }

  bool WaitForRoster() {
    return Session().WaitUntil(
        [&] {
          return Session().RowText(1).starts_with("Filter: ") &&
                 Session().RowText(2).find("Place") != std::string::npos &&
                 Session().CursorRow() == 1;
        },
        10s, "the roster");
  }

  // Sends keys and waits until the roster's screen satisfies `shown`.
  bool Keys(const std::string& keys, const std::function<bool()>& shown, const std::string& what) {
    return Session().Send(keys) && Session().WaitUntil(shown, 10s, what);
  }

  // The place a list row shows, if it shows a miner.
  std::optional<int> PlaceOn(int row) const {
    const std::string text = session_->RowText(row);
    if (text.size() < 8 || text[7] != ' ') return std::nullopt;
    const std::string number = text.substr(2, 5);
    const std::size_t digits = number.find_first_not_of(' ');
    if (digits == std::string::npos ||
        number.find_first_not_of("0123456789", digits) != std::string::npos) {
      return std::nullopt;
    }
    return std::stoi(number);
  }

  // The place each list row shows, from the top, as far as rows show one.
  std::vector<int> Places() const {
    std::vector<int> places;
    for (int row = ListTop; row < session_->Rows(); ++row) {
      const std::optional<int> place = PlaceOn(row);
      if (!place) break;
      places.push_back(*place);
    }
    return places;
  }
  // The place on the highlighted row, -1 for none.
  int Highlighted() const {
    for (int row = ListTop; row < session_->Rows(); ++row) {
      if (session_->RowText(row).starts_with(">")) return PlaceOn(row).value_or(-1);
    }
    return -1;
  }
  bool ShowsHighlighted(int place, int topPlace) const {
    const std::vector<int> places = Places();
    return Highlighted() == place && !places.empty() && places.front() == topPlace;
  }
  bool TopSays(const std::string& text) const {
    return session_->RowText(1).find(text) != std::string::npos;
  }
  bool RowSays(int row, const std::string& text) const {
    return session_->RowText(row).find(text) != std::string::npos;
  }
};

// The roster's row of a miner (UTF-8, as the terminal shows it), for the
// names, gold and the date that the cases look for.
std::string Row(int place, const std::string& first, const std::string& last, long gold) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%5d %-14s %-14s %11ld", place, first.c_str(), last.c_str(),
                gold);
  return buffer;
}

// Each miner's fields for the order cases: code page letters in both cases,
// gold at both ends of its range, dates of other forms than the game's.
std::vector<Miner> OrderMiners() {
  std::vector<Miner> miners;
  const auto add = [&](const char* first, const char* last, std::int32_t gold, const char* date) {
    Miner miner = SampleMiner(static_cast<int>(miners.size()));
    miner.FirstName = first;
    miner.LastName = last;
    miner.Gold = gold;
    miner.LastPlayed = date;
    miners.push_back(miner);
  };
  add("\x82mile", "Zola", -5, "12/31/1995");         // 0: émile
  add("Adam", "Brown", 100, "01/02/1996");           // 1
  add("\x90MILE", "Abel", 2147483647, "yesterday");  // 2: ÉMILE
  add("bob", "Carter", -2147483647 - 1, "02/30/1995");
  add("ADAM", "able", 0, "06/15/1994");  // 4
  return miners;
}

// No SGR sequence but those NO_COLOR allows: reset, bold, blink.
::testing::AssertionResult OnlyPlainRendition(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 2)) {
    const std::size_t end = bytes.find_first_not_of("0123456789;?", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string parameters = bytes.substr(at + 2, end - at - 2) + ";";
    for (std::size_t from = 0, semi; (semi = parameters.find(';', from)) != std::string::npos;
         from = semi + 1) {
      const std::string p = parameters.substr(from, semi - from);
      if (!(p.empty() || p == "0" || p == "1" || p == "22" || p == "5" || p == "25")) {
        return ::testing::AssertionFailure() << "SGR " << p << " sent";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

const RosterCase Cases[] = {
    {"FivePlayersFromTheOneShown",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       t.Launch(t.EditorLaunch({"-p", "2"}));
       ASSERT_TRUE(t.WaitForPlayer(2));
       ASSERT_TRUE(t.Session().Send("*\r"));
       ASSERT_TRUE(t.WaitForRoster());
       EXPECT_EQ(t.Places(), (std::vector<int>{0, 1, 2, 3, 4}));
       EXPECT_EQ(t.Highlighted(), 2);
       EXPECT_TRUE(t.TopSays("5 miners, by place"));
       EXPECT_TRUE(t.RowSays(ListTop + 2, Row(2, "Cora", "Quarry", 1002)));
       EXPECT_TRUE(t.RowSays(ListTop + 2, "30002"));
       EXPECT_TRUE(t.RowSays(ListTop + 2, "03/12/1994"));
       // Turns left: 10 less the turns used (2).
       EXPECT_TRUE(t.RowSays(ListTop + 2, "     8 03/12/1994"));
       EXPECT_EQ(t.Session().Cell(3, ListTop + 2).Background, 4) << t.Session().Dump();
       ASSERT_TRUE(t.Keys(
           Down, [&] { return t.Highlighted() == 3; }, "Down"));
       ASSERT_TRUE(t.Command("", 3)) << "Enter leads to the player highlighted";
       EXPECT_EQ(t.FileBytes(), SampleFile(5));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"EveryKeyOnABoardOf32767",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(Board));
       t.Open();
       EXPECT_TRUE(t.TopSays("32,767 miners, by place"));
       EXPECT_TRUE(t.ShowsHighlighted(0, 0));
       EXPECT_EQ(t.Places().size(), 22u);
       ASSERT_TRUE(t.Keys(
           Up, [&] { return t.ShowsHighlighted(0, 0); }, "Up at the top stays"));
       ASSERT_TRUE(t.Keys(
           Down, [&] { return t.ShowsHighlighted(1, 0); }, "Down"));
       ASSERT_TRUE(t.Keys(
           PageDown, [&] { return t.ShowsHighlighted(23, 22); }, "Page Down"));
       ASSERT_TRUE(t.Keys(
           PageUp, [&] { return t.ShowsHighlighted(1, 0); }, "Page Up"));
       ASSERT_TRUE(t.Keys(
           End, [&] { return t.ShowsHighlighted(32766, 32745); }, "End"));
       EXPECT_TRUE(t.RowSays(24, Row(32766, "Bram", "Flint", 1000 + 32766)));
       ASSERT_TRUE(t.Keys(
           Down, [&] { return t.ShowsHighlighted(32766, 32745); }, "Down at the end"));
       ASSERT_TRUE(t.Keys(
           Home, [&] { return t.ShowsHighlighted(0, 0); }, "Home"));
       ASSERT_TRUE(t.Keys(
           End, [&] { return t.ShowsHighlighted(32766, 32745); }, "End again"));
       ASSERT_TRUE(t.Command("", 32766));
       // Esc: back to the player shown, unchanged, whatever was moved to.
       ASSERT_TRUE(t.Session().Send("*\r"));
       ASSERT_TRUE(t.WaitForRoster());
       EXPECT_TRUE(t.ShowsHighlighted(32766, 32745));
       ASSERT_TRUE(t.Keys(
           Home, [&] { return t.ShowsHighlighted(0, 0); }, "Home"));
       ASSERT_TRUE(t.Session().Send(Esc));
       ASSERT_TRUE(t.WaitForPlayer(32766, 10s));
       EXPECT_EQ(t.FileBytes(), SampleFile(Board));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"FilterAsYouType",
     [](RosterSession& t) {
       t.WriteBoard(Board);
       t.Open();
       // Either case, and the code page's letter pairs: "ÉLODIE" finds
       // every Élodie.
       ASSERT_TRUE(t.Keys(
           "\xC3\x89LODIE", [&] { return t.TopSays("2,047 of 32,767 miners"); }, "the Élodies"));
       EXPECT_TRUE(t.Session().RowText(1).starts_with("Filter: \xC3\x89LODIE "));
       EXPECT_EQ(t.Session().CursorColumn(), 15);
       EXPECT_EQ(t.Places().front(), 18);
       EXPECT_TRUE(t.RowSays(ListTop, "\xC3\x89lodie"));
       ASSERT_TRUE(t.Keys(
           "zz", [&] { return t.TopSays("0 of 32,767 miners"); }, "no match"));
       EXPECT_TRUE(t.RowSays(ListTop, "No miner's name holds \"\xC3\x89LODIEzz\""));
       EXPECT_TRUE(t.Places().empty());
       ASSERT_TRUE(t.Keys(
           "\x7f\x7f", [&] { return t.TopSays("2,047 of 32,767 miners"); }, "Backspace widens"));
       ASSERT_TRUE(t.Keys(
           std::string(6, '\x7f') + "m\xC3\xBCller",
           [&] { return t.TopSays("1 of 32,767 miners"); }, "Müller alone"));
       EXPECT_EQ(t.Places(), (std::vector<int>{1}));
       EXPECT_EQ(t.Highlighted(), 1);
       ASSERT_TRUE(t.Command("", 1));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"TabGoesRoundTheOrders",
     [](RosterSession& t) {
       t.WriteFile(FileImage(OrderMiners()));
       t.Open();
       // Each order with the highlight on the miner it was on, wherever the
       // order puts that miner.
       const auto order = [&](const char* words, std::vector<int> places, int highlighted = 3) {
         return t.Keys(
             "\t",
             [&] {
               return t.TopSays(words) && t.Places() == places && t.Highlighted() == highlighted;
             },
             words);
       };
       ASSERT_TRUE(t.Keys(
           std::string(Down) + Down + Down, [&] { return t.Highlighted() == 3; }, "bob Carter"));
       // Names folded as the search folds them: ÉMILE with émile, ADAM with
       // Adam, the last name deciding.
       ASSERT_TRUE(order("by name", {4, 1, 3, 2, 0}));
       ASSERT_TRUE(order("by gold", {2, 1, 4, 0, 3}));
       EXPECT_TRUE(t.RowSays(ListTop + 4, "-2147483648"));
       // The latest first, a day that is no date and other forms last.
       ASSERT_TRUE(order("by last played", {1, 0, 4, 2, 3}));
       ASSERT_TRUE(order("by place", {0, 1, 2, 3, 4}));
       ASSERT_TRUE(order("by name", {4, 1, 3, 2, 0}));
       ASSERT_TRUE(t.Keys(
           "zola", [&] { return t.Places() == std::vector<int>{0}; }, "Zola"));
       ASSERT_TRUE(t.Session().Send(Esc));
       ASSERT_TRUE(t.WaitForPlayer(0, 10s));
       // Opened again: the order kept, the filter gone, the player shown
       // highlighted.
       ASSERT_TRUE(t.Command("]", 1));
       ASSERT_TRUE(t.Session().Send("*\r"));
       ASSERT_TRUE(t.WaitForRoster());
       EXPECT_TRUE(t.TopSays("5 miners, by name"));
       EXPECT_TRUE(t.Session().RowText(1).starts_with("Filter:  "));
       EXPECT_EQ(t.Places(), (std::vector<int>{4, 1, 3, 2, 0}));
       EXPECT_EQ(t.Highlighted(), 1);
       t.BackAndEnd(1);
     }},
    {"FollowsTheFile",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       t.Open();
       // Another program changes a row, in place.
       Bytes changed = WithField(SampleFile(5), 3, fields::Gold, LittleEndian(777777, 4));
       t.WriteFile(changed);
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] { return t.RowSays(ListTop + 3, Row(3, "Dunstan", "Ironside", 777777)); }, 10s,
           "the changed row"));
       // A record appended, then the file cut to three.
       Bytes longer = changed;
       const Bytes sixth = RecordImage(SampleMiner(5));
       longer.insert(longer.end(), sixth.begin(), sixth.end());
       t.WriteFile(longer);
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] { return t.TopSays("6 miners") && t.Places().size() == 6; }, 10s, "appended"));
       t.WriteFile(Bytes(longer.begin(), longer.begin() + 3 * RecordSize));
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] {
             return t.TopSays("3 miners") && t.Places() == std::vector<int>{0, 1, 2};
           },
           10s, "cut"));
       // A file put in the name's place.
       std::vector<Miner> others = {SampleMiner(4), SampleMiner(3)};
       const std::filesystem::path fresh = t.Directory() / "fresh.dat";
       playerfile::testing::WriteBytes(fresh, FileImage(others));
       std::filesystem::rename(fresh, t.File());
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] { return t.TopSays("2 miners") && t.RowSays(ListTop, Row(0, "Eli", "Marl", 1004)); },
           10s, "the file replaced"));
       // A FIFO in the name's place is no player file: the roster stays on
       // the one it has, and follows the next file put there.
       std::filesystem::rename(t.File(), fresh);
       ASSERT_EQ(::mkfifo(t.File().c_str(), 0600), 0);
       t.Session().Pump(300ms);
       EXPECT_TRUE(t.Session().Running());
       EXPECT_TRUE(t.TopSays("2 miners"));
       const std::filesystem::path third = t.Directory() / "third.dat";
       playerfile::testing::WriteBytes(third, SampleFile(4));
       std::filesystem::rename(third, t.File());
       ASSERT_TRUE(t.Session().WaitUntil([&] { return t.TopSays("4 miners"); }, 10s,
                                         "the file after the FIFO"));
       t.BackAndEnd(0);
     }},
    {"ResizeRedraws",
     [](RosterSession& t) {
       t.OpenPagedDown();
       if (::testing::Test::HasFatalFailure()) return;
       const std::string before = t.Session().ScreenText();
       t.Session().Resize(120, 40);
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] {
             return t.ShowsHighlighted(22, 8) && t.Session().RowText(25).starts_with("Enter");
           },
           10s, "redrawn at 120 x 40"));
       t.Session().Resize(80, 25);
       ASSERT_TRUE(t.Session().WaitUntil([&] { return t.Session().ScreenText() == before; }, 10s,
                                         "redrawn at 80 x 25"));
       ASSERT_TRUE(t.Keys(
           Up, [&] { return t.ShowsHighlighted(21, 8); }, "Up after"));
       t.BackAndEnd(0);
     }},
    {"ALargerWindowShowsMoreRowsAndWholeNames",
     [](RosterSession& t) {
       std::vector<Miner> miners;
       for (int i = 0; i < 60; ++i) miners.push_back(SampleMiner(i));
       miners[2].FirstName = std::string(30, 'F');
       miners[2].LastName = "Wolkenstein-Oswaldsdottir-Lee";
       t.WriteFile(FileImage(miners));
       testsupport::LaunchOptions options = t.EditorLaunch({});
       options.Columns = 120;
       options.Rows = 40;
       t.OpenFrom(options);
       EXPECT_EQ(t.Places().size(), 37u);
       EXPECT_TRUE(t.Session().RowText(1).ends_with("60 miners, by place"));
       EXPECT_TRUE(t.RowSays(40, "Enter edit  Esc back"));
       EXPECT_TRUE(
           t.RowSays(ListTop + 2, std::string(30, 'F') + " Wolkenstein-Oswaldsdottir-Lee "));
       ASSERT_TRUE(t.Keys(
           PageDown, [&] { return t.ShowsHighlighted(37, 23); }, "Page Down"));
       ASSERT_TRUE(t.Session().Send(Esc));
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] { return t.Session().RowText(3).starts_with("               Player 0 "); }, 10s,
           "the player screen"));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"StoppedAndContinuedRepaints",
     [](RosterSession& t) {
       t.OpenPagedDown();
       if (::testing::Test::HasFatalFailure()) return;
       const std::string before = t.Session().ScreenText();
       t.Session().SendSignal(SIGSTOP);
       ASSERT_TRUE(t.Session().WaitUntil(
           [&] { return testsupport::ProcessState(t.Session().Pid()) == 'T'; }, 10s, "stopped"));
       // What a shell draws meanwhile, then the continue (its fg).
       t.Session().FeedEmulator("\x1b[H\x1b[2J$ jobs\r\n[1]+  Stopped    playeredit\r\n$ fg\r\n");
       t.Session().SendSignal(SIGCONT);
       ASSERT_TRUE(t.Session().WaitUntil([&] { return t.Session().ScreenText() == before; }, 10s,
                                         "the roster whole again"));
       ASSERT_TRUE(t.Keys(
           Down, [&] { return t.ShowsHighlighted(23, 8); }, "Down after"));
       ASSERT_TRUE(t.Command("", 23));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"OneByteLocalesSendNoC1Bytes",
     [](RosterSession& t) {
       std::string whyNot;
       const testsupport::Latin1Locale* latin1 = testsupport::Latin1Locale::Get(whyNot);
       for (const char* locale : {"C", "fr_FR"}) {
         SCOPED_TRACE(locale);
         if (std::string(locale) != "C" && latin1 == nullptr) {
           std::printf("Latin-1 locale skipped: %s\n", whyNot.c_str());
           continue;
         }
         t.WriteBoard(6);
         testsupport::LaunchOptions options = t.EditorLaunch({});
         options.Locale = locale;
         if (std::string(locale) != "C") {
           for (const auto& variable : latin1->Environment(locale)) {
             options.Environment.push_back(variable);
           }
         }
         t.OpenFrom(options);
         // The sample's miners have É, ö, ñ and the like in their names.
         ASSERT_TRUE(t.Keys(
             "\t", [&] { return t.TopSays("by name"); }, "by name"));
         for (const char c : t.Session().Received()) {
           const auto byte = static_cast<unsigned char>(c);
           ASSERT_FALSE(byte >= 0x80 && byte <= 0x9F) << "byte " << int{byte};
         }
         EXPECT_EQ(t.Places().size(), 6u);
         t.BackAndEnd(0);
         if (::testing::Test::HasFatalFailure()) return;
       }
     }},
    {"LightThemeOnBlack",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       testsupport::LaunchOptions options = t.EditorLaunch({});
       options.Theme = testsupport::TerminalTheme::Light;
       t.OpenFrom(options);
       for (int row = 1; row <= 25; ++row) {
         for (int column = 1; column <= 80; ++column) {
           const testsupport::ShownColours shown = t.Session().CellColours(column, row);
           // The highlighted row on the PC's blue, the rest on black.
           if (row == ListTop) {
             ASSERT_EQ(t.Session().Cell(column, row).Background, AnsiColor(pc::Blue));
             continue;
           }
           ASSERT_EQ(shown.Background, testsupport::Black) << column << "," << row << "\n"
                                                           << t.Session().Dump();
         }
       }
       t.BackAndEnd(0);
     }},
    {"NoColorSendsNoColour",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       testsupport::LaunchOptions options = t.EditorLaunch({});
       options.Environment.push_back({"NO_COLOR", "1"});
       t.OpenFrom(options);
       ASSERT_TRUE(t.Keys(
           Down, [&] { return t.Highlighted() == 1; }, "Down"));
       EXPECT_TRUE(OnlyPlainRendition(t.Session().Received()));
       // The highlight stands out as bold, and by its mark.
       EXPECT_TRUE(t.Session().Cell(3, ListTop + 1).Bold);
       EXPECT_FALSE(t.Session().Cell(3, ListTop).Bold);
       t.BackAndEnd(0);
     }},
    {"BreakKeyLeaves",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       t.Open();
       ASSERT_TRUE(t.Session().Send("\x03"));
       EXPECT_TRUE(t.EndsWith(255));
       EXPECT_TRUE(
           testsupport::ModesEqual(t.Session().ModesBeforeStart(), t.Session().TerminalModes()));
       EXPECT_EQ(t.FileBytes(), SampleFile(5));
     }},
    {"HelpAndBack",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(5));
       t.Launch(t.EditorLaunch({}));
       ASSERT_TRUE(t.WaitForPlayer(0));
       ASSERT_TRUE(t.Session().Send("?\r"));
       ASSERT_TRUE(t.Session().WaitForText("playeredit: the keys", 1));
       for (const char* text :
            {"#N       go to player N", "*        the roster", "Ctrl-C  the break key",
             "Tab  the order", "man playeredit", "Press any key to go back"}) {
         EXPECT_TRUE(t.Session().ScreenContains(text)) << text << "\n" << t.Session().Dump();
       }
       // A change meanwhile is shown by the screen drawn after, not on the help.
       t.WriteFile(WithField(SampleFile(5), 0, fields::Gold, LittleEndian(4242, 4)));
       t.Session().Pump(300ms);
       EXPECT_FALSE(t.Session().ScreenContains("4242")) << t.Session().Dump();
       ASSERT_TRUE(t.Session().Send("x"));
       ASSERT_TRUE(t.WaitForPlayer(0, 10s));
       EXPECT_TRUE(t.Session().ScreenContains("  1.)  Gold: 4242"));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
    {"GoToAPlace",
     [](RosterSession& t) {
       t.WriteFile(SampleFile(20));
       t.Launch(t.EditorLaunch({}));
       ASSERT_TRUE(t.WaitForPlayer(0));
       ASSERT_TRUE(t.Command("#12", 12));
       ASSERT_TRUE(t.Command("# 19 ", 19));
       ASSERT_TRUE(t.Session().Send("#999\r"));
       ASSERT_TRUE(t.Session().WaitForText("No player 999: the file holds players 0 to 19", 25));
       EXPECT_TRUE(t.WaitForPlayer(19, 2s));
       ASSERT_TRUE(t.Session().Send("#x\r"));
       ASSERT_TRUE(t.Session().WaitForText("Go to: type the player's number after #", 25));
       EXPECT_TRUE(t.WaitForPlayer(19, 2s));
       ASSERT_TRUE(t.Command("#0", 0));
       EXPECT_EQ(t.FileBytes(), SampleFile(20));
       ASSERT_TRUE(t.Session().Send("0\r"));
       EXPECT_TRUE(t.EndsWith(0));
     }},
};

TEST_P(RosterSession, Shows) { GetParam().Run(*this); }

INSTANTIATE_TEST_SUITE_P(Roster, RosterSession, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RosterCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace editor::testing
