// The README as a newcomer meets it: short enough to read at once, every
// link leading somewhere, every command block run by a named test as it is
// written, every option --help gives listed; and the two set-up commands'
// first, with the install and the uninstall after it, run on a fresh clone
// of the checkout, the sample's editor driven through a pseudo-terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "cli/pty/readme_blocks.h"
#include "support/gluster_volume.h"

namespace cli::testing {

using namespace editor::testing;
namespace fs = std::filesystem;
namespace {

const fs::path Source = fs::path(PLAYEREDIT_README).parent_path();

// The anchor a heading gets: lower case, spaces as hyphens, punctuation
// dropped (letters beyond ASCII kept).
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The text outside fenced blocks and code spans, where a link is a link.
std::string ProseOf(const std::string& text) {
  std::string prose;
  bool fenced = false;
  for (const std::string& line : TextLines(text)) {
    if (line.starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) prose += std::regex_replace(line, std::regex("`[^`]*`"), "") + "\n";
  }
  return prose;
}

std::set<std::string> Anchors(const fs::path& markdown) {
  std::set<std::string> anchors;
  for (const std::string& line : TextLines(ProseOf(FileText(markdown)))) {
    std::smatch heading;
    if (std::regex_match(line, heading, std::regex("#+ +(.*)"))) {
      anchors.insert(Anchor(heading[1]));
    }
  }
  return anchors;
}

// Every link of the README and of doc/*.md leads to a file of the checkout,
// and every #anchor to a heading of its file.
TEST(Readme, EveryLinkResolves) {
  std::vector<fs::path> documents = {Source / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(Source / "doc")) {
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  }
  int links = 0;
  for (const fs::path& document : documents) {
    const std::string prose = ProseOf(FileText(document));
    const std::regex link(R"(\]\(([^)\s]+)\))");
    for (auto at = std::sregex_iterator(prose.begin(), prose.end(), link);
         at != std::sregex_iterator(); ++at) {
      const std::string target = (*at)[1];
      if (target.starts_with("http://") || target.starts_with("https://")) continue;
      ++links;
      const std::size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path path =
          file.empty() ? document : (document.parent_path() / file).lexically_normal();
      EXPECT_TRUE(fs::exists(path)) << document.filename() << ": " << target;
      if (hash == std::string::npos || !fs::exists(path)) continue;
      EXPECT_EQ(path.extension(), ".md") << document.filename() << ": an anchor in " << target;
      EXPECT_EQ(Anchors(path).count(target.substr(hash + 1)), 1u)
          << document.filename() << ": no heading for " << target;
    }
  }
  EXPECT_GT(links, 5) << "the links were not found at all";
}

// The setting the README gives for several machines is, command for
// command, the one the two-machine tests and the soak run on (and the
// benchmark measures against the defaults): what is promised is what is
// tried.
TEST(Readme, BetweenMachinesIsTheSettingTheTwoMachineTestsRunOn) {
  const testsupport::GlusterSetting tested = testsupport::DocumentedGlusterSetting();
  std::vector<std::string> commands;
  for (const testsupport::VolumeOption& option : tested.Volume) {
    commands.push_back("gluster volume set VOLUME " + option.Name + " " + option.Value);
  }
  commands.push_back("mount -t glusterfs -o " + tested.Mount + " SERVER:/VOLUME /srv/game");
  EXPECT_EQ(ReadmeBlockAfter("**Between machines**"), commands);
}

// A guide read in ten minutes.
TEST(Readme, IsAtMost350Lines) { EXPECT_LE(TextLines(FileText(PLAYEREDIT_README)).size(), 350u); }

// Each command block of the README, by its first line, and who runs it as
// written: a test of this program, or CI's own script (which must hold the
// command).
const std::map<std::string, std::string>& BlockRunners() {
  static const std::map<std::string, std::string> runners = {
      {"bash scripts/run-sample.sh", "ReadmeFreshClone.SampleThenInstallThenUninstallAsWritten"},
      {"bash scripts/test-all.sh", ".ci/run"},
      {"cmake --install build-run", "ReadmeFreshClone.SampleThenInstallThenUninstallAsWritten"},
      {"bash scripts/uninstall.sh", "ReadmeFreshClone.SampleThenInstallThenUninstallAsWritten"},
      {"playeredit -l > backup.tsv", "ReadmeCommands.BackupListingPutsEveryValueBack"},
      {"#!/bin/sh", "NightlyScriptTest.EndsZeroWhenItsFirstTryDoesIt"},
      {"playeredit --history                          # every change, oldest first, with its "
       "header",
       "JournalReadme.ReadingExamplesPrintWhatTheJournalHolds"},
      {"playeredit --undo -n        # what the latest change not undone would put back",
       "ReadmeCommands.UndoLinesPutTheLatestChangeBack"},
      {"gluster volume set VOLUME performance.quick-read off",
       "Readme.BetweenMachinesIsTheSettingTheTwoMachineTestsRunOn"},
  };
  return runners;
}

bool IsTestOfThisProgram(const std::string& name) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      if (std::string(suite.name()) + "." + suite.GetTestInfo(t)->name() == name) return true;
    }
  }
  return false;
}

