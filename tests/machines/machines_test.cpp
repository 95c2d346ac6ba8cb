// playeredit on one machine and a game's node on another, sharing the
// player file through a GlusterFS volume set up as doc/sharing.md says: every
// change made under the lock on either machine survives the other's, the
// editor's live view follows the other machine, the journal is one for
// both, and a file put in place on one is followed on the other.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/pty/journal_check.h"
#include "two_machines.h"

namespace machines {
namespace {

using namespace std::chrono_literals;
using cli::testing::FileText;
using cli::testing::ListedValues;
using cli::testing::TabCells;
using editor::testing::LittleEndian;
using editor::testing::SampleFile;
using editor::testing::WithField;
using testsupport::PtySession;

constexpr std::int32_t FirstGold = 1001;  // player 1's in the sample file
constexpr std::int16_t FirstCarts = 4;

// Player 1's gold and carts, as a failure tells them.
std::string GoldAndCarts(const Bytes& file) {
  if (file.size() < 2 * editor::testing::RecordSize) return "no player 1";
  const auto at = [&](editor::testing::Field field) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < field.Size; ++i) {
      value |= std::int64_t{file[editor::testing::RecordSize + field.Offset + i]} << (8 * i);
    }
    return std::to_string(value);
  };
  return "gold " + at(fields::Gold) + ", carts " + at(fields::Carts);
}

Bytes WithGoldAndCarts(std::int32_t gold, std::int16_t carts) {
  return WithField(WithField(SampleFile(3), 1, fields::Gold, LittleEndian(gold, 4)), 1,
                   fields::Carts, LittleEndian(carts, 2));
}

// How machine B changes player 1's carts.
enum class Way { EditorPass, Set, Apply, Undo };

struct WayCase {
  const char* Name;
  Way How;
  std::int16_t Carts;  // what the change leaves there
  friend void PrintTo(const WayCase& c, std::ostream* os) { *os << c.Name; }
};

class ChangeOnB : public TwoMachines, public ::testing::WithParamInterface<WayCase> {};

// B has read the file (its caches hold player 1 as it was); the game on A
// adds to player 1's gold under the lock; B changes player 1's carts; the
// game on A takes another turn on player 1, reading the record afresh
// under its lock and writing it whole. Both of A's turns and B's change are
// in the file.
TEST_P(ChangeOnB, KeepsTheGameTurnsOnAAndTheyKeepIt) {
  const WayCase& c = GetParam();
  PutFile(SampleFile(3));
  if (c.How == Way::Undo) {
    ASSERT_TRUE(Run(Machine::B, {"-p", "1", "-s", "carts=77"}).Status.IsCode(0));
  }
  std::unique_ptr<PtySession> editor;
  if (c.How == Way::EditorPass) {
    editor = Editor(Machine::B);
    ASSERT_TRUE(Command(*editor, "]", 1)) << editor->Dump();
  } else {
    ASSERT_TRUE(Run(Machine::B, {"-l"}).Status.IsCode(0));
  }
  AddGold(Machine::A, 1, 1000);
  switch (c.How) {
    case Way::EditorPass:
      ASSERT_TRUE(editor->Send("5\r77\r0\r"));
      ASSERT_TRUE(editor->WaitExit(editor::testing::FirstScreenTimeout)) << editor->Dump();
      ASSERT_TRUE(editor->Status()->IsCode(0)) << editor->Dump();
      break;
    case Way::Set:
      ASSERT_TRUE(Run(Machine::B, {"-p", "1", "-s", "carts=77"}).Status.IsCode(0));
      break;
    case Way::Apply: {
      const std::filesystem::path table = Directory() / "carts.tsv";
      std::ofstream(table) << "player\tcarts\n1\t77\n";
      ASSERT_TRUE(Run(Machine::B, {"--apply", table.string()}).Status.IsCode(0));
      break;
    }
    case Way::Undo:
      ASSERT_TRUE(Run(Machine::B, {"--undo"}).Status.IsCode(0));
      break;
  }
  AddGold(Machine::A, 1, 1);
  const Bytes expected = WithGoldAndCarts(FirstGold + 1001, c.Carts);
  EXPECT_EQ(GoldAndCarts(Served()), GoldAndCarts(expected));
  EXPECT_EQ(Served(), expected);
}

