// How the editor stops: the run-time error report, its exit status and the
// file as the last completed pass left it, for failures of the file, of the
// typed values and of the host's file calls; and the break key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "editor/editor_run.h"

namespace editor::testing {
namespace {

using Kind = FileCall::Kind;

bool AllBlank(const console::Screen& screen) {
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      if (screen.At(column, row).Char != ' ') return false;
    }
  }
  return true;
}

bool Slept(const RecordingHost& host) {
  return std::find(host.Log.begin(), host.Log.end(), "sleep 3000") != host.Log.end();
}

struct OpenCase {
  const char* Name;
  int Code;
  void (*Prepare)(RecordingFileOps& files);
  friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.Name; }
};

class OpenFailureTest : public EditorRun, public ::testing::WithParamInterface<OpenCase> {};

// The file is opened before anything is drawn: a failure stops the program
// on a blank screen, before the start screen and its pause.
TEST_P(OpenFailureTest, StopsBeforeAnythingIsDrawn) {
  GetParam().Prepare(files_);
  EXPECT_EQ(Run(""), GetParam().Code);
  EXPECT_TRUE(IsReport(host_.StandardOutput, GetParam().Code));
  EXPECT_FALSE(Slept(host_));
  ASSERT_TRUE(host_.Presented.has_value());
  EXPECT_TRUE(AllBlank(*host_.Presented));
  EXPECT_TRUE(files_.Of(Kind::Read).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureTest,
    ::testing::Values(OpenCase{"Missing", 2, [](RecordingFileOps&) {}},
                      // Refused even to root.
                      OpenCase{"Directory", 5,
                               [](RecordingFileOps&) {
                                 std::filesystem::create_directory(PlayerFileName);
                               }},
                      OpenCase{"AccessDenied", 5,
                               [](RecordingFileOps& files) {
                                 playerfile::testing::WriteBytes(PlayerFileName, SampleFile(1));
                                 files.Faults.push_back({Kind::Open, 0, EACCES});
                               }},
                      OpenCase{"LinkLoop", 3,
                               [](RecordingFileOps&) {
                                 std::filesystem::create_symlink(PlayerFileName, PlayerFileName);
                               }},
                      OpenCase{"TooManyOpenFiles", 4,
                               [](RecordingFileOps& files) {
                                 playerfile::testing::WriteBytes(PlayerFileName, SampleFile(1));
                                 files.Faults.push_back({Kind::Open, 0, EMFILE});
                               }}),
    [](const auto& info) { return std::string(info.param.Name); });

using FailureTest = EditorRun;

TEST_F(FailureTest, MissingFileIsNotCreated) {
  EXPECT_EQ(Run(""), 2);
  EXPECT_TRUE(IsReport(host_.StandardOutput, 2));
  EXPECT_FALSE(std::filesystem::exists(PlayerFileName));
}

class ShortFileTest : public EditorRun, public ::testing::WithParamInterface<std::size_t> {};

// No whole first record: the start screen comes, then the first load fails.
TEST_P(ShortFileTest, StopsWith100AfterTheStartScreen) {
  const Bytes whole = SampleFile(1);
  const Bytes before(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(GetParam()));
  WriteFile(before);
  EXPECT_EQ(Run(""), 100);
  EXPECT_TRUE(IsReport(host_.StandardOutput, 100));
  ASSERT_TRUE(host_.PauseScreen.has_value());
  EXPECT_TRUE(ScreenShows(*host_.PauseScreen, StartScreenTexts()));
  EXPECT_TRUE(host_.Waits.empty());
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortFileTest, ::testing::Values(0, 40, 94), [](const auto& info) {
  return info.param == 0 ? std::string("Empty") : std::to_string(info.param) + "Bytes";
});

struct TypedCase {
  const char* Name;
  std::string Keys;
  int Code;
  friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.Name; }
};

class TypedValueFailureTest : public EditorRun, public ::testing::WithParamInterface<TypedCase> {};

// A value that is not a number (106) or does not fit a 16-bit field (201)
// stops the program before the write-back: the file keeps the old value,
// and the edit the pass before stays.
TEST_P(TypedValueFailureTest, StopsBeforeTheWriteBack) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  // A first pass that edits and writes back, then the failing command.
  EXPECT_EQ(Run("]\r1\r5\r" + GetParam().Keys), GetParam().Code);
  EXPECT_TRUE(IsReport(host_.StandardOutput, GetParam().Code));
  EXPECT_EQ(files_.Of(Kind::Write).size(), 2u);
  EXPECT_EQ(FileBytes(), WithField(before, 1, fields::Gold, LittleEndian(5, 4)));
}

