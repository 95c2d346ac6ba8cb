// The bash completion the package installs, driven in bash as bash drives
// it: the words of a command line (split where bash splits them, "=" a word
// of its own) handed to its function, with bash-completion's helpers loaded
// as they are when it runs; what it offers, and whether it asks bash to add
// no blank (behind a field's "=") or to treat the words as file names.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace package {
namespace {

namespace fs = std::filesystem;

constexpr const char* BashCompletion = "/usr/share/bash-completion/bash_completion";

// bash -c DRIVER bash COMPLETION LINE: the completion of LINE, the cursor at
// its end; prints the words offered, one a line, and each compopt asked for
// as "compopt ...".
constexpr const char* Driver = R"(
source /usr/share/bash-completion/bash_completion
source "$1"
compopt() { printf 'compopt'; printf ' %s' "$@"; printf '\n'; }
line=$2
COMP_LINE=$line
COMP_POINT=${#line}
COMP_WORDS=()
read -ra tokens <<<"$line"
[[ $line == *' ' ]] && tokens+=('')
for token in "${tokens[@]}"; do
  if [[ $token == *=* ]]; then
    while [[ $token == *=* ]]; do
      [[ -n ${token%%=*} ]] && COMP_WORDS+=("${token%%=*}")
      COMP_WORDS+=(=)
      token=${token#*=}
    done
    [[ -n $token ]] && COMP_WORDS+=("$token")
  else
    COMP_WORDS+=("$token")
  fi
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
complete -p playeredit >/dev/null || exit 3
_playeredit playeredit "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for word in "${COMPREPLY[@]}"; do printf '%s\n' "$word"; done
)";

struct CompletionCase {
  const char* Name;
  const char* Line;
  std::vector<std::string> Offered;  // in any order
  std::vector<std::string> Options;  // compopt arguments asked for
  friend void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.Name; }
};

const std::vector<std::string> Options = {
    "-p",        "--player",     "-f",      "--find",      "-l",      "--list",      "-s",
    "--set",     "-a",           "--all",   "--apply",     "-n",      "--dry-run",   "-v",
    "--verbose", "--wait",       "--check", "--history",   "--since", "--undo",      "--keep-newer",
    "--journal", "--no-journal", "--json",  "--ask-again", "-r",      "--read-only", "-q",
    "--quick",   "--force",      "-h",      "--help",      "-V",      "--version",   "--"};
const std::vector<std::string> Fields = {
    "first_name=", "last_name=", "gold=",  "coins_on_hand=", "coins_in_bank=",
    "laborers=",   "carts=",     "mines=", "turns_left=",    "date_last_played="};
// The folder the line is completed in.
const std::vector<std::string> Files = {"-odd.dat", "PLAYER.DAT", "backup", "table.tsv"};
const std::vector<std::string> NoSpace = {"-o nospace"};
const std::vector<std::string> FileNames = {"-o filenames"};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(BashCompletion)) {
      GTEST_SKIP() << "bash-completion is not installed (scripts/install-packages.sh test "
                      "installs it)";
    }
    for (const char* file : {"-odd.dat", "PLAYER.DAT", "table.tsv"}) {
      std::ofstream(folder_.Path / file).close();
    }
    fs::create_directory(folder_.Path / "backup");
  }

  testsupport::ScratchDir folder_;
};

TEST_P(CompletionTest, OffersWhatTheWordThereCanBe) {
  const CompletionCase& c = GetParam();
  testsupport::LaunchOptions bash;
  bash.Program = "/bin/bash";
  bash.Arguments = {"-c", Driver, "bash", std::string(SOURCE_DIR) + "/completions/playeredit",
                    c.Line};
  bash.WorkingDirectory = folder_.Path.string();
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(bash);
  ASSERT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardErrorText, "");

  std::vector<std::string> offered;
  std::vector<std::string> options;
  std::istringstream out(run.StandardOutputText);
  for (std::string line; std::getline(out, line);) {
    if (line.starts_with("compopt ")) {
      options.push_back(line.substr(8));
    } else {
      offered.push_back(line);
    }
  }
  std::vector<std::string> expected = c.Offered;
  std::sort(expected.begin(), expected.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, expected) << "completing \"" << c.Line << "\"";
  EXPECT_EQ(options, c.Options) << "completing \"" << c.Line << "\"";
}

std::vector<std::string> Plus(std::vector<std::string> words, const std::string& word) {
  words.push_back(word);
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CompletionTest,
    ::testing::Values(
        CompletionCase{"EveryOptionAfterADash", "playeredit -", Options, {}},
        CompletionCase{"LongOptionByItsStart", "playeredit --pl", {"--player"}, {}},
        CompletionCase{"OptionBehindTheFile", "playeredit PLAYER.DAT --l", {"--list"}, {}},
        CompletionCase{"ReadOnlyByItsStart", "playeredit --rea", {"--read-only"}, {}},
        CompletionCase{"NothingForAPlayerNumber", "playeredit -p ", {}, {}},
        CompletionCase{"NothingForAJoinedPlayerNumber", "playeredit --player=", {}, {}},
        CompletionCase{"NothingForATextToFind", "playeredit -f ", {}, {}},
        CompletionCase{"NothingForAJoinedTextToFind", "playeredit --find=", {}, {}},
        CompletionCase{"NothingForSecondsToWait", "playeredit --wait=", {}, {}},
        CompletionCase{"NothingForATime", "playeredit --history --since=", {}, {}},
        CompletionCase{"NothingForTheValueOfAnOptionWithout", "playeredit --list=", {}, {}},
        CompletionCase{"EveryFieldAfterSet", "playeredit --set ", Fields, NoSpace},
        CompletionCase{"FieldsByTheirStart",
                       "playeredit -s co",
                       {"coins_on_hand=", "coins_in_bank="},
                       NoSpace},
        CompletionCase{"FieldAfterSetJoined", "playeredit --set=tu", {"turns_left="}, NoSpace},
        CompletionCase{"NothingForAFieldsValue", "playeredit --set gold=", {}, {}},
        CompletionCase{"FilesForTheFile", "playeredit ", Files, FileNames},
        CompletionCase{"FilesByTheirStart", "playeredit -p 2 PL", {"PLAYER.DAT"}, FileNames},
        CompletionCase{"FilesAndStandardInputForApply", "playeredit --apply ", Plus(Files, "-"),
                       FileNames},
        CompletionCase{"FileForApplyJoined", "playeredit --apply=t", {"table.tsv"}, FileNames},
        CompletionCase{"OnlyFilesBehindDoubleDash", "playeredit -- -", {"-odd.dat"}, FileNames}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace package
