// Faults of the file and the machine, end to end: each gets its code and the
// one report line on standard output, the terminal is given back, and the
// file holds exactly what the passes before the fault wrote (built here by
// hand from the file as it was).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability_session.h"

namespace reliability {
namespace {

namespace fields = editor::testing::fields;
using editor::testing::IsReport;
using editor::testing::SampleFile;

// A command line and the player it leads to.
struct Pass {
  std::string Keys;
  int NextPlayer;
};

struct FaultCase {
  const char* Name;
  Launch How;
  int Mode;  // the file's permission bits
  std::vector<Pass> Passes;
  std::string LastKeys;  // typed into the pass the fault stops
  int Code;
  // The file the passes leave, from the sample file of three players.
  std::function<Bytes(Bytes)> Expected;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }
};

class FaultTest : public ReliabilityTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, StopsWithItsCodeAndKeepsWhatWasWritten) {
  const FaultCase& fault = GetParam();
  const Bytes before = SampleFile(3);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), static_cast<mode_t>(fault.Mode)), 0);
  PtySession& session = Start(fault.How);
  if (!fault.Passes.empty() || !fault.LastKeys.empty()) {
    ASSERT_TRUE(WaitForPlayer(0));
  }
  for (const Pass& pass : fault.Passes) ASSERT_TRUE(Passes(pass.Keys, pass.NextPlayer));
  ASSERT_TRUE(session.Send(fault.LastKeys));
  ASSERT_TRUE(EndsWithCode(fault.Code));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), fault.Code));
  EXPECT_FALSE(session.ScreenContains("Runtime error"));
  EXPECT_TRUE(TerminalGivenBack());
  // A mode that refuses its owner reading (0200) refuses the tests too when
  // they own the file, as they do when not run as root.
  if ((fault.Mode & S_IRUSR) == 0) {
    ASSERT_EQ(::chmod(File().c_str(), static_cast<mode_t>(fault.Mode | S_IRUSR)), 0);
  }
  EXPECT_EQ(FileBytes(), fault.Expected(before));
}

Bytes Unchanged(Bytes bytes) { return bytes; }

Bytes GoldOfPlayer0(Bytes bytes) { return WithInteger(std::move(bytes), 0, fields::Gold, 500); }
Bytes GoldOf600(Bytes bytes) { return WithInteger(std::move(bytes), 0, fields::Gold, 600); }

// 0x11223344 cut after byte 64 of player 1's record: only the two low bytes
// of the gold (offsets 62 and 63) made it to the file.
constexpr std::int32_t CutGold = 0x11223344;
Bytes GoldCutAfterByte64(Bytes bytes) {
  bytes.at(RecordSize + fields::Gold.Offset) = 0x44;
  bytes.at(RecordSize + fields::Gold.Offset + 1) = 0x33;
  return bytes;
}

