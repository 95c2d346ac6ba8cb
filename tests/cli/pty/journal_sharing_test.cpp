// The journal of a file shared at once by two editor sessions and two
// batch loops, on the real binary: the change numbers unique and in order,
// every change made there with its lines, each field's lines a chain from
// the value before the first to the value the file holds at the end, and
// the file's bytes those values and nothing else changed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/pty/cli_run.h"
#include "cli/pty/journal_check.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

class JournalSharing : public CliRun {
 protected:
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }

  std::unique_ptr<testsupport::PtySession> StartEditor() const {
    return std::make_unique<testsupport::PtySession>(EditorLaunch({}));
  }

  // Two loops of scripted edits, from the file "go" until the file "stop":
  // one sets player 1's gold (the field the editors also set), the other
  // every miner's coins in bank; each with -v to its log.
  std::unique_ptr<testsupport::PtySession> StartBatches() const {
    const std::string script = BatchLoops({BatchLoop("one.log", "-p 1 --set", "gold=5"),
                                           BatchLoop("all.log", "--all --set", "coins_in_bank=6")});
    testsupport::LaunchOptions options = CliLaunch({"-c", script, PLAYEREDIT_PATH}, "/bin/sh");
    return std::make_unique<testsupport::PtySession>(options);
  }
};

// Each editor moves between two players and types values no other writer
// uses, on the fields the batches set too and on one they do not; the
// batches loop all the while. Afterwards the journal holds one change for
// each edit and each batch run that changed bytes, numbered 1, 2, ... in
// its order; every field's lines chain (each from is the to before it),
// starting at the file's first value and ending at the value it holds.
TEST_F(JournalSharing, TwoEditorsAndBatchesAtOnceLeaveEveryChangeInOrder) {
  WriteFile(SampleFile(4));
  const Values first = ListedValues(Run({"-l"}).StandardOutputText);
  ASSERT_FALSE(first.empty());

  std::unique_ptr<testsupport::PtySession> batches = StartBatches();
  std::unique_ptr<testsupport::PtySession> a = StartEditor();
  std::unique_ptr<testsupport::PtySession> b = StartEditor();
  ASSERT_TRUE(WaitForPlayer(*a, 0, FirstScreenTimeout));
  ASSERT_TRUE(WaitForPlayer(*b, 0, FirstScreenTimeout));
  ASSERT_TRUE(Command(*b, "]", 1));
  std::ofstream(Directory() / "go").close();

  // Each edit: the session, the command, the value, the player it is on.
  struct Edit {
    testsupport::PtySession* Session;
    std::string Command;
    std::string Prompt;
    std::string Value;
    std::string Player;
  };
  std::vector<Edit> edits;
  constexpr int Rounds = 10;
  for (int i = 0; i < Rounds; ++i) {
    const std::string n = std::to_string(i);
    // a: player 0's coins on hand, then player 1's gold; b: player 1's
    // gold, then player 2's coins in bank, which the --all loop sets too.
    edits.push_back({a.get(), "2", "Enter New Amount of Coins on Hand: ", "70" + n, "0"});
    edits.push_back({b.get(), "1", "Enter New Amount of Gold: ", "800" + n, "1"});
    edits.push_back({a.get(), "1", "Enter New Amount of Gold: ", "700" + n, "1"});
    edits.push_back({b.get(), "3", "Enter New Amount of Coins in Bank: ", "900" + n, "2"});
  }
  // Where each session is, and where each edit leaves it: a goes between
  // 0 and 1, b between 1 and 2.
  std::map<testsupport::PtySession*, int> at = {{a.get(), 0}, {b.get(), 1}};
  for (const Edit& edit : edits) {
    testsupport::PtySession& session = *edit.Session;
    const int player = std::stoi(edit.Player);
    if (at[&session] != player) {
      ASSERT_TRUE(Command(session, player > at[&session] ? "]" : "[", player));
      at[&session] = player;
    }
    ASSERT_TRUE(session.Send(edit.Command + "\r"));
    ASSERT_TRUE(session.WaitForText(edit.Prompt, 19)) << session.Dump();
    ASSERT_TRUE(Command(session, edit.Value, player)) << session.Dump();
  }
  std::ofstream(Directory() / "stop").close();
  for (testsupport::PtySession* session : {a.get(), b.get()}) {
    ASSERT_TRUE(session->Send("0\r"));
    ASSERT_TRUE(session->WaitExit(FirstScreenTimeout)) << session->Dump();
    EXPECT_TRUE(session->Status()->IsCode(0)) << session->Dump();
  }
  ASSERT_TRUE(batches->WaitExit(60s));
  ASSERT_TRUE(batches->Status()->IsCode(0)) << batches->StandardErrorText();

  const BatchLog one = ReadBatchLog(Directory() / "one.log");
  const BatchLog all = ReadBatchLog(Directory() / "all.log");
  EXPECT_GT(one.Changes, 0) << "the batch loops never ran beside the editors";
  EXPECT_GT(all.Changes, 0);

  const Values now = ListedValues(Run({"-l"}).StandardOutputText);
  const JournalCount count = CheckJournal(FileText(Journal()), first, now);
  EXPECT_TRUE(count.Problems.empty()) << JournalProblems(count);
  EXPECT_EQ(count.LastChange, static_cast<std::int64_t>(edits.size()) + one.Changes + all.Changes);
  EXPECT_EQ(count.Changes("edit"), static_cast<int>(edits.size()));
  EXPECT_EQ(count.Lines("edit"), static_cast<int>(edits.size())) << "an edit pass wrote more";
  EXPECT_EQ(count.Changes("set"), one.Changes + all.Changes);
  EXPECT_EQ(count.Lines("set"), one.Lines + all.Lines);
  for (const Edit& edit : edits) {
    EXPECT_EQ(count.Edited.count({edit.Player, edit.Value}), 1u)
        << "player " << edit.Player << " set to " << edit.Value;
  }

  // And byte for byte: the first file with each changed field's last value,
  // every other byte as it was.
  const std::map<std::string, Field> changed = {{"gold", fields::Gold},
                                                {"coins_on_hand", fields::CoinsOnHand},
                                                {"coins_in_bank", fields::CoinsInBank}};
  Bytes expected = SampleFile(4);
  for (const auto& [where, value] : now) {
    const auto field = changed.find(where.second);
    if (field == changed.end() || value == first.at(where)) continue;
    expected = WithField(expected, std::stoi(where.first), field->second,
                         LittleEndian(std::stoll(value), 4));
  }
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace cli::testing
