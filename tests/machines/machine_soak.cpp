#include "machines/machine_soak.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <utility>

#include "cli/pty/journal_check.h"
#include "editor/player_image.h"
#include "editor/pty/editor_session.h"
#include "support/pty_session.h"

namespace machines {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli::testing::Values;
using testsupport::PtySession;

constexpr const char* FileName = "PLAYER.DAT";

// A game's node on A, its count of turns to `counts` when it ends.
struct Node {
  pid_t Pid = -1;
  fs::path Counts;
};

Node StartNode(const SoakPlan& plan, const fs::path& file, int number) {
  Node node;
  node.Counts = plan.Scratch / ("node" + std::to_string(number) + ".count");
  const bool paced = number >= plan.Nodes / 2;
  const std::string pause = std::to_string(paced ? plan.PaceMilliseconds : 0);
  const std::string players = std::to_string(plan.Players);
  const std::string first = std::to_string(number * plan.Players / plan.Nodes);
  const pid_t parent = ::getpid();
  node.Pid = ::fork();
  if (node.Pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    const int out = ::open(node.Counts.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    ::execl(plan.GameNode.c_str(), "short_lock_writer", file.c_str(), players.c_str(),
            first.c_str(), pause.c_str(), "whole", nullptr);
    ::_exit(127);
  }
  return node;
}

// Ends the node after its turn in hand; its turns, or -1 when it failed.
std::int64_t StopNode(const Node& node) {
  if (node.Pid <= 0) return -1;
  ::kill(node.Pid, SIGTERM);
  int status = 0;
  ::waitpid(node.Pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream counts(node.Counts);
  std::int64_t turns = -1;
  counts >> turns;
  return turns;
}

testsupport::LaunchOptions On(const fs::path& folder, std::vector<std::string> arguments,
                              const fs::path& program) {
  testsupport::LaunchOptions options;
  options.Program = program.string();
  options.Arguments = std::move(arguments);
  options.WorkingDirectory = folder.string();
  return options;
}

Values Listed(const SoakPlan& plan, const fs::path& folder) {
  const testsupport::DetachedRun run =
      testsupport::RunWithoutTerminal(On(folder, {"-l"}, plan.Playeredit));
  return cli::testing::ListedValues(run.StandardOutputText);
}

// The gold of every player, summed, and taken out of the values: nothing
// of playeredit's changes it, and the nodes' turns are not journaled.
std::int64_t TakeGold(Values& values) {
  std::int64_t sum = 0;
  for (auto at = values.begin(); at != values.end();) {
    if (at->first.second == "gold") {
      sum += std::stoll(at->second);
      at = values.erase(at);
    } else {
      ++at;
    }
  }
  return sum;
}

// An editor editing one field of one player after another, each value its
// own, and what it typed once the next screen came.
struct EditorRun {
  std::unique_ptr<PtySession> Session;
  char Command = '2';
  std::string Prompt;
  int Base = 0;
  int Player = 0;
  int Next = 0;
  std::multiset<std::pair<std::string, std::string>> Typed;

  int Step = 1;  // up the players, then down again

  // One edit, then on to the next player; false when the editor did not
  // answer.
  bool Edit(int players) {
    const std::string value = std::to_string(Base + Next++);
    if (!Session->Send(std::string(1, Command) + "\r") || !Session->WaitForText(Prompt, 19, 20s) ||
        !Session->Send(value + "\r") ||
        !editor::testing::WaitForPlayerScreen(*Session, Player, 20s)) {
      return false;
    }
    Typed.insert({std::to_string(Player), value});
    if (Player + Step < 0 || Player + Step >= players) Step = -Step;
    Player += Step;
    return Session->Send(Step > 0 ? "]\r" : "[\r") &&
           editor::testing::WaitForPlayerScreen(*Session, Player, 20s);
  }
};

}  // namespace

SoakOutcome RunSoak(testsupport::GlusterVolume& volume, const SoakPlan& plan) {
  SoakOutcome outcome;
  volume.Clear();
  const editor::testing::Bytes first = editor::testing::SampleFile(plan.Players);
  {
    const fs::path path = volume.A() / FileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size()) &&
        ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!written) {
      outcome.Failure = "cannot put the player file on the volume";
      return outcome;
    }
  }
  Values before = Listed(plan, volume.A());
  const std::int64_t goldBefore = TakeGold(before);

