// A run-time stop said in words: the system's own words for the host's
// error, the code's meaning where there is none, and the file named only
// when it is the file that failed.

#include "cli/failure_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace cli {
namespace {

struct WordsCase {
  const char* Name;
  int Code;
  int HostError;
  std::string Line;
  friend void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.Name; }
};

class FailureLineTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(FailureLineTest, SaysTheCauseAsGnuToolsDo) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(FailureLine("game/PLAYER.DAT", static_cast<std::uint16_t>(c.Code), c.HostError),
            c.Line);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailureLineTest,
    ::testing::Values(
        WordsCase{"Missing", 2, ENOENT, "playeredit: game/PLAYER.DAT: No such file or directory\n"},
        WordsCase{"Denied", 5, EACCES, "playeredit: game/PLAYER.DAT: Permission denied\n"},
        WordsCase{"ReadOnlyFileSystem", 5, EROFS,
                  "playeredit: game/PLAYER.DAT: Read-only file system\n"},
        WordsCase{"Folder", 5, EISDIR, "playeredit: game/PLAYER.DAT: Is a directory\n"},
        WordsCase{"Fifo", 5, ESPIPE,
                  "playeredit: game/PLAYER.DAT: not a file of records (a pipe, a FIFO, a socket "
                  "or a terminal)\n"},
        WordsCase{"LinkLoop", 3, ELOOP,
                  "playeredit: game/PLAYER.DAT: Too many levels of symbolic links\n"},
        WordsCase{"DiskFull", 101, ENOSPC,
                  "playeredit: game/PLAYER.DAT: No space left on device\n"},
        WordsCase{"DeviceError", 155, EIO, "playeredit: game/PLAYER.DAT: Input/output error\n"},
        WordsCase{"ShortRead", 100, 0,
                  "playeredit: game/PLAYER.DAT: fewer than 95 bytes could be read: the file is "
                  "empty, cut short, or holds no such player\n"},
        WordsCase{"ShortWrite", 101, 0,
                  "playeredit: game/PLAYER.DAT: fewer than 95 bytes could be written\n"},
        // Not the file's: the file goes unnamed.
        WordsCase{"NoTerminal", 105, 0,
                  "playeredit: no terminal to draw on and read the keys from\n"},
        WordsCase{"TerminalGone", 155, 0, "playeredit: the terminal went away\n"},
        WordsCase{"NotANumber", 106, 0, "playeredit: the value typed is not a number\n"},
        WordsCase{"OutOfHandlesForTheTerminal", 4, 0, "playeredit: Too many open files\n"},
        WordsCase{"RangeCheck", 201, 0,
                  "playeredit: a value does not fit its 16-bit field, or the file holds more "
                  "than 32768 players\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file name that would act on a terminal is shown escaped.
TEST(FailureLine, ShowsTheFileNamePrintable) {
  EXPECT_EQ(FailureLine("a\x1b]0;x\a\n.dat", 2, ENOENT),
            "playeredit: a\\033]0;x\\007\\n.dat: No such file or directory\n");
}

}  // namespace
}  // namespace cli