// Every block is fenced and says what it is: `text` shows a screen or an
// output; any other is a command block, which the table pairs with the test
// that runs it, and the table holds no block the README has lost.
TEST(Readme, EveryCommandBlockIsRunByANamedTest) {
  const std::string readme = FileText(PLAYEREDIT_README);
  std::set<std::string> seen;
  for (const FencedBlock& block : FencedBlocks(readme)) {
    EXPECT_FALSE(block.Info.empty()) << "README:" << block.FirstLine << ": a block of no kind";
    if (block.Info == "text" || block.Lines.empty()) continue;
    const auto runner = BlockRunners().find(block.Lines[0]);
    if (runner == BlockRunners().end()) {
      ADD_FAILURE() << "README:" << block.FirstLine << ": no test runs " << block.Lines[0];
      continue;
    }
    seen.insert(runner->first);
    if (runner->second == ".ci/run") {
      EXPECT_NE(FileText(Source / ".ci/run").find("\n" + block.Lines[0] + "\n"), std::string::npos)
          << "CI does not run " << block.Lines[0];
    } else {
      EXPECT_TRUE(IsTestOfThisProgram(runner->second))
          << runner->second << " (for " << block.Lines[0] << ") is no test";
    }
  }
  for (const auto& [first, runner] : BlockRunners()) {
    EXPECT_EQ(seen.count(first), 1u) << "the README has no block " << first;
  }
  // An indented code block would be a block of no kind.
  const std::vector<std::string> lines = TextLines(ProseOf(readme));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].starts_with("    ") && lines[i - 1].empty())
        << "an indented block: " << lines[i];
  }
}

// The options block lists every option the built editor's --help gives.
TEST(Readme, ListsEveryOptionHelpGives) {
  const testsupport::ScratchDir scratch;
  testsupport::LaunchOptions help;
  help.Program = PLAYEREDIT_PATH;
  help.Arguments = {"--help"};
  help.WorkingDirectory = scratch.Path.string();
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(help);
  ASSERT_TRUE(run.Status.IsCode(0)) << run.StandardErrorText;
  std::string listed;
  for (const FencedBlock& block : ReadmeBlocks()) {
    if (!block.Lines.empty() && block.Lines[0].starts_with("Usage: playeredit")) {
      for (const std::string& line : block.Lines) listed += line + "\n";
    }
  }
  ASSERT_FALSE(listed.empty()) << "the README has no options block";
  int options = 0;
  const std::regex option(R"(^ {2,6}(?:(-[A-Za-z]), )?(--[a-z][a-z-]*))");
  for (const std::string& line : TextLines(run.StandardOutputText)) {
    std::smatch row;
    if (!std::regex_search(line, row, option)) continue;
    ++options;
    EXPECT_TRUE(std::regex_search(
        listed, std::regex("\n {2,6}" + std::string(row[0]).substr(line.find('-')) + "[ =\\[]")))
        << "the README does not list " << row[0];
  }
  EXPECT_GT(options, 10) << run.StandardOutputText;
}

// The tour's commands, as typed in the game's folder with the editor on PATH.
class ReadmeCommands : public CliRun {};

