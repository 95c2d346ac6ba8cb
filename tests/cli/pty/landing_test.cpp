// A change counts only once it has landed, on the real binary: an undo
// killed, or failed by the file's write, between its journal lines and its
// close is tried again by the next plain undo; an undo during another's
// append waits for it and is never half read; a full disk under the journal
// leaves nothing of the change in it; a torn line mended by the next
// append is told, never taken for a change; a change journaled and never
// written is not undone over the value the game set since; and a journal
// whose end holds no line is not read back without bound. Each case starts
// from `--all --set gold=5` on six players, change 1, landed.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "playerfile/held_lock.h"
#include "playerfile/journal_landings.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

constexpr int Players = 6;

class LandingRun : public CliRun {
 public:
  using CliRun::Directory;
  using CliRun::FileBytes;
  using CliRun::Run;
  using CliRun::WriteFile;
  std::filesystem::path Journal() const { return Directory() / "PLAYER.DAT.journal"; }

  // The file before change 1, and after it.
  Bytes Before;
  Bytes Set;

  void SetUpChange() {
    Before = SampleFile(Players);
    WriteFile(Before);
    const testsupport::DetachedRun set = Run({"--all", "--set", "gold=5"});
    ASSERT_TRUE(set.Status.IsCode(0)) << set.StandardErrorText;
    Set = FileBytes();
  }

  // The same run through the binary whose file call `fault` names.
  testsupport::DetachedRun Faulty(std::vector<std::string> arguments, const std::string& fault) {
    return Run(std::move(arguments), PLAYEREDIT_FAULTS_PATH, {{"PLAYEREDIT_FAULT", fault}});
  }

  // Which changes of the journal landed, and its damaged lines.
  std::string Landings() const { return playerfile::testing::JournalLandings(FileText(Journal())); }

  Bytes WithGold(Bytes file, int player, int gold) const {
    return WithField(std::move(file), player, fields::Gold, LittleEndian(gold, 4));
  }
};

struct LandingCase {
  const char* Name;
  std::function<void(LandingRun&)> Body;
  friend void PrintTo(const LandingCase& c, std::ostream* os) { *os << c.Name; }
};

class LandingTest : public LandingRun, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(LandingTest, OnlyALandedChangeCounts) {
  ASSERT_NO_FATAL_FAILURE(SetUpChange());
  GetParam().Body(*this);
}