INSTANTIATE_TEST_SUITE_P(Values, TypedValueFailureTest,
                         ::testing::Values(TypedCase{"GoldLetters", "1\rabc\r", 106},
                                           TypedCase{"GoldTooLarge", "1\r2147483648\r", 106},
                                           TypedCase{"CoinsOnHandTrailingLetters", "2\r12abc\r",
                                                     106},
                                           TypedCase{"CoinsInBankFraction", "3\r1.5\r", 106},
                                           TypedCase{"LaborersLoneDollar", "4\r$\r", 106},
                                           TypedCase{"CartsLoneMinus", "5\r-\r", 106},
                                           TypedCase{"MinesSeparator", "6\r1,000\r", 106},
                                           TypedCase{"TurnsLeftWord", "7\rten\r", 106},
                                           TypedCase{"LaborersAboveRange", "4\r32768\r", 201},
                                           TypedCase{"CartsBelowRange", "5\r-32769\r", 201},
                                           TypedCase{"MinesHexAboveRange", "6\r$8000\r", 201},
                                           TypedCase{"TurnsLeftAboveRange", "7\r40000\r", 201},
                                           TypedCase{"TurnsLeftBelowRange", "7\r-32769\r", 201}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct HostFaultCase {
  const char* Name;
  std::string Keys;
  RecordingFileOps::Fault Fault;
  int Code;
  int Writes;   // write calls made, the failing one included
  bool Edited;  // a pass that set player 0's gold to 5 was written back
  friend void PrintTo(const HostFaultCase& c, std::ostream* os) { *os << c.Name; }
};

class HostFaultTest : public EditorRun, public ::testing::WithParamInterface<HostFaultCase> {};

// A failing host call stops the run at once with the code for its error;
// what earlier passes wrote stays.
TEST_P(HostFaultTest, StopsWithTheCodeOfTheError) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  files_.Faults.push_back(GetParam().Fault);
  EXPECT_EQ(Run(GetParam().Keys), GetParam().Code);
  EXPECT_TRUE(IsReport(host_.StandardOutput, GetParam().Code));
  EXPECT_EQ(static_cast<int>(files_.Of(Kind::Write).size()), GetParam().Writes);
  const Bytes edited = WithField(before, 0, fields::Gold, LittleEndian(5, 4));
  EXPECT_EQ(FileBytes(), GetParam().Edited ? edited : before);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HostFaultTest,
    ::testing::Values(
        // A device error n is 150 + n: EIO (5) is 155.
        HostFaultCase{"FirstReadDeviceError", "", {Kind::Read, 0, EIO}, 155, 0, false},
        // Read 1 is the first pass's fresh read under the lock, read 2 the
        // second pass's load.
        HostFaultCase{"LaterReadDeviceError", "1\r5\r", {Kind::Read, 2, EIO}, 155, 1, true},
        HostFaultCase{"FreshReadDeviceError", "1\r5\r", {Kind::Read, 1, EIO}, 155, 0, false},
        // The sync fails after the write: the file shows the edit, but the
        // editor cannot say it is durable and stops.
        HostFaultCase{"SyncDeviceError", "1\r5\r", {Kind::Sync, 0, EIO}, 155, 1, true},
        HostFaultCase{"SyncDiskFull", "9\r", {Kind::Sync, 0, ENOSPC}, 101, 1, false},
        HostFaultCase{"SyncQuota", "1\r5\r", {Kind::Sync, 0, EDQUOT}, 101, 1, true},
        HostFaultCase{"WriteDiskFull", "1\r5\r", {Kind::Write, 0, ENOSPC}, 101, 1, false},
        HostFaultCase{"WriteDeviceError", "1\r5\r1\r5\r", {Kind::Write, 1, EIO}, 155, 2, true},
        // The "0" pass has written its record when the close fails.
        HostFaultCase{"CloseDeviceError", "1\r5\r0\r", {Kind::Close, 0, EIO}, 155, 2, true}),
    [](const auto& info) { return std::string(info.param.Name); });

struct CarryOnCase {
  const char* Name;
  RecordingFileOps::Fault Fault;
  friend void PrintTo(const CarryOnCase& c, std::ostream* os) { *os << c.Name; }
};

class CarryOnTest : public EditorRun, public ::testing::WithParamInterface<CarryOnCase> {};

// A lock that cannot be had because the file takes none (no locks left, a
// file system without them), or let go of, only takes away the guard
// against other writers; a sync a file cannot do by its nature (EINVAL: a
// device) counts as done. None stops the run: every edit reaches the file,
// and only a lock that was had is let go.
TEST_P(CarryOnTest, EveryEditReachesTheFile) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  files_.Faults.push_back(GetParam().Fault);
  EXPECT_EQ(Run("1\r5\r]\r2\r6\r0\r"), 0);
  EXPECT_EQ(host_.StandardOutput, "");
  Bytes expected = WithField(before, 0, fields::Gold, LittleEndian(5, 4));
  expected = WithField(expected, 1, fields::CoinsOnHand, LittleEndian(6, 4));
  EXPECT_EQ(FileBytes(), expected);
  const std::size_t locks = files_.Of(Kind::Lock).size();
  ASSERT_EQ(locks, 4u);
  EXPECT_EQ(files_.Of(Kind::Unlock).size(), GetParam().Fault.What == Kind::Lock ? 3u : 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CarryOnTest,
    ::testing::Values(CarryOnCase{"NoLocksLeft", {Kind::Lock, 2, ENOLCK}},
                      CarryOnCase{"FileThatCannotBeLocked", {Kind::Lock, 3, EINVAL}},
                      CarryOnCase{"LockThatCannotBeLetGo", {Kind::Unlock, 0, EIO}},
                      CarryOnCase{"DeviceThatCannotBeSynced", {Kind::Sync, 1, EINVAL}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct RefusedLockCase {
  const char* Name;
  std::vector<int> Refusals;  // the errors of the first lock calls
  friend void PrintTo(const RefusedLockCase& c, std::ostream* os) { *os << c.Name; }
};

class RefusedLockTest : public EditorRun, public ::testing::WithParamInterface<RefusedLockCase> {};

// A lock another program holds (or a try cut short by a signal) is tried
// again after a rest on the screen, for as long as it takes: nothing is
// read afresh or written until it is had, and the edit lands then.
TEST_P(RefusedLockTest, IsTriedAgainAndNothingIsWrittenUntilItIsHad) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  const std::vector<int>& refusals = GetParam().Refusals;
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    files_.Faults.push_back({Kind::Lock, static_cast<int>(i), refusals[i]});
  }
  EXPECT_EQ(Run("1\r5\r0\r"), 0);
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::Gold, LittleEndian(5, 4)));

  // The first write-back: every refused try, each followed by a look at the
  // name in the pause, then the one that has it, and only then the look at
  // the name under the lock, the fresh read and the write.
  std::vector<Kind> firstWriteBack;
  for (const FileCall& call : files_.Calls) {
    if (call.What == Kind::Unlock) break;
    if (call.What != Kind::Identify) firstWriteBack.push_back(call.What);
  }
  std::vector<Kind> expected{Kind::Read};
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    expected.insert(expected.end(), {Kind::Lock, Kind::Stat});
  }
  expected.insert(expected.end(), {Kind::Lock, Kind::Stat, Kind::Read, Kind::Write, Kind::Sync});
  EXPECT_EQ(firstWriteBack, expected);
  // One rest between two tries, each as long as the pause for its try.
  std::vector<std::string> rests;
  for (const std::string& entry : host_.Log) {
    if (entry.starts_with("rest ")) rests.push_back(entry);
  }
  std::vector<std::string> pauses;
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    pauses.push_back("rest " +
                     std::to_string(playerfile::LockPauseMilliseconds(static_cast<int>(i))));
  }
  EXPECT_EQ(rests, pauses);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedLockTest,
    ::testing::Values(RefusedLockCase{"HeldByAnother", {EAGAIN}},
                      RefusedLockCase{"HeldByAnotherAsSomeSystemsSayIt", {EACCES}},
                      RefusedLockCase{"CutShortByASignal", {EINTR}},
                      RefusedLockCase{"HeldForManyTries", std::vector<int>(12, EAGAIN)}),
    [](const auto& info) { return std::string(info.param.Name); });