// The backup, the file changed in several fields of every miner, then the
// backup applied: the file as it was, byte for byte.
TEST_F(ReadmeCommands, BackupListingPutsEveryValueBack) {
  const std::vector<std::string> block = ReadmeBlockStartingWith("playeredit -l > backup.tsv");
  ASSERT_EQ(block.size(), 2u);
  WriteFile(SampleFile(6));
  const Bytes before = FileBytes();
  const testsupport::DetachedRun backup = AsTyped(block[0]);
  ASSERT_TRUE(backup.Status.IsCode(0)) << backup.StandardErrorText;
  ASSERT_TRUE(Run({"--all", "--set", "gold=-5", "--set", "date_last_played=01/01/2000", "--set",
                   "mines=$7FFF"})
                  .Status.IsCode(0));
  ASSERT_NE(FileBytes(), before);
  const testsupport::DetachedRun restore = AsTyped(block[1]);
  EXPECT_TRUE(restore.Status.IsCode(0)) << restore.StandardErrorText;
  EXPECT_EQ(FileBytes(), before);
}

// Two changes: the dry run shows the latest one's values and writes
// nothing; the undo puts back that one alone.
TEST_F(ReadmeCommands, UndoLinesPutTheLatestChangeBack) {
  const std::vector<std::string> block = ReadmeBlockStartingWith(
      "playeredit --undo -n        # what the latest change not undone would put back");
  ASSERT_EQ(block.size(), 2u);
  WriteFile(SampleFile(6));
  const std::vector<std::vector<std::string>> listed = TabCells(Run({"-l"}).StandardOutputText);
  ASSERT_EQ(listed.size(), 7u);
  const std::string gold = listed[4][3];
  ASSERT_NE(gold, "12");
  ASSERT_TRUE(Run({"-p", "1", "--set", "carts=9"}).Status.IsCode(0));
  const Bytes between = FileBytes();
  ASSERT_TRUE(Run({"-p", "3", "--set", "gold=12"}).Status.IsCode(0));
  const Bytes changed = FileBytes();

  const testsupport::DetachedRun dry = AsTyped(block[0]);
  EXPECT_TRUE(dry.Status.IsCode(0)) << dry.StandardErrorText;
  EXPECT_EQ(dry.StandardOutputText, "player\tfield\tfrom\tto\n3\tgold\t12\t" + gold + "\n");
  EXPECT_EQ(FileBytes(), changed);

  const testsupport::DetachedRun undo = AsTyped(block[1]);
  EXPECT_TRUE(undo.Status.IsCode(0)) << undo.StandardErrorText;
  EXPECT_EQ(FileBytes(), between);
}

// The first set-up command on a fresh clone: it builds the editor and opens
// it on the sample, the screen the README shows; left and started again
// after an edit, the sample has no journal of that edit. Then the install
// and the uninstall blocks as written, into a scratch DESTDIR.
class ReadmeFreshClone : public CliRun {};

TEST_F(ReadmeFreshClone, SampleThenInstallThenUninstallAsWritten) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the clone builds the same editor whichever suite runs this; the default "
                  "suite does";
