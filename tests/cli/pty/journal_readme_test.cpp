// The README's ways of reading the journal, its logrotate stanza and its
// undo of a rotated change, taken from the README as they stand and run on a
// journal the real binary made: each reading gives what the journal's lines
// say it must, the rotation leaves a new journal with the old one's mode and
// owner, which the next change writes under its header, and a change of a
// rotated journal, compressed or not, is undone as written.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "cli/pty/readme_blocks.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using Line = std::vector<std::string>;

// What a reading must print, from the journal's lines (its header first).
using Expected = std::function<std::string(const std::vector<Line>& journal)>;

std::string Joined(const Line& cells, const char* between) {
  std::string text;
  for (const std::string& cell : cells) text += (text.empty() ? "" : between) + cell;
  return text;
}

// The journal's lines that `keep` keeps, under its header.
Expected LinesWhere(std::function<bool(const Line&)> keep) {
  return [keep](const std::vector<Line>& journal) {
    std::string text = Joined(journal[0], "\t") + "\n";
    for (std::size_t i = 1; i < journal.size(); ++i) {
      if (keep(journal[i])) text += Joined(journal[i], "\t") + "\n";
    }
    return text;
  };
}

// Every README line of the reading examples, as written, with what it
// prints; a line the table does not hold fails, so the two move together.
const std::map<std::string, Expected>& Readings() {
  static const std::map<std::string, Expected> readings = {
      {"playeredit --history                          # every change, oldest first, with its "
       "header",
       LinesWhere([](const Line&) { return true; })},
      {"playeredit --history -p 12                    # who changed player 12, and when",
       LinesWhere([](const Line& line) { return line[4] == "12"; })},
      {"playeredit --history --since=2026-12-19T03:00 # from then on (UTC; a date alone is "
       "midnight)",
       LinesWhere([](const Line& line) { return line[1] >= "2026-12-19T03:00:00Z"; })},
      {"playeredit --history --json | jq 'select(.field == \"gold\")'",
       [](const std::vector<Line>& journal) {
         // jq prints each object over several lines: only the gold lines'.
         std::string text;
         for (std::size_t i = 1; i < journal.size(); ++i) {
           if (journal[i][7] == "gold") text += "  \"field\": \"gold\",\n";
         }
         return text;
       }},
      {"cut -f1-4 PLAYER.DAT.journal | uniq           # one line a change: number, time, user, "
       "how",
       [](const std::vector<Line>& journal) {
         std::string text;
         std::string last;
         for (const Line& line : journal) {
           const std::string change = Joined({line[0], line[1], line[2], line[3]}, "\t");
           if (change != last) text += change + "\n";
           last = change;
         }
         return text;
       }},
      {"cut -f3 PLAYER.DAT.journal | tail -n +2 | sort | uniq -c   # changed values by user",
       [](const std::vector<Line>& journal) {
         std::map<std::string, int> byUser;
         for (std::size_t i = 1; i < journal.size(); ++i) ++byUser[journal[i][2]];
         std::string text;
         for (const auto& [user, count] : byUser) {
           char counted[32];
           std::snprintf(counted, sizeof counted, "%7d ", count);
           text += counted + user + "\n";
         }
         return text;
       }},
      {"awk -F'\\t' '$8 == \"gold\" && $10 > 1000000' PLAYER.DAT.journal",
       [](const std::vector<Line>& journal) {
         std::string text;
         for (std::size_t i = 1; i < journal.size(); ++i) {
           if (journal[i][7] == "gold" && std::stoll(journal[i][9]) > 1000000) {
             text += Joined(journal[i], "\t") + "\n";
           }
         }
         return text;
       }},
      {"awk -F'\\t' '$5 == 12 { print $1, $2, $3, $8, $9, \"->\", $10 }' PLAYER.DAT.journal",
       [](const std::vector<Line>& journal) {
         std::string text;
         for (std::size_t i = 1; i < journal.size(); ++i) {
           const Line& l = journal[i];
           if (l[4] == "12") text += Joined({l[0], l[1], l[2], l[7], l[8], "->", l[9]}, " ") + "\n";
         }
         return text;
       }},
  };
  return readings;
}