// The plain undo that comes after a first one that did not land: change 1
// put back, and said so.
void UndoneAgain(LandingRun& run) {
  const testsupport::DetachedRun again = run.Run({"--undo"});
  EXPECT_TRUE(again.Status.IsCode(0)) << again.StandardErrorText;
  EXPECT_TRUE(again.StandardErrorText.starts_with("playeredit: put back change 1 ("))
      << again.StandardErrorText;
  EXPECT_TRUE(again.StandardErrorText.ends_with(", 6 players)\n")) << again.StandardErrorText;
  EXPECT_EQ(run.FileBytes(), run.Before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LandingTest,
    ::testing::Values(
        // Killed after its lines were synced, at its first write of the
        // file: its lines stand without a close.
        LandingCase{"KilledUndoIsTriedAgain",
                    [](LandingRun& run) {
                      const testsupport::DetachedRun killed =
                          run.Faulty({"--undo"}, "write:1:KILL");
                      EXPECT_TRUE(killed.Status.IsSignal(SIGKILL)) << killed.Status;
                      EXPECT_EQ(run.FileBytes(), run.Set);
                      EXPECT_EQ(run.Landings(), "+1 -2 ");
                      UndoneAgain(run);
                      EXPECT_EQ(run.Landings(), "+1 -2 +3 ");
                    }},
        LandingCase{"UndoWhoseWriteFailedIsTriedAgain",
                    [](LandingRun& run) {
                      const testsupport::DetachedRun failed = run.Faulty({"--undo"}, "write:1:EIO");
                      EXPECT_FALSE(failed.Status.IsCode(0)) << failed.StandardErrorText;
                      EXPECT_EQ(run.FileBytes(), run.Set);
                      EXPECT_EQ(run.Landings(), "+1 -2 ");
                      UndoneAgain(run);
                      // Named, the undo that did not land may be undone:
                      // nothing of it is in the file.
                      const testsupport::DetachedRun named = run.Run({"--undo", "2"});
                      EXPECT_TRUE(named.Status.IsCode(65));
                      EXPECT_EQ(named.StandardErrorText,
                                "playeredit: change 2 never landed: PLAYER.DAT.journal holds no "
                                "close of it, so the file may not hold it; nothing was put back\n");
                    }},
        // Another program's append holds the journal's lock: the undo
        // waits within --wait, then comes back (75) with nothing written.
        LandingCase{"UndoDuringAnAppendWaitsForIt",
                    [](LandingRun& run) {
                      {
                        playerfile::testing::HeldLock append(run.Journal());
                        ASSERT_TRUE(append.Held());
                        const testsupport::DetachedRun waited = run.Run({"--undo", "--wait=1"});
                        EXPECT_TRUE(waited.Status.IsCode(75)) << waited.StandardErrorText;
                        EXPECT_EQ(waited.StandardErrorText,
                                  "playeredit: PLAYER.DAT.journal: another program kept it locked "
                                  "(a change being made); nothing was put back, try again\n");
                        EXPECT_EQ(run.FileBytes(), run.Set);
                      }
                      UndoneAgain(run);
                    }},
        // Half of the change's lines written, then the disk is full: cut
        // back, the change made and said to be unjournaled, and the undo
        // finds only change 1.
        LandingCase{"FullDiskUnderTheJournalLeavesNoPartOfTheChange",
                    [](LandingRun& run) {
                      const std::string journal = FileText(run.Journal());
                      const testsupport::DetachedRun full =
                          run.Faulty({"--all", "--set", "gold=7"}, "journal-write:1:ENOSPC");
                      EXPECT_TRUE(full.Status.IsCode(0)) << full.StandardErrorText;
                      EXPECT_EQ(full.StandardErrorText,
                                "playeredit: No journal: PLAYER.DAT.journal: No space left on "
                                "device; changes cannot be undone\n");
                      EXPECT_EQ(FileText(run.Journal()), journal);
                      Bytes seven = run.Before;
                      for (int p = 0; p < Players; ++p) seven = run.WithGold(seven, p, 7);
                      EXPECT_EQ(run.FileBytes(), seven);
                      const testsupport::DetachedRun undo = run.Run({"--undo"});
                      EXPECT_TRUE(undo.Status.IsCode(65));
                      EXPECT_NE(undo.StandardErrorText.find(
                                    "change 1: player 0 (Ada Stone): gold is 7 now, not 5"),
                                std::string::npos)
                          << undo.StandardErrorText;
                      EXPECT_EQ(run.FileBytes(), seven);
                    }},
        // A line torn after its `to` (its check lost), mended into a line
        // of ten columns by the next change's line end.
        LandingCase{
            "TornLineThenAnAppendIsToldAndNoChange",
            [](LandingRun& run) {
              std::ofstream(run.Journal(), std::ios::app)
                  << "2\t2026-12-19T03:12:45Z\troot\tset\t3\tDunstan\tIronside\tgold\t5\t10";
              ASSERT_TRUE(run.Run({"-p", "1", "--set", "gold=9"}).Status.IsCode(0));
              EXPECT_EQ(run.Landings(), "+1 bad 9 +3 ");
              const testsupport::DetachedRun history = run.Run({"--history"});
              EXPECT_TRUE(history.Status.IsCode(0));
              EXPECT_EQ(history.StandardErrorText,
                        "playeredit: PLAYER.DAT.journal:9: no check, where the lines "
                        "before have one\n");
              EXPECT_EQ(history.StandardOutputText.find("\nDunstan"), std::string::npos);
              EXPECT_EQ(history.StandardOutputText.find("\n2\t"), std::string::npos)
                  << history.StandardOutputText;
              const testsupport::DetachedRun torn = run.Run({"--undo", "2"});
              EXPECT_TRUE(torn.Status.IsCode(65));
              EXPECT_NE(torn.StandardErrorText.find("holds no change 2"), std::string::npos);
              const testsupport::DetachedRun undo = run.Run({"--undo"});
              EXPECT_TRUE(undo.Status.IsCode(0)) << undo.StandardErrorText;
              EXPECT_EQ(run.FileBytes(), run.Set);
            }},
        // Killed between its journal lines and the file: the game then set
        // the very value itself. The change is passed over, never undone
        // over the game's value.
        LandingCase{"ChangeJournaledButNotWrittenIsNotUndone",
                    [](LandingRun& run) {
                      const testsupport::DetachedRun killed =
                          run.Faulty({"-p", "0", "--set", "gold=7"}, "write:1:KILL");
                      EXPECT_TRUE(killed.Status.IsSignal(SIGKILL)) << killed.Status;
                      EXPECT_EQ(run.FileBytes(), run.Set);
                      EXPECT_EQ(run.Landings(), "+1 -2 ");
                      run.WriteFile(run.WithGold(run.Set, 0, 7));
                      const testsupport::DetachedRun named = run.Run({"--undo", "2"});
                      EXPECT_TRUE(named.Status.IsCode(65));
                      EXPECT_NE(named.StandardErrorText.find("change 2 never landed"),
                                std::string::npos);
                      const testsupport::DetachedRun undo = run.Run({"--undo", "--keep-newer"});
                      EXPECT_TRUE(undo.Status.IsCode(0)) << undo.StandardErrorText;
                      EXPECT_TRUE(undo.StandardErrorText.starts_with(
                          "playeredit: change 2 is not known to have landed (its close is not in "
                          "the journal); not undone, going to the one before\n"
                          "playeredit: put back change 1 ("))
                          << undo.StandardErrorText;
                      EXPECT_EQ(run.FileBytes(), run.WithGold(run.Before, 0, 7));
                    }},
        // 40 MB without a line end: the change is made at once without it,
        // and the notice says how to mend it.
        LandingCase{"JournalOf40MegabytesWithoutALineEndIsNotReadThrough",
                    [](LandingRun& run) {
                      {
                        std::ofstream journal(run.Journal(), std::ios::app);
                        const std::string piece(1 << 20, 'x');
                        for (int i = 0; i < 40; ++i) journal << piece;
                      }
                      const auto size = std::filesystem::file_size(run.Journal());
                      const testsupport::DetachedRun set = run.Run({"-p", "0", "--set", "gold=3"});
                      EXPECT_TRUE(set.Status.IsCode(0)) << set.StandardErrorText;
                      EXPECT_EQ(set.StandardErrorText,
                                "playeredit: No journal: PLAYER.DAT.journal: no whole line in its "
                                "last 64 KiB; rotate it; changes cannot be undone\n");
                      EXPECT_EQ(std::filesystem::file_size(run.Journal()), size);
                      EXPECT_EQ(run.FileBytes(), run.WithGold(run.Set, 0, 3));
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
