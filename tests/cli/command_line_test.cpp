// The command line: every form the program takes, and every fault of a line
// that cannot be run, with the exact line the user is told.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace cli {
namespace {

struct ParseCase {
  const char* Name;
  std::vector<const char*> Arguments;  // argv[1] onwards
  std::variant<CommandLine, UsageError> Expected;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Name; }
};

std::variant<CommandLine, UsageError> Parse(const std::vector<const char*>& arguments) {
  std::vector<const char*> argv = {"playeredit"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string Describe(const std::variant<CommandLine, UsageError>& result) {
  if (const UsageError* error = std::get_if<UsageError>(&result)) {
    return "usage error \"" + error->Message + "\"";
  }
  const CommandLine& line = std::get<CommandLine>(result);
  std::ostringstream out;
  out << "action " << static_cast<int>(line.What) << ", file \"" << line.FileName
      << "\", start player " << line.StartPlayer;
  return out.str();
}

CommandLine Edit(std::string file = "PLAYER.DAT", std::int16_t player = 0) {
  return {Action::Edit, std::move(file), player};
}
CommandLine List(std::string file = "PLAYER.DAT") { return {Action::List, std::move(file), 0}; }
CommandLine Help() { return {Action::Help}; }
CommandLine Version() { return {Action::Version}; }
UsageError Fault(std::string message) { return {std::move(message)}; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The cases run one after another in one process, so each also shows that
// a parse starts afresh after the one before (getopt_long keeps state).
TEST_P(ParseTest, GivesTheExpectedResult) {
  const auto result = Parse(GetParam().Arguments);
  EXPECT_EQ(result, GetParam().Expected)
      << "got " << Describe(result) << ", want " << Describe(GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    ::testing::Values(
        ParseCase{"NoArguments", {}, Edit()},
        ParseCase{"FileOperand", {"backup/old.dat"}, Edit("backup/old.dat")},
        ParseCase{"DashIsAPlainFileName", {"-"}, Edit("-")},
        ParseCase{"ShortPlayer", {"-p", "2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"ShortPlayerJoined", {"-p2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayer", {"--player", "2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayerWithEquals", {"--player=2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayerShortened", {"--pl=7"}, Edit("PLAYER.DAT", 7)},
        ParseCase{"HighestPlayer", {"-p", "32767"}, Edit("PLAYER.DAT", 32767)},
        ParseCase{"PlayerZero", {"-p", "0"}, Edit()},
        ParseCase{"LeadingZeros", {"-p", "0000000000000000000000007"}, Edit("PLAYER.DAT", 7)},
        ParseCase{"PlayerTwiceLastCounts", {"-p", "1", "--player=5"}, Edit("PLAYER.DAT", 5)},
        ParseCase{"OptionBehindTheFile", {"other.dat", "-p", "3"}, Edit("other.dat", 3)},
        ParseCase{"PlayerAndFile", {"--player", "4", "other.dat"}, Edit("other.dat", 4)},
        ParseCase{"DoubleDashThenDashFile", {"--", "-odd.dat"}, Edit("-odd.dat")},
        ParseCase{"DoubleDashThenHelpIsAFile", {"--", "--help"}, Edit("--help")},
        ParseCase{"PlayerThenDoubleDash", {"-p", "3", "--", "-p"}, Edit("-p", 3)},
        ParseCase{"ShortList", {"-l"}, List()},
        ParseCase{"LongListWithFile", {"--list", "game/PLAYER.DAT"}, List("game/PLAYER.DAT")},
        ParseCase{"ListTwice", {"-l", "x.dat", "--list"}, List("x.dat")},
        ParseCase{"ShortHelp", {"-h"}, Help()}, ParseCase{"LongHelp", {"--help"}, Help()},
        ParseCase{"ShortVersion", {"-V"}, Version()},
        ParseCase{"LongVersion", {"--version"}, Version()},
        ParseCase{"HelpAnswersAnUnknownOption", {"-x", "--help"}, Help()},
        ParseCase{"HelpAnswersABadValue", {"--help", "-p", "x"}, Help()},
        ParseCase{"HelpAnswersTwoFiles", {"a", "b", "-h"}, Help()},
        ParseCase{"HelpBeforeVersion", {"--version", "--help"}, Help()},
        ParseCase{"VersionAnswersListWithPlayer", {"-l", "-p", "1", "-V"}, Version()}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Faults, ParseTest,
    ::testing::Values(
        ParseCase{"UnknownShort", {"-x"}, Fault("unknown option '-x'")},
        ParseCase{"UnknownShortInACluster", {"-lx"}, Fault("unknown option '-x'")},
        ParseCase{"UnknownShortStartingACluster", {"--list", "-xl"}, Fault("unknown option '-x'")},
        ParseCase{"UnknownLong", {"--bogus"}, Fault("unknown option '--bogus'")},
        ParseCase{"UnknownLongWithValue", {"--bogus=1"}, Fault("unknown option '--bogus'")},
        ParseCase{"UnknownBehindTheFile", {"f.dat", "--bogus"}, Fault("unknown option '--bogus'")},
        ParseCase{"FirstFaultIsTold", {"-x", "-y", "-p"}, Fault("unknown option '-x'")},
        ParseCase{"ShortPlayerMissing", {"-p"}, Fault("-p needs a player number")},
        ParseCase{"ShortPlayerMissingInACluster", {"-lp"}, Fault("-p needs a player number")},
        ParseCase{"LongPlayerMissing", {"--player"}, Fault("--player needs a player number")},
        ParseCase{"PlayerNotANumber",
                  {"-p", "abc"},
                  Fault("-p takes a player number from 0 to 32767, not 'abc'")},
        ParseCase{"LongPlayerNotANumber",
                  {"--player", "1x"},
                  Fault("--player takes a player number from 0 to 32767, not '1x'")},
        ParseCase{"LongPlayerEmpty",
                  {"--player="},
                  Fault("--player takes a player number from 0 to 32767, not ''")},
        ParseCase{"PlayerTooHigh",
                  {"-p", "32768"},
                  Fault("-p takes a player number from 0 to 32767, not '32768'")},
        ParseCase{"PlayerFarTooHigh",
                  {"-p", "99999999999999999999"},
                  Fault("-p takes a player number from 0 to 32767, not '99999999999999999999'")},
        ParseCase{"PlayerNegative",
                  {"-p", "-1"},
                  Fault("-p takes a player number from 0 to 32767, not '-1'")},
        ParseCase{"PlayerWithPlus",
                  {"-p", "+1"},
                  Fault("-p takes a player number from 0 to 32767, not '+1'")},
        ParseCase{"PlayerWithBlank",
                  {"-p", " 1"},
                  Fault("-p takes a player number from 0 to 32767, not ' 1'")},
        ParseCase{"HelpWithValue", {"--help=yes"}, Fault("--help takes no value")},
        ParseCase{"ListWithValue", {"--list=x.dat"}, Fault("--list takes no value")},
        ParseCase{
            "TwoFiles", {"a.dat", "b.dat"}, Fault("one FILE at most, not 2: 'a.dat', 'b.dat'")},
        ParseCase{"TwoFilesAfterDoubleDash",
                  {"a.dat", "--", "-b"},
                  Fault("one FILE at most, not 2: 'a.dat', '-b'")},
        ParseCase{"ListWithPlayer",
                  {"-l", "-p", "1"},
                  Fault("--list lists every player; it takes no --player")},
        ParseCase{"PlayerWithList",
                  {"--player=0", "x.dat", "--list"},
                  Fault("--list lists every player; it takes no --player")}),
    [](const auto& info) { return std::string(info.param.Name); });

// getopt_long reorders what it is given; the caller's argv stays as it was.
TEST(ParseCommandLine, LeavesArgvAsItWas) {
  const std::vector<const char*> argv = {"playeredit", "file.dat", "-p", "3", nullptr};
  std::vector<const char*> copy = argv;
  const auto result = ParseCommandLine(4, copy.data());
  EXPECT_EQ(result, (std::variant<CommandLine, UsageError>(Edit("file.dat", 3))));
  EXPECT_EQ(copy, argv);
}

TEST(UsageErrorLine, IsOneLineNamingTheProgramAndPointingToHelp) {
  EXPECT_EQ(UsageErrorLine(Fault("unknown option '-x'")),
            "playeredit: unknown option '-x' (see 'playeredit --help')\n");
}

TEST(UsageText, BeginsWithTheUsageLineAndFitsTheTerminal) {
  const std::string_view text = UsageText();
  EXPECT_TRUE(text.starts_with("Usage: playeredit [OPTION]... [FILE]\n")) << text;
  ASSERT_TRUE(text.ends_with("\n"));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    start = end + 1;
  }
  for (const char* option : {"-p, --player=N", "-l, --list", "-h, --help", "-V, --version"}) {
    EXPECT_NE(text.find(option), std::string_view::npos) << option << " is not described";
  }
}

}  // namespace
}  // namespace cli
