#include "console/runtime_error.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace console {
namespace {

struct ReportCase {
  const char* Name;
  std::uint16_t Code;
  std::string File;
  std::uint32_t Line;
  std::string Expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.Code << " " << c.File << ":" << c.Line;
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, IsExact) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(RuntimeErrorReport(c.Code, c.File, c.Line), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    testing::Values(
        ReportCase{"PathOfTheCheckout", 106, "/work/main/src/console/line_buffer.cpp", 42,
                   "Runtime error 106 at 000A:002A.\r\n"},
        ReportCase{"PathUnderSrc", 2, "src/playerfile/player_file.cpp", 0x1F3,
                   "Runtime error 002 at 0005:01F3.\r\n"},
        ReportCase{"BaseName", 201, "editor_main.cpp", 255, "Runtime error 201 at 0002:00FF.\r\n"},
        ReportCase{"LineOfFourHexDigits", 155, "/x/terminal_host.cpp", 0xABCD,
                   "Runtime error 155 at 000E:ABCD.\r\n"},
        ReportCase{"MainIsTheFirstFile", 5, "/x/src/editor/main.cpp", 7,
                   "Runtime error 005 at 0001:0007.\r\n"},
        // Only the low 8 bits of the code are reported.
        ReportCase{"CodeAbove255", 0x1FF, "main.cpp", 1, "Runtime error 255 at 0001:0001.\r\n"},
        ReportCase{"Code256", 256, "main.cpp", 1, "Runtime error 000 at 0001:0001.\r\n"},
        // Files the table does not know, also near misses of a known name.
        ReportCase{"UnknownFile", 100, "/somewhere/else.cpp", 16,
                   "Runtime error 100 at 0000:0010.\r\n"},
        ReportCase{"KnownNameWithAPrefix", 100, "/x/xmain.cpp", 16,
                   "Runtime error 100 at 0000:0010.\r\n"},
        ReportCase{"KnownNameWithASuffix", 100, "main.cpp.orig", 16,
                   "Runtime error 100 at 0000:0010.\r\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.Name); });

TEST(ReportLine, TakesTheLocationOfTheCaller) {
  const std::source_location here = std::source_location::current();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error 201 at 0000:%04X.\r\n",
                static_cast<unsigned>(here.line()));
  EXPECT_EQ(RuntimeErrorReport(201, here), expected);
}

// Every source file of the program must have a number, or a stop detected
// in it could not be traced back from its report. (Headers are listed too,
// but only a source file is where checks normally are.)
TEST(SourceFileTable, ListsEveryProgramSource) {
  const std::filesystem::path src =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "src";
  if (!std::filesystem::is_directory(src)) GTEST_SKIP() << "sources not found at " << src;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp") continue;
    ++files;
    EXPECT_NE(SourceFileNumber(entry.path().string()), 0)
        << entry.path() << " needs an entry at the end of SourceFiles in runtime_error.cpp";
  }
  EXPECT_GT(files, 0);
}

// Standard output a pipe nobody reads: the text is lost, and no SIGPIPE
// ends the program there or later, so it ends with the status it chose.
// A SIGPIPE that was already waiting is left waiting.
TEST(StandardOutput, ABrokenPipeLosesTheTextAndNothingElse) {
  for (const bool alreadyWaiting : {false, true}) {
    SCOPED_TRACE(alreadyWaiting ? "a SIGPIPE already waiting" : "none waiting");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int fds[2];
      if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(100);
      ::close(fds[0]);
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      if (alreadyWaiting) {
        ::sigprocmask(SIG_BLOCK, &pipe, nullptr);
        ::raise(SIGPIPE);
      }
      WriteStandardOutput("Runtime error 002 at 0002:0021.\r\n");
      sigset_t pending;
      sigpending(&pending);
      if ((sigismember(&pending, SIGPIPE) == 1) != alreadyWaiting) ::_exit(101);
      if (!alreadyWaiting) ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
      ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << strsignal(WTERMSIG(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
  }
}

}  // namespace
}  // namespace console