INSTANTIATE_TEST_SUITE_P(TwoMachines, ChangeOnB,
                         ::testing::Values(WayCase{"EditorPass", Way::EditorPass, 77},
                                           WayCase{"Set", Way::Set, 77},
                                           WayCase{"Apply", Way::Apply, 77},
                                           WayCase{"Undo", Way::Undo, FirstCarts}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --check on the mount: nothing to tell as doc/sharing.md sets it up; on the
// mount's defaults, the two client settings that lose changes, read from
// the client's command line, and the status of a file with problems.
TEST_F(TwoMachines, CheckTellsTheMountSettingsThatLoseChanges) {
  PutFile(SampleFile(3));
  const testsupport::DetachedRun documented = Run(Machine::B, {"--check"});
  EXPECT_TRUE(documented.Status.IsCode(0)) << documented.StandardErrorText;
  EXPECT_EQ(documented.StandardErrorText, "");
  ASSERT_TRUE(Volume().Configure({})) << Volume().Unavailable();
  const testsupport::DetachedRun defaults = Run(Machine::B, {"--check"});
  EXPECT_TRUE(defaults.Status.IsCode(65)) << defaults.StandardErrorText;
  const std::string mount = "PLAYER.DAT: GlusterFS mount " + Folder(Machine::B).string();
  EXPECT_EQ(defaults.StandardErrorText,
            "playeredit: " + mount +
                " without direct-io-mode=enable: a read may come from this machine's cache, and "
                "a change another machine made be undone\n"
                "playeredit: " +
                mount +
                " without attribute-timeout=0: the file's length and the journal's end may be "
                "old ones, so a journal's change number may be given twice\n");
  EXPECT_EQ(defaults.StandardOutputText, "3 players, 2 problems\n");
  EXPECT_TRUE(Volume().Configure(testsupport::DocumentedGlusterSetting()));
}

// What A does to player 1 while B's editor shows it, and what B's screen
// then shows without a key.
struct ViewCase {
  const char* Name;
  void (*Change)();
  const char* Shown;
  friend void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.Name; }
};

class ViewOnB : public TwoMachines, public ::testing::WithParamInterface<ViewCase> {};

// The change shows on B within the view's network re-read (500 ms; given
// more here for a loaded machine), and the editor leaves the file as A did.
TEST_P(ViewOnB, ShowsAChangeMadeOnA) {
  const ViewCase& c = GetParam();
  PutFile(SampleFile(3));
  std::unique_ptr<PtySession> editor = Editor(Machine::B);
  ASSERT_TRUE(Command(*editor, "]", 1)) << editor->Dump();
  c.Change();
  const Bytes changed = Served();
  EXPECT_TRUE(editor->WaitUntil([&] { return editor->ScreenContains(c.Shown); }, 5s, c.Shown));
  ASSERT_TRUE(editor->Send("0\r"));
  ASSERT_TRUE(editor->WaitExit(editor::testing::FirstScreenTimeout)) << editor->Dump();
  EXPECT_TRUE(editor->Status()->IsCode(0)) << editor->Dump();
  EXPECT_EQ(Served(), changed);
}

INSTANTIATE_TEST_SUITE_P(
    TwoMachines, ViewOnB,
    ::testing::Values(ViewCase{"GoldAdded", [] { TwoMachines::AddGold(Machine::A, 1, 500); },
                               "  1.)  Gold: 1501"},
                      ViewCase{"AnotherMinerInItsPlace",
                               [] {
                                 TwoMachines::GameTurn(Machine::A, 1, [](Bytes& record) {
                                   editor::testing::PutShortString(record, fields::FirstName.Offset,
                                                                   "Zed");
                                 });
                               },
                               "Another miner is now at this place"},
                      ViewCase{"Gone",
                               [] {
                                 ASSERT_EQ(::truncate(TwoMachines::PlayerFile(Machine::A).c_str(),
                                                      editor::testing::RecordSize),
                                           0);
                               },
                               "This player is no longer in the file"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A backup restored on A with mv: B's editor shows it and writes its next
// edit into it, keeping the restored values.
TEST_F(TwoMachines, AFilePutInPlaceOnAIsFollowedOnB) {
  PutFile(SampleFile(3));
  std::unique_ptr<PtySession> editor = Editor(Machine::B);
  ASSERT_TRUE(Command(*editor, "]", 1)) << editor->Dump();
  const Bytes restored = WithGoldAndCarts(4242, FirstCarts);
  playerfile::testing::WriteBytes(Folder(Machine::A) / "restored.dat", restored);
  std::filesystem::rename(Folder(Machine::A) / "restored.dat", PlayerFile(Machine::A));
  EXPECT_TRUE(editor->WaitUntil([&] { return editor->ScreenContains("  1.)  Gold: 4242"); }, 5s,
                                "the restored gold"));
  ASSERT_TRUE(editor->Send("5\r77\r0\r"));
  ASSERT_TRUE(editor->WaitExit(editor::testing::FirstScreenTimeout)) << editor->Dump();
  EXPECT_TRUE(editor->Status()->IsCode(0)) << editor->Dump();
  EXPECT_EQ(Served(), WithGoldAndCarts(4242, 77));
}

// One journal for both machines: a change on each, --history on either
// shows both under their numbers, and --undo on B puts back A's.
TEST_F(TwoMachines, TheJournalIsOneForBoth) {
  PutFile(SampleFile(3));
  ASSERT_TRUE(Run(Machine::A, {"-p", "0", "-s", "gold=11"}).Status.IsCode(0));
  ASSERT_TRUE(Run(Machine::B, {"-p", "1", "-s", "carts=12"}).Status.IsCode(0));
  for (const Machine machine : {Machine::A, Machine::B}) {
    const testsupport::DetachedRun history = Run(machine, {"--history"});
    ASSERT_TRUE(history.Status.IsCode(0)) << history.StandardErrorText;
    std::vector<std::vector<std::string>> lines = TabCells(history.StandardOutputText);
    ASSERT_EQ(lines.size(), 3u) << history.StandardOutputText;
    EXPECT_EQ(lines[1][0], "1");
    EXPECT_EQ(lines[1][4], "0");
    EXPECT_EQ(lines[1][9], "11");
    EXPECT_EQ(lines[2][0], "2");
    EXPECT_EQ(lines[2][4], "1");
    EXPECT_EQ(lines[2][9], "12");
  }
  ASSERT_TRUE(Run(Machine::B, {"--undo", "1"}).Status.IsCode(0));
  EXPECT_EQ(Served(), WithGoldAndCarts(FirstGold, 12));
}

// Both machines change the file at once: an editor on each, typing values
// no other writer uses, and a loop of scripted edits on each. The journal
// holds every change once, numbered 1, 2, ... without a gap, each field's
// lines chaining to what the file holds.
TEST_F(TwoMachines, ChangesOnBothAtOnceAreNumberedWithoutGaps) {
  PutFile(SampleFile(4));
  const cli::testing::Values first = ListedValues(Run(Machine::A, {"-l"}).StandardOutputText);
  ASSERT_FALSE(first.empty());
  std::vector<std::unique_ptr<PtySession>> loops;
  loops.push_back(std::make_unique<PtySession>(On(
      Machine::A,
      {"-c", cli::testing::BatchLoops({cli::testing::BatchLoop("a.log", "-p 1 --set", "gold=5")}),
       PLAYEREDIT_PATH},
      "/bin/sh")));
  loops.push_back(std::make_unique<PtySession>(
      On(Machine::B,
         {"-c",
          cli::testing::BatchLoops(
              {cli::testing::BatchLoop("b.log", "--all --set", "coins_in_bank=6")}),
          PLAYEREDIT_PATH},
         "/bin/sh")));
  std::unique_ptr<PtySession> onA = Editor(Machine::A);
  std::unique_ptr<PtySession> onB = Editor(Machine::B);
  std::ofstream(Folder(Machine::A) / "go").close();
  constexpr int Rounds = 6;
  for (int i = 0; i < Rounds; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(onA->Send("1\r")) << onA->Dump();
    ASSERT_TRUE(onA->WaitForText("Enter New Amount of Gold: ", 19)) << onA->Dump();
    ASSERT_TRUE(Command(*onA, "700" + n, 0)) << onA->Dump();
    ASSERT_TRUE(onB->Send("2\r")) << onB->Dump();
    ASSERT_TRUE(onB->WaitForText("Enter New Amount of Coins on Hand: ", 19)) << onB->Dump();
    ASSERT_TRUE(Command(*onB, "800" + n, 0)) << onB->Dump();
  }
  std::ofstream(Folder(Machine::A) / "stop").close();
  for (PtySession* session : {onA.get(), onB.get()}) {
    ASSERT_TRUE(session->Send("0\r"));
    ASSERT_TRUE(session->WaitExit(editor::testing::FirstScreenTimeout)) << session->Dump();
    EXPECT_TRUE(session->Status()->IsCode(0)) << session->Dump();
  }
  for (const std::unique_ptr<PtySession>& loop : loops) {
    ASSERT_TRUE(loop->WaitExit(60s));
    EXPECT_TRUE(loop->Status()->IsCode(0)) << loop->StandardErrorText();
  }
  const cli::testing::BatchLog a = cli::testing::ReadBatchLog(Folder(Machine::A) / "a.log");
  const cli::testing::BatchLog b = cli::testing::ReadBatchLog(Folder(Machine::A) / "b.log");
  EXPECT_GT(a.Changes, 0) << "the loops never ran beside the editors";
  EXPECT_GT(b.Changes, 0);
  const cli::testing::Values now = ListedValues(Run(Machine::B, {"-l"}).StandardOutputText);
  const cli::testing::JournalCount count =
      cli::testing::CheckJournal(FileText(Folder(Machine::B) / "PLAYER.DAT.journal"), first, now);
  EXPECT_TRUE(count.Problems.empty()) << cli::testing::JournalProblems(count);
  EXPECT_EQ(count.LastChange, 2 * Rounds + a.Changes + b.Changes);
  EXPECT_EQ(count.Changes("edit"), 2 * Rounds);
  EXPECT_EQ(count.Changes("set"), a.Changes + b.Changes);
  EXPECT_EQ(count.Lines("set"), a.Lines + b.Lines);
  for (int i = 0; i < Rounds; ++i) {
    EXPECT_EQ(count.Edited.count({"0", "700" + std::to_string(i)}), 1u);
    EXPECT_EQ(count.Edited.count({"0", "800" + std::to_string(i)}), 1u);
  }
}

}  // namespace
}  // namespace machines