class JournalReadme : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }

  // Changes of several kinds, users and values: a reset of every miner's
  // turns, gold past a million for player 12 twice, a little for player 3.
  void MakeJournal() {
    WriteFile(SampleFile(14));
    std::ofstream(Directory() / "t.tsv") << "player\tgold\tcarts\n12\t3000000\t7\n3\t5\t8\n";
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"--all", "--set", "turns_left=10"},
          {"-p", "12", "--set", "gold=2000000"},
          {"--apply", "t.tsv"}}) {
      const testsupport::DetachedRun run = Run(change);
      ASSERT_TRUE(run.Status.IsCode(0)) << run.StandardErrorText;
    }
  }
};

// Each reading example prints what the journal's lines say it must.
TEST_F(JournalReadme, ReadingExamplesPrintWhatTheJournalHolds) {
  ASSERT_NO_FATAL_FAILURE(MakeJournal());
  const std::vector<Line> journal = TabCells(FileText(Journal()));
  ASSERT_GT(journal.size(), 14u);
  const std::vector<std::string> examples = ReadmeBlockAfter("**History and undo.**");
  ASSERT_FALSE(examples.empty()) << "the README has no reading examples";
  const bool jq = ::access("/usr/bin/jq", X_OK) == 0;
  for (const std::string& example : examples) {
    const auto reading = Readings().find(example);
    if (reading == Readings().end()) {
      ADD_FAILURE() << "an example the test does not know: " << example;
      continue;
    }
    const testsupport::DetachedRun run = AsTyped(example);
    EXPECT_TRUE(run.Status.IsCode(0)) << example << "\n" << run.StandardErrorText;
    EXPECT_EQ(run.StandardErrorText, "") << example;
    std::string shown = run.StandardOutputText;
    if (example.find("| jq") != std::string::npos) {
      if (!jq) continue;
      std::string fields;
      std::istringstream in(shown);
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with("  \"field\": ")) fields += line + "\n";
      }
      shown = fields;
    }
    EXPECT_EQ(shown, reading->second(journal)) << example;
  }
}

class JournalRotation : public JournalReadme {
 protected:
  // The README's stanza for this folder, run as cron runs it. As root it is
  // run as written; an ordinary user cannot have logrotate work as root, so
  // there its `su` names the folder's own owner and group, as the README
  // tells an operator to.
  testsupport::DetachedRun RotateAsTheReadmeSays(std::string& stanza) {
    stanza.clear();
    for (std::string line : ReadmeBlockAfter("**Rotating the journal**")) {
      if (const std::size_t at = line.find("/srv/game"); at != std::string::npos) {
        line.replace(at, 9, Directory().string());
      }
      if (line.find(" su ") != std::string::npos && ::geteuid() != 0) {
        struct stat folder {};
        EXPECT_EQ(::stat(Directory().c_str(), &folder), 0);
        const passwd* owner = ::getpwuid(folder.st_uid);
        const group* group = ::getgrgid(folder.st_gid);
        EXPECT_TRUE(owner != nullptr && group != nullptr);
        if (owner != nullptr && group != nullptr) {
          line = std::string("    su ") + owner->pw_name + " " + group->gr_name;
        }
      }
      stanza += line + "\n";
    }
    EXPECT_NE(stanza.find(Directory().string()), std::string::npos) << stanza;
    std::ofstream(Directory() / "logrotate.conf") << stanza;
    return Run({"-s", (Directory() / "logrotate.state").string(), "-f", "logrotate.conf"},
               "/usr/sbin/logrotate");
  }

  void SetUp() override {
    if (::access("/usr/sbin/logrotate", X_OK) != 0) {
      GTEST_SKIP() << "logrotate is not installed (bash scripts/install-packages.sh test)";
    }
  }
};

