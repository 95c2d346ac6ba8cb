// A table read whole, up to a bound: a file that says it is larger is not
// read at all, and an endless one (/dev/zero) is read no further than one
// byte past the bound; at the bound or under it, every byte comes.

#include "cli/input_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "editor/editor_run.h"
#include "playerfile/scratch_dir.h"

namespace cli {
namespace {

using editor::testing::FileCall;
using editor::testing::RecordingFileOps;

constexpr std::size_t Most = 100'000;

struct BoundCase {
  const char* Name;
  std::size_t Size;  // of the file written
  bool TooLarge;
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.Name; }
};

class InputBoundTest : public ::testing::TestWithParam<BoundCase> {
 protected:
  playerfile::testing::ScratchDir dir_;
  RecordingFileOps files_;
};

TEST_P(InputBoundTest, ReadsAFileUpToTheBound) {
  const std::string text(GetParam().Size, 'x');
  playerfile::testing::WriteBytes("t.tsv", {text.begin(), text.end()});
  const InputText input = ReadInputText(files_, "t.tsv", Most);
  EXPECT_EQ(input.Error, 0);
  EXPECT_EQ(input.TooLarge, GetParam().TooLarge);
  if (GetParam().TooLarge) {
    EXPECT_EQ(input.Text, "");
    EXPECT_TRUE(files_.Of(FileCall::Kind::ReadNext).empty()) << "its length said enough";
  } else {
    EXPECT_EQ(input.Text, text);
  }
  EXPECT_EQ(files_.Of(FileCall::Kind::Close).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InputBoundTest,
                         ::testing::Values(BoundCase{"Empty", 0, false},
                                           BoundCase{"Small", 10, false},
                                           BoundCase{"AtTheBound", Most, false},
                                           BoundCase{"OneBytePast", Most + 1, true},
                                           BoundCase{"FarPast", 50 * Most, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A file without a length of its own, never ending: it is read to one byte
// past the bound, in reads that never ask for more.
TEST_F(InputBoundTest, AnEndlessFileIsReadToOneBytePastTheBound) {
  const InputText input = ReadInputText(files_, "/dev/zero", Most);
  EXPECT_EQ(input.Error, 0);
  EXPECT_TRUE(input.TooLarge);
  EXPECT_EQ(input.Text, "");
  std::size_t asked = 0;
  for (const FileCall& read : files_.Of(FileCall::Kind::ReadNext)) asked += read.Count;
  EXPECT_EQ(asked, Most + 1);
}

TEST_F(InputBoundTest, AFailedReadIsItsError) {
  playerfile::testing::WriteBytes("t.tsv", {'a'});
  files_.Faults.push_back({FileCall::Kind::ReadNext, 0, EIO});
  const InputText input = ReadInputText(files_, "t.tsv", Most);
  EXPECT_EQ(input.Error, EIO);
  EXPECT_FALSE(input.TooLarge);
}

}  // namespace
}  // namespace cli