  const std::string setAll = (plan.Scratch / "all.log").string();
  const std::string setOne = (plan.Scratch / "one.log").string();
  const std::string mines = (plan.Scratch / "mines.log").string();
  const std::string undone = (plan.Scratch / "undo.log").string();
  // What each undo that failed said (a stale read finds the change undone);
  // one that worked says on standard error which change it put back.
  const std::string undoFailures = (plan.Scratch / "undo.failures").string();
  // Player 5's mines set, then that change undone by its number, found in
  // the history: nobody else changes mines, so the undo meets no conflict.
  const std::string undoLoop =
      "(i=1\n"
      " while [ ! -e stop ]; do\n"
      "   echo run >> " +
      mines +
      "\n"
      "   \"$editor\" -v -p 5 --set mines=$((1000 + i)) >> " +
      mines +
      " || exit 1\n"
      "   n=$(\"$editor\" --history -p 5 | awk -F '\\t' '$8 == \"mines\" { n = $1 } END { print n "
      "}')\n"
      "   echo run >> " +
      undone +
      "\n"
      "   if ! \"$editor\" -v --undo \"$n\" >> " +
      undone + " 2> " + undoFailures + ".last; then cat " + undoFailures + ".last >> " +
      undoFailures +
      "; fi\n"
      "   i=$((i + 1)); sleep 0.1\n"
      " done)";
  const std::string loops =
      cli::testing::BatchLoops({cli::testing::BatchLoop(setAll, "--all --set", "coins_in_bank="),
                                cli::testing::BatchLoop(setOne, "-p 3 --set", "carts="), undoLoop});
  PtySession batches(On(volume.B(), {"-c", loops, plan.Playeredit.string()}, "/bin/sh"));

  const auto startEditor = [&](const fs::path& folder, char command, const char* prompt, int base) {
    EditorRun run;
    run.Session = std::make_unique<PtySession>(On(folder, {}, plan.Playeredit));
    run.Command = command;
    run.Prompt = prompt;
    run.Base = base;
    return run;
  };
  std::vector<EditorRun> editors;
  editors.push_back(startEditor(volume.B(), '2', "Enter New Amount of Coins on Hand: ", 50000));
  editors.push_back(startEditor(volume.A(), '4', "Enter New Amount of Laborers: ", 1000));
  for (EditorRun& run : editors) {
    if (!editor::testing::WaitForPlayerScreen(*run.Session, 0,
                                              editor::testing::FirstScreenTimeout)) {
      outcome.Failure = "an editor did not start: " + run.Session->Dump();
      return outcome;
    }
  }
  std::vector<Node> nodes;
  for (int i = 0; i < plan.Nodes; ++i) nodes.push_back(StartNode(plan, volume.A() / FileName, i));
  std::ofstream(volume.A() / "go").close();

  const auto end = std::chrono::steady_clock::now() + plan.Length;
  while (outcome.Failure.empty() && std::chrono::steady_clock::now() < end) {
    for (EditorRun& run : editors) {
      if (!run.Edit(plan.Players)) {
        outcome.Failure = "an editor stopped answering: " + run.Session->Dump();
        break;
      }
    }
  }
  std::ofstream(volume.A() / "stop").close();
  for (const Node& node : nodes) {
    const std::int64_t turns = StopNode(node);
    if (turns < 0 && outcome.Failure.empty()) outcome.Failure = "a game node failed";
    outcome.NodeTurns += std::max<std::int64_t>(turns, 0);
  }
  for (EditorRun& run : editors) {
    run.Session->Send("0\r");
    if (!run.Session->WaitExit(20s) || !run.Session->Status()->IsCode(0)) {
      if (outcome.Failure.empty())
        outcome.Failure = "an editor did not end: " + run.Session->Dump();
    }
  }
  if (!batches.WaitExit(60s) || !batches.Status()->IsCode(0)) {
    if (outcome.Failure.empty()) {
      outcome.Failure = "the batch loops failed: " + batches.StandardErrorText();
    }
  }

  Values after = Listed(plan, volume.B());
  outcome.GoldLost = goldBefore + outcome.NodeTurns - TakeGold(after);
  const cli::testing::JournalCount count = cli::testing::CheckJournal(
      cli::testing::FileText(volume.Brick() / (std::string(FileName) + ".journal")), before, after);
  outcome.JournalProblems = count.Problems;
  outcome.NumberBreaks = count.NumberBreaks;
  outcome.ChainBreaks = count.ChainBreaks;
  outcome.Changes = count.LastChange;
  for (const EditorRun& run : editors) {
    for (const auto& typed : run.Typed) {
      ++outcome.Edits;
      if (count.Edited.count(typed) == 0) ++outcome.EditsMissing;
    }
  }
  const cli::testing::BatchLog all = cli::testing::ReadBatchLog(setAll);
  const cli::testing::BatchLog one = cli::testing::ReadBatchLog(setOne);
  const cli::testing::BatchLog set = cli::testing::ReadBatchLog(mines);
  outcome.BatchChanges = all.Changes + one.Changes + set.Changes;
  outcome.BatchChangesMissing = std::max(0, outcome.BatchChanges - count.Changes("set"));
  outcome.Undos = cli::testing::ReadBatchLog(undone).Changes;
  outcome.UndosMissing = std::max(0, outcome.Undos - count.Changes("undo"));
  for (const cli::testing::Line& line :
       cli::testing::TabCells(cli::testing::FileText(undoFailures))) {
    if (!line.empty()) ++outcome.UndosFailed;
  }
  return outcome;
}

}  // namespace machines
