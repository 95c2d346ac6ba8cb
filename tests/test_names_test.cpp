// The names the test programs give their cases, as a person reads them in
// the test output: every row of a table is named by its case (a table with
// no name generator numbers its rows 0, 1, 2 ...), and what a listing shows
// of a row's value is printable ASCII, never the raw bytes of an object that
// has no printer (pointers among them, which change from run to run).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/pty_session.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool PrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

TEST(TestNames, EveryTableRowIsNamedByItsCaseInPrintableAscii) {
  const std::vector<std::string> programs = Lines([] {
    std::ifstream in(TEST_PROGRAMS_FILE);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }());
  ASSERT_FALSE(programs.empty()) << "no test programs listed in " << TEST_PROGRAMS_FILE;
  for (const std::string& program : programs) {
    testsupport::LaunchOptions options;
    options.Program = program;
    options.Arguments = {"--gtest_list_tests"};
    const testsupport::DetachedRun run =
        testsupport::RunWithoutTerminal(options, testsupport::Milliseconds{60000});
    ASSERT_TRUE(run.Status.IsCode(0)) << program << ": " << run.Status << "\n"
                                      << run.StandardErrorText;
    std::string suite;
    for (const std::string& line : Lines(run.StandardOutputText)) {
      EXPECT_TRUE(PrintableAscii(line)) << program << ": " << testsupport::Quoted(line);
      if (!line.starts_with("  ")) {
        suite = line.substr(0, line.find(' '));
        continue;
      }
      const std::string comment = "  # GetParam() = ";
      const std::size_t at = line.find(comment);
      const std::string test = line.substr(2, at == std::string::npos ? std::string::npos : at - 2);
      if (at == std::string::npos) continue;
      const std::string row = test.substr(test.rfind('/') + 1);
      EXPECT_FALSE(AllDigits(row)) << program << ": " << suite << test
                                   << " is numbered, not named (a table with no name generator)";
      EXPECT_EQ(line.find("-byte object <", at), std::string::npos)
          << program << ": " << suite << test << " shows its value as bytes (no PrintTo)";
    }
  }
}

}  // namespace
