// The journal on the real binary: an editor session's edits and a scripted
// edit's run each one change, in order, with every field, value, user and
// way of making it; nothing journaled for a pass or a run that changes
// nothing, nor for a dry run; a journal that cannot be made told once and
// the change made all the same; a torn last line kept and stepped over; a
// journal kept elsewhere, none kept, one moved away between two changes;
// and two batches at once taking unique change numbers in order.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "playerfile/held_lock.h"
#include "playerfile/journal_file.h"
#include "support/unprivileged.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

constexpr std::string_view Header =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\tcheck";
// --history's: the check replaced by whether the change landed.
constexpr std::string_view HistoryHeader =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\tlanded";

using Line = std::vector<std::string>;

std::vector<Line> LinesOf(const std::string& text) { return TabCells(text); }

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What --history shows of a journal whose changes all landed: its lines
// with their checks replaced by "yes", under its own header, the closes
// left out.
std::string Shown(const std::string& journal) {
  std::istringstream in(journal);
  std::string shown = std::string(HistoryHeader) + "\n";
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.find("\t\t\t\tlanded\t") != std::string::npos) continue;
    shown += line.substr(0, line.rfind('\t')) + "\tyes\n";
  }
  return shown;
}

// The columns the test looks at: change, how, player, first_name, field,
// from, to (the time and the user are checked on their own).
Line Said(const Line& line) {
  if (line.size() != 11) return line;
  return {line[0], line[3], line[4], line[5], line[7], line[8], line[9]};
}

// Whoever the program runs as, by the journal's rule.
std::string LoginName() {
  if (const char* login = ::getlogin(); login != nullptr && *login != '\0') return login;
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
  return std::to_string(::getuid());
}

bool IsJournalTime(const std::string& time) {
  if (time.size() != 20 || time[10] != 'T' || time.back() != 'Z') return false;
  return time[4] == '-' && time[7] == '-' && time[13] == ':' && time[16] == ':';
}

class JournalRun : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }
  // The journal's lines under its header, which must be its first line;
  // each change's close, which must follow its lines with their count, left
  // out.
  std::vector<Line> JournalLines(const std::filesystem::path& path) const {
    std::vector<Line> lines = LinesOf(ReadText(path));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return lines;
    EXPECT_EQ(lines.front(), LinesOf(std::string(Header)).front());
    lines.erase(lines.begin());
    std::vector<Line> kept;
    std::size_t count = 0;
    for (const Line& line : lines) {
      if (line.size() == 11 && line[7] == "landed") {
        EXPECT_EQ(line[8], std::to_string(count)) << ReadText(path);
        EXPECT_TRUE(!kept.empty() && kept.back()[0] == line[0]) << ReadText(path);
        count = 0;
        continue;
      }
      ++count;
      kept.push_back(line);
    }
    return kept;
  }
  std::vector<Line> JournalLines() const { return JournalLines(Journal()); }
};

