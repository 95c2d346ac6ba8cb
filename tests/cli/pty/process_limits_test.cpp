// What every form of the real binary meets from the process it is started
// in, as the editor does: a file-size limit (`ulimit -f`) ends the scripted
// edits and the listing to a file with 101 and the report, not by SIGXFSZ
// with nothing said; and standard descriptors closed on arrival are taken
// before the player file is opened, so it never lands on one of them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/pty/cli_run.h"
#include "playerfile/other_locker.h"

namespace cli::testing {

using namespace editor::testing;
namespace {

namespace fs = std::filesystem;

// 1000 records: 95,000 bytes, past the limit below.
constexpr int Records = 1000;
// `ulimit -f 10` in the shell's 512-byte blocks.
constexpr std::size_t LimitBytes = 10 * 512;

struct LimitCase {
  const char* Name;
  std::string Command;  // run by the shell in the scratch folder; $0 is playeredit
  // "stderr": the player file's stop said in words there; else how the line
  // on standard error starts.
  std::string Report;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }
};

class FileSizeLimitTest : public CliRun, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FileSizeLimitTest, EndsWith101AndTheReport) {
  const LimitCase& c = GetParam();
  WriteFile(SampleFile(Records));
  const Bytes before = FileBytes();
  std::string table = "player\tgold\n";
  for (int i = 0; i < Records; ++i) table += std::to_string(i) + "\t7\n";
  playerfile::testing::WriteBytes(Directory() / "t.tsv", Bytes(table.begin(), table.end()));

  const testsupport::DetachedRun run = Shell("ulimit -f 10 && " + c.Command);
  ASSERT_TRUE(run.Status.IsCode(101)) << run.Status << "\n" << run.StandardErrorText;
  if (c.Report == "stderr") {
    // Standard output holds only data; the stop is said on standard error.
    EXPECT_EQ(run.StandardOutputText, "");
    // The journal, written first, is past the limit too: said, and the
    // change goes on to the player file's own stop.
    EXPECT_EQ(run.StandardErrorText,
              "playeredit: No journal: PLAYER.DAT.journal: File too large; changes cannot be "
              "undone\nplayeredit: PLAYER.DAT: File too large\n");
    // Past the limit the file is as it was.
    const Bytes after = FileBytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + LimitBytes, after.end(), before.begin() + LimitBytes));
  } else {
    EXPECT_TRUE(run.StandardErrorText.starts_with(c.Report)) << run.StandardErrorText;
    EXPECT_NE(run.StandardErrorText.find("Runtime error 101 at "), std::string::npos);
    EXPECT_EQ(fs::file_size(Directory() / "out.tsv"), LimitBytes);
    EXPECT_EQ(FileBytes(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FileSizeLimitTest,
    ::testing::Values(LimitCase{"SetAll", "exec \"$0\" --all --set turns_left=10", "stderr"},
                      LimitCase{"Apply", "exec \"$0\" --apply t.tsv", "stderr"},
                      LimitCase{"ListingToAFile", "exec \"$0\" -l > out.tsv",
                                "playeredit: standard output: File too large: "},
                      LimitCase{"DryRunToAFile", "exec \"$0\" -n --all --set gold=5 > out.tsv",
                                "playeredit: standard output: File too large: "}),
    [](const auto& info) { return std::string(info.param.Name); });

// Where a descriptor leads, as the process's own table says.
std::string Target(pid_t pid, int fd) {
  std::error_code error;
  const fs::path target =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? "(closed)" : target.string();
}

// Started with standard input, output and error closed, a batch waits for
// a lock with the player file open: the file is on a descriptor of its
// own, the three closed ones hold /dev/null, and the batch goes on once let
// go.
class StandardDescriptorsTest : public CliRun {};

TEST_F(StandardDescriptorsTest, ClosedOnesNeverTakeThePlayerFile) {
  WriteFile(SampleFile(3));
  const std::string player = fs::canonical(File()).string();
  playerfile::testing::OtherLocker lock(File().c_str(), 0, 0);
  ASSERT_TRUE(lock.Held());

  testsupport::LaunchOptions options =
      CliLaunch({"-c", "exec \"$0\" --all --set gold=5 <&- >&- 2>&-", PLAYEREDIT_PATH}, "/bin/sh");
  testsupport::PtySession session(options);
  const bool opened = session.TryWaitUntil(
      [&] {
        for (int fd = 0; fd < 16; ++fd) {
          if (Target(session.Pid(), fd) == player) return true;
        }
        return false;
      },
      testsupport::DefaultTimeout);
  ASSERT_TRUE(opened) << "the batch never opened the file";
  // Looked at once the file is open, not in the same sweep: a sweep that
  // read the low descriptors before the batch filled them would see them
  // closed and the file open just after.
  std::vector<std::string> where;
  for (int fd = 0; fd < 3; ++fd) where.push_back(Target(session.Pid(), fd));
  EXPECT_EQ(where[0], "/dev/null");
  EXPECT_EQ(where[1], "/dev/null");
  EXPECT_EQ(where[2], "/dev/null");

  lock.LetGo();
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(0)) << *session.Status();
  Bytes expected = SampleFile(3);
  for (int i = 0; i < 3; ++i) expected = WithField(expected, i, fields::Gold, LittleEndian(5, 4));
  EXPECT_EQ(FileBytes(), expected);
}

}  // namespace
}  // namespace cli::testing
