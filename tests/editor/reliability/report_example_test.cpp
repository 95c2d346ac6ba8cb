// The README's example of a run-time error report is what the editor
// really prints for that case, so the example cannot go stale: a moved
// check changes the location, and this test then names the line to write.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "console/runtime_error.h"
#include "reliability_session.h"

namespace reliability {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example (a value typed for gold that is not a number), run end to end.
TEST_F(ReliabilityTest, ReadmeExampleReportIsWhatTheEditorPrints) {
  const std::filesystem::path source = PLAYEREDIT_SOURCE_DIR;
  const std::string readme = ReadText(source / "README.md");
  std::smatch example;
  ASSERT_TRUE(std::regex_search(
      readme, example,
      std::regex("\n(Runtime error (\\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.)\n")))
      << "no example report in the README";
  ASSERT_EQ(example[2], "106") << "this test runs the example of a value that is not a number";

  WriteFile(editor::testing::SampleFile(1));
  PtySession& session = Start();
  ASSERT_TRUE(WaitForPlayer(0));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(session.Send("12abc\r"));
  ASSERT_TRUE(EndsWithCode(106));
  EXPECT_EQ(session.StandardOutputText(), example[1].str() + "\r\n")
      << "the README's example report is stale";

  // Its explanation names the same place: the file's number in the table of
  // source files, and the line in decimal.
  std::smatch place;
  ASSERT_TRUE(std::regex_search(
      readme, place, std::regex("`([0-9A-F]{4}):([0-9A-F]{4})` is line (\\d+) of `([^`]+)`")))
      << "no explanation of the example's location in the README";
  EXPECT_EQ(place[1], example[3]);
  EXPECT_EQ(place[2], example[4]);
  EXPECT_EQ(console::SourceFileNumber(place[4].str()), std::stoi(place[1].str(), nullptr, 16));
  EXPECT_EQ(std::stoi(place[3].str()), std::stoi(place[2].str(), nullptr, 16));
}

}  // namespace
}  // namespace reliability