// Three edits of one player in one session: three changes, in the order
// made, each with its field's listed values, the user and "edit"; a pass
// that only moves on adds nothing. --history shows the journal as it is.
TEST_F(JournalRun, EditorSessionOfThreeEditsIsThreeChanges) {
  WriteFile(SampleFile(3));
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(Command("777", 0));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(session.Send("7\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Turns Left: ", 19));
  ASSERT_TRUE(Command("4", 1));
  ASSERT_TRUE(session.Send("8\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Date Last Played(MM/DD/19YY): ", 19));
  ASSERT_TRUE(Command("01/02/1994", 1));
  ASSERT_TRUE(Command("[", 0));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  const std::vector<Line> lines = JournalLines();
  ASSERT_EQ(lines.size(), 3u) << ReadText(Journal());
  const std::vector<Line> expected = {
      {"1", "edit", "0", "Ada", "gold", "1000", "777"},
      {"2", "edit", "1", "Bram", "turns_left", "9", "4"},
      {"3", "edit", "1", "Bram", "date_last_played", SampleMiner(1).LastPlayed, "01/02/1994"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(Said(lines[i]), expected[i]);
    EXPECT_EQ(lines[i][2], LoginName());
    EXPECT_TRUE(IsJournalTime(lines[i][1])) << lines[i][1];
    EXPECT_EQ(lines[i][6], i == 0 ? "Stone" : "Flint");
  }
  const testsupport::DetachedRun history = Run({"--history"});
  EXPECT_TRUE(history.Status.IsCode(0)) << history.StandardErrorText;
  EXPECT_EQ(history.StandardOutputText, Shown(ReadText(Journal())));
  EXPECT_EQ(history.StandardErrorText, "");
}

// A session that changes no byte makes no journal; neither does a journal
// that cannot be made stop an edit: the last row says so, once.
TEST_F(JournalRun, EditorWithoutAJournalItCanMakeSaysSoOnceAndEdits) {
  WriteFile(SampleFile(2));
  testsupport::PtySession& session = StartWith({"--journal=nowhere/PLAYER.DAT.journal"});
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Command("]", 1));
  ASSERT_TRUE(Command("[", 0));
  EXPECT_FALSE(session.ScreenText().find("No journal") != std::string::npos);
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(Command("5", 0));
  // The file only: the row has no room for its folders, nor for the
  // notice's last part, which is left out rather than cut.
  const std::string notice = "No journal: PLAYER.DAT.journal: No such file or directory";
  EXPECT_EQ(session.RowText(25), notice + std::string(80 - notice.size(), ' ')) << session.Dump();
  ASSERT_TRUE(session.Send("2\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Coins on Hand: ", 19));
  ASSERT_TRUE(Command("6", 0));
  EXPECT_FALSE(session.RowText(25).starts_with("No journal")) << "told twice";
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(WithField(SampleFile(2), 0, fields::Gold, LittleEndian(5, 4)), 0,
                                   fields::CoinsOnHand, LittleEndian(6, 4)));
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

// One --set --all is one change: every line of it carries the same number
// and time; a run that changes nothing and a dry run add nothing.
TEST_F(JournalRun, SetAllIsOneChangeAndNoOpOrDryRunIsNone) {
  WriteFile(SampleFile(4));
  ASSERT_TRUE(Run({"-n", "--all", "--set", "turns_left=10"}).Status.IsCode(0));
  EXPECT_FALSE(std::filesystem::exists(Journal())) << "a dry run made a journal";
  ASSERT_TRUE(Run({"--all", "--set", "turns_left=10"}).Status.IsCode(0));
  ASSERT_TRUE(Run({"--all", "--set", "turns_left=10"}).Status.IsCode(0));
  ASSERT_TRUE(Run({"-n", "-p", "2", "--set", "gold=1"}).Status.IsCode(0));
  const std::vector<Line> lines = JournalLines();
  // Player 0 uses no turns: its turns left are 10 already.
  ASSERT_EQ(lines.size(), 3u) << ReadText(Journal());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string player = std::to_string(i + 1);
    const std::string from = std::to_string(10 - static_cast<int>(i + 1));
    EXPECT_EQ(Said(lines[i]),
              (Line{"1", "set", player, SampleMiner(static_cast<int>(i + 1)).FirstName,
                    "turns_left", from, "10"}));
    EXPECT_EQ(lines[i][1], lines[0][1]);
  }
}

// --apply is "apply"; --history -p N keeps player N's lines, --since the
// later ones, --json the same as JSON Lines.
TEST_F(JournalRun, HistoryPicksAPlayerATimeOrJson) {
  WriteFile(SampleFile(3));
  std::ofstream(Directory() / "t.tsv") << "player\tgold\n1\t5\n2\t6\n";
  ASSERT_TRUE(Run({"--apply", "t.tsv"}).Status.IsCode(0));
  const testsupport::DetachedRun one = Run({"--history", "-p", "2"});
  ASSERT_TRUE(one.Status.IsCode(0)) << one.StandardErrorText;
  const std::vector<Line> lines = LinesOf(one.StandardOutputText);
  ASSERT_EQ(lines.size(), 2u) << one.StandardOutputText;
  EXPECT_EQ(Said(lines[1]), (Line{"1", "apply", "2", "Cora", "gold", "1002", "6"}));

  EXPECT_EQ(Run({"--history", "--since=2000-01-01"}).StandardOutputText,
            Shown(ReadText(Journal())));
  EXPECT_EQ(Run({"--history", "--since=9999-01-01T00:00"}).StandardOutputText,
            std::string(HistoryHeader) + "\n");

  const testsupport::DetachedRun json = Run({"--history", "--json", "-p", "1"});
  EXPECT_TRUE(json.Status.IsCode(0));
  EXPECT_NE(json.StandardOutputText.find("\"change\":1,"), std::string::npos);
  EXPECT_NE(json.StandardOutputText.find("\"how\":\"apply\",\"player\":1,\"first_name\":\"Bram\""),
            std::string::npos)
      << json.StandardOutputText;
  // A number field's values as numbers, as -n and -v give them.
  EXPECT_NE(
      json.StandardOutputText.find("\"field\":\"gold\",\"from\":1001,\"to\":5,\"landed\":true}\n"),
      std::string::npos)
      << json.StandardOutputText;
}