#endif
  if (!fs::exists(Source / ".git") || ::access("/usr/bin/git", X_OK) != 0) {
    GTEST_SKIP() << "the source is no git checkout, or git is missing: nothing to clone";
  }
  const fs::path clone = Directory() / "clone";
  // The checkout may be another user's (the suite run by an ordinary user
  // on root's checkout): it is this test's own source, so it is trusted, in
  // a configuration of the clone's alone.
  const fs::path trust = Directory() / "gitconfig";
  std::ofstream(trust) << "[safe]\n\tdirectory = *\n";
  const testsupport::DetachedRun cloned =
      RunWith(CliLaunch({"clone", "--quiet", Source.string(), clone.string()}, "/usr/bin/git",
                        {{"GIT_CONFIG_GLOBAL", trust.string()}}),
              testsupport::Milliseconds(120000));
  ASSERT_TRUE(cloned.Status.IsCode(0)) << cloned.StandardErrorText;

  const std::vector<std::string> sample = ReadmeBlockStartingWith("bash scripts/run-sample.sh");
  ASSERT_EQ(sample.size(), 1u);
  std::vector<std::string> screen;
  for (const FencedBlock& block : ReadmeBlocks()) {
    if (block.Info == "text" && !block.Lines.empty() && block.Lines[0].ends_with("Player 0")) {
      screen = block.Lines;
      break;
    }
  }
  ASSERT_FALSE(screen.empty()) << "the README shows no player screen";
  const fs::path journal = clone / "build-run/sample/PLAYER.DAT.journal";

  for (const char* run : {"first", "again"}) {
    SCOPED_TRACE(run);
    testsupport::LaunchOptions options;
    options.Program = "/bin/sh";
    options.Arguments = {"-c", sample[0]};
    options.WorkingDirectory = clone.string();
    testsupport::PtySession session(options);
    // A build from nothing, on a machine busy with the rest of the suite.
    ASSERT_TRUE(session.WaitForText("Enter # you want to edit: ", 0,
                                    testsupport::Milliseconds(20 * 60 * 1000)))
        << session.Dump();
    EXPECT_FALSE(fs::exists(journal)) << "the sample starts with a journal";
    int top = 1;
    while (top < session.Rows() && session.RowText(top).find("Player 0") == std::string::npos) {
      ++top;
    }
    for (std::size_t i = 0; i < screen.size(); ++i) {
      std::string shown = session.RowText(top + static_cast<int>(i));
      std::string want = screen[i];
      if (want.ends_with(": _")) want.pop_back();  // the cursor
      shown.erase(shown.find_last_not_of(' ') + 1);
      want.erase(want.find_last_not_of(' ') + 1);
      EXPECT_EQ(shown, want) << "row " << top + static_cast<int>(i);
    }
    ASSERT_TRUE(session.Send("1\r"));
    ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: "));
    ASSERT_TRUE(session.Send("77\r"));
    ASSERT_TRUE(session.WaitForText("Gold: 77"));
    ASSERT_TRUE(session.Send("0\r"));
    ASSERT_TRUE(session.WaitExit());
    EXPECT_TRUE(session.Status() && session.Status()->IsCode(0)) << session.Dump();
    EXPECT_TRUE(fs::exists(journal)) << "the edit made no journal";
  }

  const fs::path root = Directory() / "root";
  const std::vector<std::pair<std::string, std::string>> destdir = {{"DESTDIR", root.string()}};
  const std::vector<std::string> install = ReadmeBlockStartingWith("cmake --install build-run");
  ASSERT_EQ(install.size(), 1u);
  testsupport::LaunchOptions installing = CliLaunch({"-c", install[0]}, "/bin/sh", destdir);
  installing.WorkingDirectory = clone.string();
  const testsupport::DetachedRun installed = RunWith(installing, testsupport::Milliseconds(120000));
  ASSERT_TRUE(installed.Status.IsCode(0))
      << installed.StandardOutputText << installed.StandardErrorText;
  const std::vector<std::string> files = {
      "usr/local/bin/playeredit", "usr/local/share/man/man1/playeredit.1.gz",
      "usr/local/share/doc/playeredit/copyright", "usr/local/share/doc/playeredit/changelog.gz",
      "usr/local/share/bash-completion/completions/playeredit"};
  for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  const testsupport::DetachedRun version =
      RunWith(CliLaunch({"--version"}, (root / files[0]).string()));
  EXPECT_TRUE(version.Status.IsCode(0)) << version.StandardErrorText;

  const std::vector<std::string> uninstall = ReadmeBlockStartingWith("bash scripts/uninstall.sh");
  ASSERT_EQ(uninstall.size(), 1u);
  testsupport::LaunchOptions removing = CliLaunch({"-c", uninstall[0]}, "/bin/sh", destdir);
  removing.WorkingDirectory = clone.string();
  const testsupport::DetachedRun removed = RunWith(removing);
  EXPECT_TRUE(removed.Status.IsCode(0)) << removed.StandardErrorText;
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) left.push_back(entry.path().lexically_relative(root).string());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "files the uninstall left";
  EXPECT_FALSE(fs::exists(root / "usr/local/share/doc/playeredit"));
  EXPECT_TRUE(fs::is_directory(root / "usr/local/share/man/man1"))
      << "a folder that is not playeredit's own went too";
}

}  // namespace
}  // namespace cli::testing
