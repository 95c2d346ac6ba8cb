// The journal's documented ways of reading it and its logrotate stanza,
// taken from doc/journal.md as they stand and run on a journal the real
// binary made: each reading gives what the journal's lines say it must;
// the rotation leaves a new journal with the old one's mode and owner,
// which the next change writes under its header, and the last month's
// uncompressed; an older, compressed one is undone from as the text says;
// and the example of its lines is a journal the reader reads.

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
#include "playerfile/journal_file.h"
#include "playerfile/journal_reader.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using Line = std::vector<std::string>;

// The lines of the journal's text's first fenced block after `heading`.
std::vector<std::string> DocBlock(const std::string& heading) {
  const std::string readme = FileText(PLAYEREDIT_JOURNAL_DOC);
  const std::size_t section = readme.find(heading);
  const std::size_t fence = readme.find("```", section);
  const std::size_t start = readme.find('\n', fence);
  const std::size_t end = readme.find("\n```", start);
  std::vector<std::string> lines;
  if (section == std::string::npos || end == std::string::npos) return lines;
  std::istringstream in(readme.substr(start + 1, end - start - 1));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a reading must print, from the journal's lines (its header first).
using Expected = std::function<std::string(const std::vector<Line>& journal)>;

std::string Joined(const Line& cells, const char* between) {
  std::string text;
  for (const std::string& cell : cells) text += (text.empty() ? "" : between) + cell;
  return text;
}

bool IsClose(const Line& line) { return line.size() == 11 && line[7] == "landed"; }

// What --history shows of the journal's lines that `keep` keeps: under its
// header, each with its check replaced by its landing, never a close.
Expected LinesWhere(std::function<bool(const Line&)> keep) {
  return [keep](const std::vector<Line>& journal) {
    Line header = journal[0];
    header.back() = "landed";
    std::string text = Joined(header, "\t") + "\n";
    for (std::size_t i = 1; i < journal.size(); ++i) {
      if (IsClose(journal[i]) || !keep(journal[i])) continue;
      Line shown = journal[i];
      shown.back() = "yes";
      text += Joined(shown, "\t") + "\n";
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
      {"awk -F'\\t' 'NR > 1 && $8 != \"landed\" { print $3 }' PLAYER.DAT.journal | sort | uniq "
       "-c   # changed values by user",
       [](const std::vector<Line>& journal) {
         std::map<std::string, int> byUser;
         for (std::size_t i = 1; i < journal.size(); ++i) {
           if (!IsClose(journal[i])) ++byUser[journal[i][2]];
         }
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
      {"awk -F'\\t' '$8 == \"landed\" { print $1, $9 }' PLAYER.DAT.journal   # each change that "
       "landed, and its lines",
       [](const std::vector<Line>& journal) {
         std::string text;
         for (const Line& line : journal) {
           if (IsClose(line)) text += line[0] + " " + line[8] + "\n";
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
  std::vector<std::string> examples = DocBlock("\n## Reading it\n");
  ASSERT_FALSE(examples.empty()) << "the journal's text has no reading examples";
  // And the README's tour of them, which must be of the same readings.
  const std::vector<std::string> toured = ReadmeBlockAfter("**History and undo.**");
  ASSERT_FALSE(toured.empty()) << "the README has no reading examples";
  examples.insert(examples.end(), toured.begin(), toured.end());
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

// The README's stanza, for this folder: the journal moved away and
// compressed, a new one made empty with the old one's mode, owner and
// group, and the next change in it under its header, numbered from 1.
TEST_F(JournalReadme, LogrotateStanzaKeepsTheModeAndOwnerAndTheNextChangeStartsANewJournal) {
  if (::access("/usr/sbin/logrotate", X_OK) != 0) {
    GTEST_SKIP() << "logrotate is not installed (bash scripts/install-packages.sh test)";
  }
  WriteFile(SampleFile(3));
  ASSERT_TRUE(Run({"-p", "0", "--set", "gold=1"}).Status.IsCode(0));
  // A mode no umask gives, so that keeping it shows.
  ASSERT_EQ(::chmod(Journal().c_str(), 0640), 0);
  struct stat old {};
  ASSERT_EQ(::stat(Journal().c_str(), &old), 0);

  std::string stanza;
  for (std::string line : DocBlock("\n## Rotating it\n")) {
    if (const std::size_t at = line.find("/srv/game"); at != std::string::npos) {
      line.replace(at, 9, Directory().string());
    }
    // The folder's own owner and group, as an operator names them.
    if (line.find(" su ") != std::string::npos) {
      struct stat folder {};
      ASSERT_EQ(::stat(Directory().c_str(), &folder), 0);
      const passwd* owner = ::getpwuid(folder.st_uid);
      const group* group = ::getgrgid(folder.st_gid);
      ASSERT_TRUE(owner != nullptr && group != nullptr);
      line = std::string("    su ") + owner->pw_name + " " + group->gr_name;
    }
    stanza += line + "\n";
  }
  ASSERT_NE(stanza.find(Directory().string()), std::string::npos) << stanza;
  std::ofstream(Directory() / "logrotate.conf") << stanza;
  const testsupport::DetachedRun rotated =
      Run({"-s", (Directory() / "logrotate.state").string(), "-f", "logrotate.conf"},
          "/usr/sbin/logrotate");
  ASSERT_TRUE(rotated.Status.IsCode(0)) << rotated.StandardErrorText << "\n" << stanza;

  // delaycompress: last month's journal as it was, to be undone from.
  EXPECT_TRUE(std::filesystem::exists(Directory() / "PLAYER.DAT.journal.1"));
  EXPECT_FALSE(std::filesystem::exists(Directory() / "PLAYER.DAT.journal.1.gz"));
  struct stat made {};
  ASSERT_EQ(::stat(Journal().c_str(), &made), 0) << "logrotate made no new journal";
  EXPECT_EQ(made.st_size, 0);
  EXPECT_EQ(made.st_mode & 07777, old.st_mode & 07777);
  EXPECT_EQ(made.st_uid, old.st_uid);
  EXPECT_EQ(made.st_gid, old.st_gid);

  ASSERT_TRUE(Run({"-p", "1", "--set", "gold=2"}).Status.IsCode(0));
  const std::vector<Line> lines = TabCells(FileText(Journal()));
  // Its header, the change's line and its close.
  ASSERT_EQ(lines.size(), 3u) << FileText(Journal());
  EXPECT_EQ(lines[0][0], "change");
  ASSERT_EQ(lines[1].size(), 11u);
  EXPECT_EQ(lines[1][0], "1");
  EXPECT_EQ(lines[1][4], "1");
  EXPECT_EQ(lines[1][9], "2");
  EXPECT_TRUE(IsClose(lines[2]));

  // The next month: the first journal is now compressed, and its change is
  // undone from a copy uncompressed, as the text says.
  const testsupport::DetachedRun again =
      Run({"-s", (Directory() / "logrotate.state").string(), "-f", "logrotate.conf"},
          "/usr/sbin/logrotate");
  ASSERT_TRUE(again.Status.IsCode(0)) << again.StandardErrorText;
  ASSERT_TRUE(std::filesystem::exists(Directory() / "PLAYER.DAT.journal.2.gz"));
  std::string commands;
  for (std::string line : DocBlock("uncompressed into a file beside it:")) {
    if (const std::size_t at = line.find("--undo 7"); at != std::string::npos) {
      line.replace(at, 8, "--undo 1");
    }
    commands += line + "\n";
  }
  ASSERT_NE(commands.find("zcat PLAYER.DAT.journal.2.gz"), std::string::npos) << commands;
  const testsupport::DetachedRun undone = AsTyped(commands);
  EXPECT_TRUE(undone.Status.IsCode(0)) << commands << undone.StandardErrorText;
  EXPECT_EQ(playerfile::testing::ReadBytes(File()),
            WithField(SampleFile(3), 1, fields::Gold, LittleEndian(2, 4)));
}

// The example of the journal's lines is one its reader reads: two changes,
// each closed as landed.
TEST_F(JournalReadme, ExampleLinesAreAJournalOfTwoLandedChanges) {
  std::string example;
  for (const std::string& line : DocBlock("written once the player file holds the change:")) {
    example += line + "\n";
  }
  ASSERT_TRUE(example.starts_with(std::string(playerfile::JournalHeader))) << example;
  std::vector<std::string> told;
  int lines = 0;
  playerfile::JournalReader reader(
      [&](const playerfile::JournalLine&) { ++lines; },
      [&](std::int64_t number, std::string_view why) {
        told.push_back(std::to_string(number) + ": " + std::string(why));
      },
      [&](std::int64_t change, bool landed) {
        told.push_back(std::to_string(change) + (landed ? " landed" : " did not land"));
      });
  reader.Feed(example);
  reader.Finish();
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(told, (std::vector<std::string>{"1 landed", "2 landed"}));
}

}  // namespace
}  // namespace cli::testing