// The stanza: the journal moved away (kept as it was, for the next undo),
// a new one made empty with the old one's mode, owner and group, and the
// next change in it under its header, numbered from 1.
TEST_F(JournalRotation, StanzaKeepsTheModeAndOwnerAndTheNextChangeStartsANewJournal) {
  WriteFile(SampleFile(3));
  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=1"}).Status.IsCode(0));
  // A mode no umask gives, so that keeping it shows.
  ASSERT_EQ(::chmod(Journal().c_str(), 0640), 0);
  struct stat old {};
  ASSERT_EQ(::stat(Journal().c_str(), &old), 0);

  std::string stanza;
  const testsupport::DetachedRun rotated = RotateAsTheReadmeSays(stanza);
  ASSERT_TRUE(rotated.Status.IsCode(0)) << rotated.StandardErrorText << "\n" << stanza;

  EXPECT_EQ(FileText(Directory() / "PLAYER.DAT.journal.1").substr(0, 7), "change\t")
      << "the journal just rotated is not kept as it was";
  EXPECT_FALSE(std::filesystem::exists(Directory() / "PLAYER.DAT.journal.1.gz"));
  struct stat made {};
  ASSERT_EQ(::stat(Journal().c_str(), &made), 0) << "logrotate made no new journal";
  EXPECT_EQ(made.st_size, 0);
  EXPECT_EQ(made.st_mode & 07777, old.st_mode & 07777);
  EXPECT_EQ(made.st_uid, old.st_uid);
  EXPECT_EQ(made.st_gid, old.st_gid);

  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=2"}).Status.IsCode(0));
  const std::vector<Line> lines = TabCells(FileText(Journal()));
  ASSERT_EQ(lines.size(), 2u) << FileText(Journal());
  EXPECT_EQ(lines[0][0], "change");
  ASSERT_EQ(lines[1].size(), 10u);
  EXPECT_EQ(lines[1][0], "1");
  EXPECT_EQ(lines[1][4], "1");
  EXPECT_EQ(lines[1][9], "2");
}

// Two rotations, three changes before each: the README's two lines undo
// change 3 of the journal rotated last (kept as it was) and change 3 of the
// one before it (compressed by then), and nothing else.
TEST_F(JournalRotation, ChangesOfRotatedJournalsAreUndoneAsTheReadmeSays) {
  WriteFile(SampleFile(3));
  const std::vector<Line> before = TabCells(Run({"-l"}).StandardOutputText);
  ASSERT_EQ(before.size(), 4u);
  std::string stanza;
  for (const char* field : {"gold", "carts"}) {
    for (const char* player : {"0", "1", "2"}) {
      const testsupport::DetachedRun set = Run({"-p", player, "--set", std::string(field) + "=7"});
      ASSERT_TRUE(set.Status.IsCode(0)) << set.StandardErrorText;
    }
    const testsupport::DetachedRun rotated = RotateAsTheReadmeSays(stanza);
    ASSERT_TRUE(rotated.Status.IsCode(0)) << rotated.StandardErrorText << "\n" << stanza;
  }
  ASSERT_TRUE(std::filesystem::exists(Directory() / "PLAYER.DAT.journal.2.gz")) << stanza;
  const std::vector<std::string> undos = ReadmeBlockAfter("**Rotating the journal**", 1);
  ASSERT_EQ(undos.size(), 2u) << "the README's undo of a rotated change";
  for (const std::string& undo : undos) {
    const testsupport::DetachedRun run = AsTyped(undo);
    EXPECT_TRUE(run.Status.IsCode(0)) << undo << "\n" << run.StandardErrorText;
  }

  // Player 2 as the sample made it; players 0 and 1 keep both changes.
  const std::vector<Line> listing = TabCells(Run({"-l"}).StandardOutputText);
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_EQ(listing[3], before[3]) << "player 2 is not put back";
  for (int player : {1, 2}) {
    EXPECT_EQ(listing[player][3], "7") << "gold of player " << player - 1;
    EXPECT_EQ(listing[player][7], "7") << "carts of player " << player - 1;
  }
}

}  // namespace
}  // namespace cli::testing