const std::string FileSizeLimit = std::to_string(RecordSize + 64);

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        // The limit lets player 0's record through and cuts player 1's; the
        // signal for it is ignored, as the write's error is what tells.
        FaultCase{"FileTooLargeLeavesThePartWritten",
                  {{"--file-size-limit", FileSizeLimit, "--ignore-file-size-signal"}, ""},
                  0644,
                  {{"]\r", 1}},
                  "1\r" + std::to_string(CutGold) + "\r",
                  101,
                  GoldCutAfterByte64},
        // A file its user may write but not read: refused for reading and
        // writing, even when the tests run as root.
        FaultCase{"AccessDeniedAsAnUnprivilegedUser",
                  {.LauncherOptions = {}, .Fault = "", .Unprivileged = true},
                  0200,
                  {},
                  "",
                  5,
                  Unchanged},
        FaultCase{"ReadErrorAtTheFirstLoad", {{}, "read:1:ENODEV"}, 0644, {}, "", 169, Unchanged},
        // Each pass reads twice: the load, then afresh under the lock at
        // its write-back; read 5 is the third pass's load.
        FaultCase{"ReadErrorAfterTwoPasses",
                  {{}, "read:5:EIO"},
                  0644,
                  {{"1\r500\r", 0}},
                  "]\r",
                  155,
                  GoldOfPlayer0},
        FaultCase{"WriteErrorAtTheFirstWriteBack",
                  {{}, "write:1:ENXIO"},
                  0644,
                  {},
                  "2\r42\r",
                  156,
                  Unchanged},
        FaultCase{"WriteErrorAfterAPass",
                  {{}, "write:2:EIO"},
                  0644,
                  {{"1\r500\r", 0}},
                  "1\r600\r",
                  155,
                  GoldOfPlayer0},
        // The sync of the second pass fails after its write: the edit is
        // in the file, but not known to be on the disk.
        FaultCase{"SyncErrorAfterAPass",
                  {{}, "sync:2:EIO"},
                  0644,
                  {{"1\r500\r", 0}},
                  "1\r600\r",
                  155,
                  GoldOf600},
        FaultCase{"SyncOfAFullDisk", {{}, "sync:1:ENOSPC"}, 0644, {}, "9\r", 101, Unchanged},
        // The last pass is written before the close fails.
        FaultCase{"CloseErrorAtTheEnd",
                  {{}, "close:1:EIO"},
                  0644,
                  {{"1\r500\r", 0}},
                  "0\r",
                  155,
                  GoldOfPlayer0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A lock that cannot be had (for whatever reason) or let go of is done
// without, and a file that cannot be synced by its nature (EINVAL) counts as
// synced: the pass completes and the edit is in the file.
class CarryOnFaultTest : public ReliabilityTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(CarryOnFaultTest, PassCompletesAndTheEditIsInTheFile) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  PtySession& session = Start({{}, GetParam()});
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Passes("1\r500\r", 0));
  EXPECT_TRUE(session.ScreenContains("  1.)  Gold: 500"));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_EQ(FileBytes(), GoldOfPlayer0(before));
}

INSTANTIATE_TEST_SUITE_P(Faults, CarryOnFaultTest,
                         ::testing::Values("lock:1:ENOLCK", "lock:1:EAGAIN", "unlock:1:EIO",
                                           "sync:1:EINVAL"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == ':' ? '_' : c;
                           return name;
                         });

// The reads of /dev/full give zeros, its writes fail as a full disk does.
TEST_F(ReliabilityTest, DiskFullStopsWith101AtTheWriteBack) {
  std::filesystem::create_symlink("/dev/full", File());
  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(session.ScreenContains("Miner:  "));  // both names empty
  ASSERT_TRUE(session.Send("1\r500\r"));
  ASSERT_TRUE(EndsWithCode(101));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 101));
  EXPECT_TRUE(TerminalGivenBack());
  // Still the link: nothing was made in its place.
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(std::filesystem::read_symlink(File()), "/dev/full");
}

// With a file-size limit the kernel sends a signal that by default ends the
// program at once, the terminal left raw and no report given; the editor
// ignores it, so the write fails and reports 101.
TEST_F(ReliabilityTest, FileTooLargeWithoutIgnoringTheSignalStillStopsWith101) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  PtySession& session = Start({{"--file-size-limit", FileSizeLimit}, ""});
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Passes("]\r", 1));
  ASSERT_TRUE(session.Send("1\r" + std::to_string(CutGold) + "\r"));
  ASSERT_TRUE(EndsWithCode(101));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 101));
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), GoldCutAfterByte64(before));
}