// A journal not made yet is the header alone; a torn last line is kept, the
// next change starts on a line of its own with the next number, and the
// history tells the torn line by its number.
TEST_F(JournalRun, TornLastLineIsKeptAndSteppedOver) {
  WriteFile(SampleFile(2));
  const testsupport::DetachedRun empty = Run({"--history"});
  EXPECT_TRUE(empty.Status.IsCode(0));
  EXPECT_EQ(empty.StandardOutputText, std::string(HistoryHeader) + "\n");
  EXPECT_FALSE(std::filesystem::exists(Journal()));

  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=1"}).Status.IsCode(0));
  std::ofstream(Journal(), std::ios::app) << "2\t2026-12-19T03:1";
  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=2"}).Status.IsCode(0));
  const std::string text = ReadText(Journal());
  EXPECT_NE(text.find("\n2\t2026-12-19T03:1\n3\t"), std::string::npos) << text;

  const testsupport::DetachedRun history = Run({"--history"});
  EXPECT_TRUE(history.Status.IsCode(0));
  EXPECT_EQ(history.StandardErrorText, "playeredit: PLAYER.DAT.journal:4: 2 columns, not 11\n");
  const std::vector<Line> lines = LinesOf(history.StandardOutputText);
  ASSERT_EQ(lines.size(), 3u) << history.StandardOutputText;
  EXPECT_EQ(Said(lines[1]), (Line{"1", "set", "0", "Ada", "gold", "1000", "1"}));
  EXPECT_EQ(Said(lines[2]), (Line{"3", "set", "1", "Bram", "gold", "1001", "2"}));
}

// --journal keeps it where it says, --history reads it there; --no-journal
// keeps none; a journal moved away (as logrotate moves it) starts anew.
TEST_F(JournalRun, ElsewhereNoneAndRotated) {
  WriteFile(SampleFile(2));
  ASSERT_TRUE(Run({"--journal=elsewhere.tsv", "-p", "0", "--set", "gold=1"}).Status.IsCode(0));
  ASSERT_TRUE(Run({"--no-journal", "-p", "0", "--set", "gold=2"}).Status.IsCode(0));
  EXPECT_FALSE(std::filesystem::exists(Journal()));
  ASSERT_EQ(JournalLines(Directory() / "elsewhere.tsv").size(), 1u);
  EXPECT_EQ(Run({"--history", "--journal=elsewhere.tsv"}).StandardOutputText,
            Shown(ReadText(Directory() / "elsewhere.tsv")));

  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=3"}).Status.IsCode(0));
  std::filesystem::rename(Journal(), Directory() / "PLAYER.DAT.journal.1");
  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=4"}).Status.IsCode(0));
  const std::vector<Line> old = JournalLines(Directory() / "PLAYER.DAT.journal.1");
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(Said(old[0]), (Line{"1", "set", "0", "Ada", "gold", "2", "3"}));
  const std::vector<Line> fresh = JournalLines();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(Said(fresh[0]), (Line{"1", "set", "1", "Bram", "gold", "1001", "4"}));
}