// A write the host takes only in part: 101, and the part written stays.
TEST_F(FailureTest, ShortWriteStopsWith101LeavingThePartWritten) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  files_.ShortWrite = std::pair<int, std::size_t>{0, 64};
  EXPECT_EQ(Run("1\r$01020305\r"), 101);
  EXPECT_TRUE(IsReport(host_.StandardOutput, 101));
  // Of gold (62..65, 05 03 02 01 now) only the first two bytes were written.
  Bytes expected = before;
  expected[62] = 0x05;
  expected[63] = 0x03;
  EXPECT_EQ(FileBytes(), expected);
}

// The break key at the command prompt: "^C" where the command would go,
// status 255, no report, and the pass's record is not written back.
TEST_F(FailureTest, BreakAtTheCommandPromptEndsWith255) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  host_.Queue(console::KeyEvent::Kind::Break);
  EXPECT_EQ(Run(""), 255);
  EXPECT_TRUE(host_.StandardOutput.empty());
  EXPECT_EQ(RowText(console_.ScreenModel(), PromptRow, PromptColumn, PromptColumn + 1), "^C");
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), before);
}

// During a field edit the typed value never reaches the file.
TEST_F(FailureTest, BreakWhileAnsweringLeavesTheFieldAlone) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  host_.Type("1\r12");
  host_.Queue(console::KeyEvent::Kind::Break);
  EXPECT_EQ(Run(""), 255);
  EXPECT_TRUE(host_.StandardOutput.empty());
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(FileBytes(), before);
}

// A break during the start pause acts at the first write of the first
// pass, after its load.
TEST_F(FailureTest, BreakDuringThePauseActsAfterTheFirstLoad) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  host_.BreakDuringPause = true;
  EXPECT_EQ(Run(""), 255);
  EXPECT_EQ(files_.Of(Kind::Read).size(), 1u);
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_TRUE(host_.Waits.empty()) << "no key is asked for";
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace editor::testing