// The loader, the terminal and the signal pipe take handles before the
// player file: with too few handles left the program cannot start (127).
// The first count that lets it start leaves none for the terminal, the
// signal pipe or the player file: it stops with 4, before anything is
// drawn. With a few handles more it runs, and with one more it runs without
// the file's change notification.
//
// A sanitizer build checks memory through a pipe of its own whenever it
// meets a new type: short of handles it fails there, before the player file,
// and with two handles more the file opens, so there it cannot be shown.
TEST_F(ReliabilityTest, TooManyOpenFilesStopsWith004) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  int left = 0;
  bool sanitizerFailed = false;
  for (; left <= 12; ++left) {
    PtySession& session = Start({{"--open-files-left", std::to_string(left)}, ""});
    ASSERT_TRUE(
        session.WaitUntil([&] { return !session.Running() || session.ScreenContains("Orrindale"); },
                          FirstScreenTimeout, "the end or the start screen"))
        << left << " handles left";
    if (session.Running() && sanitizerFailed) {
      GTEST_SKIP() << "the sanitizer's own checks ran out of file handles first\n"
                   << "(before the player file did)";
    }
    ASSERT_TRUE(session.WaitExit(EndsAtOnce))
        << "ran with " << left << " handles left, never stopping with 4";
    if (session.Status()->IsCode(4)) break;
    sanitizerFailed =
        sanitizerFailed || session.StandardErrorText().find("runtime error") != std::string::npos;
  }
  ASSERT_LE(left, 12) << "never stopped with 4";
  PtySession& session = Session();
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 4));
  EXPECT_EQ(session.ScreenText().find_first_not_of('\n'), std::string::npos) << session.Dump();
  EXPECT_TRUE(TerminalGivenBack());
  EXPECT_EQ(FileBytes(), before);

  // Handles for the terminal, its wake-up pipe and the player file, and
  // none left for the file's change notification: the editor works as
  // without one, an outside change shown at the next pass and kept beside
  // the edit.
  Start({{"--open-files-left", std::to_string(left + 4)}, ""});
  ASSERT_TRUE(WaitForPlayer(0));
  Scribble(fields::Gold.Offset, {0x09, 0x03, 0, 0});  // 777
  ASSERT_TRUE(Passes("5\r9\r", 0));
  EXPECT_TRUE(Session().ScreenContains("  1.)  Gold: 777"));
  EXPECT_TRUE(Session().ScreenContains("  5.)  Carts: 9"));
  ASSERT_TRUE(Session().Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(FileBytes(),
            WithInteger(WithInteger(before, 0, fields::Gold, 777), 0, fields::Carts, 9));
}

// A damaged file: player 1's Slot says 5, player 2's says -1, and 40 bytes
// of a record follow the last one. A session of edits over all three, with
// the wrap at both ends, changes only the fields edited: the Slots stay as
// they are, nothing lands at position 5 or before the start, and the
// trailing bytes are never read or written.
TEST_F(ReliabilityTest, DamagedFileKeepsItsWrongSlotsAndTrailingBytes) {
  std::vector<Miner> miners = {editor::testing::SampleMiner(0), editor::testing::SampleMiner(1),
                               editor::testing::SampleMiner(2)};
  miners[1].Slot = 5;
  miners[2].Slot = -1;
  Bytes before = editor::testing::FileImage(miners);
  for (int i = 0; i < 40; ++i) before.push_back(static_cast<std::uint8_t>(0xA0 + i));
  WriteFile(before);

  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(Passes("1\r100\r", 0));
  ASSERT_TRUE(Passes("[\r", 2));
  ASSERT_TRUE(Passes("4\r44\r", 2));
  ASSERT_TRUE(Passes("]\r", 0));
  ASSERT_TRUE(Passes("]\r", 1));
  ASSERT_TRUE(Passes("2\r22\r", 1));
  ASSERT_TRUE(Passes("8\r01/02/1993\r", 1));
  ASSERT_TRUE(Passes("]\r", 2));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWithCode(0));
  EXPECT_EQ(session.StandardOutputText(), "");

  Bytes expected = WithInteger(before, 0, fields::Gold, 100);
  expected = WithInteger(expected, 2, fields::Laborers, 44);
  expected = WithInteger(expected, 1, fields::CoinsOnHand, 22);
  editor::testing::PutShortString(expected, RecordSize + fields::LastPlayed.Offset, "01/02/1993");
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace reliability