// A game folder the user may not make files in: the change is made, the
// notice is on standard error, the status is 0; the journal is not there.
TEST_F(JournalRun, FolderThatCannotBeWrittenStillTakesTheChange) {
  const std::filesystem::path game = Directory() / "game";
  std::filesystem::create_directory(game);
  playerfile::testing::WriteBytes(game / "PLAYER.DAT", SampleFile(1));
  ASSERT_EQ(::chmod((game / "PLAYER.DAT").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(game.c_str(), 0555), 0);
  const testsupport::DetachedRun run = RunWith(testsupport::AsUnprivilegedUser(
      CliLaunch({"-p", "0", "--set", "gold=9", "game/PLAYER.DAT"}), Directory()));
  ::chmod(game.c_str(), 0755);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.StandardErrorText;
  EXPECT_EQ(run.StandardErrorText,
            "playeredit: No journal: game/PLAYER.DAT.journal: Permission denied; changes cannot "
            "be undone\n");
  EXPECT_EQ(playerfile::testing::ReadBytes(game / "PLAYER.DAT"),
            WithField(SampleFile(1), 0, fields::Gold, LittleEndian(9, 4)));
  EXPECT_FALSE(std::filesystem::exists(game / "PLAYER.DAT.journal"));
}

// A journal made under a umask that keeps the group out still takes the
// player file's group and read and write bits, so the other operators of a
// shared game folder may add to it; one that already has lines is left as
// its owner made it.
TEST_F(JournalRun, MadeWithThePlayerFilesGroupAndBitsWhateverTheUmask) {
  WriteFile(SampleFile(1));
  ASSERT_EQ(::chmod(File().c_str(), 0660), 0);
  // Root may give any group; anyone else keeps their own.
  const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
  ASSERT_EQ(::chown(File().c_str(), static_cast<uid_t>(-1), group), 0);
  const mode_t before = ::umask(077);
  const testsupport::DetachedRun made = Run({"-p", "0", "--set", "gold=9", File().string()});
  const testsupport::DetachedRun added = Run({"-p", "0", "--set", "gold=10", File().string()});
  ::umask(before);
  EXPECT_TRUE(made.Status.IsCode(0)) << made.StandardErrorText;
  EXPECT_TRUE(added.Status.IsCode(0)) << added.StandardErrorText;
  struct stat info {};
  ASSERT_EQ(::stat(Journal().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(JournalLines().size(), 2u);

  // Narrowed by its owner once it has lines: kept so.
  ASSERT_EQ(::chmod(Journal().c_str(), 0600), 0);
  EXPECT_TRUE(Run({"-p", "0", "--set", "gold=11", File().string()}).Status.IsCode(0));
  ASSERT_EQ(::stat(Journal().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A journal another program keeps locked is part of the change's one wait:
// the batch's 10 seconds all told, then nothing written (75), the journal
// named; the journal and the file are as they were.
TEST_F(JournalRun, JournalKeptLockedEndsTheWaitAtTheBatchDeadline) {
  WriteFile(SampleFile(1));
  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=9", File().string()}).Status.IsCode(0));
  const std::string journal = ReadText(Journal());
  const auto file = playerfile::testing::ReadBytes(File());
  playerfile::testing::HeldLock other(Journal());
  ASSERT_TRUE(other.Held());
  const testsupport::DetachedRun run =
      RunWith(CliLaunch({"-p", "0", "--set", "gold=10", File().string()}), 30s);
  EXPECT_TRUE(run.Status.IsCode(75)) << run.StandardErrorText;
  EXPECT_EQ(run.StandardErrorText, "playeredit: " + File().string() +
                                       ".journal: the journal stayed locked by another program "
                                       "for 10 seconds; nothing was written\n");
  EXPECT_EQ(playerfile::testing::ReadBytes(File()), file);
  EXPECT_EQ(ReadText(Journal()), journal);
}

// Batches run at once, each a change of its own: every change number once,
// one to the last, in the journal's order, each with its own value.
TEST_F(JournalRun, BatchesAtOnceTakeUniqueNumbersInOrder) {
  WriteFile(SampleFile(2));
  constexpr int Runs = 12;
  const testsupport::DetachedRun both = Shell(
      "i=1; while [ $i -le " + std::to_string(Runs) +
      " ]; do \"$0\" -p 0 --set gold=$i & \"$0\" -p 1 --set gold=$((i + 100)) & i=$((i + 1)); "
      "done; wait");
  ASSERT_TRUE(both.Status.IsCode(0)) << both.StandardErrorText;
  const std::vector<Line> lines = JournalLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * Runs)) << ReadText(Journal());
  std::vector<int> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 11u);
    EXPECT_EQ(lines[i][0], std::to_string(i + 1)) << ReadText(Journal());
    seen.push_back(std::stoi(lines[i][9]));
  }
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < Runs; ++i) {
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(seen[static_cast<std::size_t>(Runs + i)], i + 101);
  }
}

// What --history says of a journal it cannot read, of a FILE that is not
// there, and of a line forged with bytes that are no UTF-8: nothing on
// standard output before a failure, the missing FILE said (2), and the
// forged bytes as the listing shows a record's, so a pipe gets valid UTF-8.
TEST_F(JournalRun, HistoryFailsBeforeItWritesAndWritesOnlyUtf8) {
  WriteFile(SampleFile(2));
  std::filesystem::create_directory(Journal());
  const testsupport::DetachedRun folder = Run({"--history"});
  EXPECT_FALSE(folder.Status.IsCode(0));
  EXPECT_EQ(folder.StandardOutputText, "");
  EXPECT_NE(folder.StandardErrorText.find("PLAYER.DAT.journal"), std::string::npos)
      << folder.StandardErrorText;
  std::filesystem::remove(Journal());

  for (const char* form : {"--history", "--undo"}) {
    const testsupport::DetachedRun missing = Run({form, "nothere.dat"});
    EXPECT_TRUE(missing.Status.IsCode(2)) << form << missing.Status;
    EXPECT_EQ(missing.StandardErrorText, "playeredit: nothere.dat: No such file or directory\n")
        << form;
    EXPECT_EQ(missing.StandardOutputText, "");
  }

  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=1"}).Status.IsCode(0));
  // Forged with its check right: a raw 0x9B (the code page's cent sign, a
  // C1 byte to a terminal of Latin-1) and a lone continuation byte.
  std::string forged;
  playerfile::AppendChecked(forged,
                            "2\t2026-12-19T03:12:45Z\tmallory\tset\t1\tB\x9Bram\tFl\x80int"
                            "\tgold\t1\t2");
  playerfile::AppendChecked(forged, "2\t2026-12-19T03:12:45Z\tmallory\tset\t\t\t\tlanded\t1\t");
  std::ofstream(Journal(), std::ios::app | std::ios::binary) << forged;
  const testsupport::DetachedRun history = Run({"--history", "-p", "1"});
  EXPECT_TRUE(history.Status.IsCode(0)) << history.StandardErrorText;
  EXPECT_NE(history.StandardOutputText.find("\tB\xC2\xA2ram\tFl\xC3\x87int\t"), std::string::npos)
      << history.StandardOutputText;
  for (const char c : history.StandardOutputText) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte != 0x9B && byte != 0x80) << history.StandardOutputText;
  }
}

