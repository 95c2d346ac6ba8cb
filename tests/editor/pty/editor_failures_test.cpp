// How the real editor stops on a failure: the report line on standard
// output, the exit status, and the file as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor_session.h"

namespace editor::testing {
namespace {

using FailureTest = EditorSession;

// Nothing is drawn: the screen stays empty.
TEST_F(FailureTest, MissingFileStopsWith002BeforeAnythingIsDrawn) {
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(EndsWith(2));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 2));
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n"), std::string::npos) << session.Dump();
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// Without a terminal the editor stops before it looks for the file: a
// missing file would otherwise have given 002.
TEST_F(FailureTest, NoTerminalStopsWith105BeforeTheFileIsOpened) {
  testsupport::LaunchOptions options;
  options.Program = PLAYEREDIT_PATH;
  options.WorkingDirectory = Directory().string();
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsCode(105)) << run.Status;
  EXPECT_TRUE(IsReport(run.StandardOutputText, 105));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

// A read-only file, the editor run as an unprivileged user so that the
// file's mode holds under root too.
TEST_F(FailureTest, ReadOnlyFileStopsWith005BeforeAnythingIsDrawn) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  testsupport::PtySession& session = StartUnprivileged();
  ASSERT_TRUE(EndsWith(5));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 5));
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n"), std::string::npos) << session.Dump();
  EXPECT_EQ(FileBytes(), before);
}

// The same user with a writable file: the editor works as that user, so the
// 005 above comes from the file's mode.
TEST_F(FailureTest, UnprivilegedUserEditsAWritableFile) {
  const Bytes before = SampleFile(1);
  WriteFile(before);
  ASSERT_EQ(::chmod(File().c_str(), 0666), 0);
  testsupport::PtySession& session = StartUnprivileged();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("6\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Mines: ", 19));
  ASSERT_TRUE(Command("9", 0));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), WithField(before, 0, fields::Mines, LittleEndian(9, 2)));
}

// An empty file opens; the start screen comes, then the first load fails.
TEST_F(FailureTest, EmptyFileStopsWith100AfterTheStartScreen) {
  WriteFile({});
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(session.WaitForText("Orrindale", 11));
  ASSERT_TRUE(EndsWith(100));
  EXPECT_GE(SinceStart(), 3000ms);
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 100));
  EXPECT_TRUE(ScreenShows(session, StartScreenTexts()));
  EXPECT_EQ(FileBytes(), Bytes{});
}

struct TypedCase {
  const char* Name;
  const char* Command;
  const char* Answer;
  int Code;
  friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.Name; }
};

class TypedValueFailureTest : public EditorSession,
                              public ::testing::WithParamInterface<TypedCase> {};

// Not a number (106) or too large for a 16-bit field (201): the run stops
// before the write-back, so the file keeps the old value.
TEST_P(TypedValueFailureTest, StopsAndLeavesTheFile) {
  const Bytes before = SampleFile(2);
  WriteFile(before);
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send(std::string(GetParam().Command) + "\r"));
  ASSERT_TRUE(session.WaitForText("Enter New ", 19));
  ASSERT_TRUE(session.Send(std::string(GetParam().Answer) + "\r"));
  ASSERT_TRUE(EndsWith(GetParam().Code));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), GetParam().Code));
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Values, TypedValueFailureTest,
                         ::testing::Values(TypedCase{"GoldNotANumber", "1", "12abc", 106},
                                           TypedCase{"GoldTooLarge", "1", "2147483648", 106},
                                           TypedCase{"LaborersAboveRange", "4", "32768", 201},
                                           TypedCase{"TurnsLeftBelowRange", "7", "-32769", 201}),
                         [](const auto& info) { return std::string(info.param.Name); });

// One record more than the 16-bit player number can reach: "]" stops with
// 201 before the write-back.
TEST_F(FailureTest, NextPlayerInAFileOfMoreThan32768RecordsStopsWith201) {
  WriteFile(RecordImage(SampleMiner(0)));
  std::filesystem::resize_file(File(), 32769u * RecordSize);
  const Bytes before = FileBytes();
  testsupport::PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("]\r"));
  ASSERT_TRUE(EndsWith(201));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 201));
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace editor::testing