// The editor tells each kind of journal failure on its last row the first
// time it comes, once a run: a second name planted at the journal's (not
// taken), the same again (not told again), a journal whose last 64 KiB hold
// no line (a new kind, told with how to mend it, cut to the row), then a
// journal made afresh (nothing to tell). Every edit is made all the same.
TEST_F(JournalRun, EditorTellsEachKindOfJournalFailureOnceARun) {
  WriteFile(SampleFile(1));
  const std::filesystem::path other = Directory() / "other";
  std::ofstream(other) << "kept\n";
  std::filesystem::create_hard_link(other, Journal());
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  const int last = session.Rows();
  const auto edit = [&](int gold) {
    ASSERT_TRUE(session.Send("1\r"));
    ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
    ASSERT_TRUE(Command(std::to_string(gold), 0));
  };
  const std::string denied =
      "No journal: PLAYER.DAT.journal: Permission denied; changes cannot be undone";
  ASSERT_NO_FATAL_FAILURE(edit(11));
  EXPECT_TRUE(session.WaitForText(denied, last)) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(edit(12));
  EXPECT_FALSE(session.ScreenContains("No journal")) << session.Dump();

  std::filesystem::remove(Journal());
  std::ofstream(Journal()) << std::string(playerfile::JournalHeader) + std::string(70000, 'x');
  ASSERT_NO_FATAL_FAILURE(edit(13));
  EXPECT_TRUE(session.WaitForText(
      "No journal: PLAYER.DAT.journal: no whole line in its last 64 KiB; rotate it", last))
      << session.Dump();
  EXPECT_EQ(session.RowText(last).find("; ch"), std::string::npos) << session.RowText(last);

  std::filesystem::remove(Journal());
  ASSERT_NO_FATAL_FAILURE(edit(14));
  EXPECT_FALSE(session.ScreenContains("No journal")) << session.Dump();
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(SampleFile(1), 0, fields::Gold, LittleEndian(14, 4)));
  EXPECT_EQ(ReadText(other), "kept\n");
  const std::vector<Line> lines = JournalLines();
  ASSERT_EQ(lines.size(), 1u) << ReadText(Journal());
  EXPECT_EQ(Said(lines[0]), (Line{"1", "edit", "0", "Ada", "gold", "13", "14"}));
}

}  // namespace
}  // namespace cli::testing
