// The roster ("*") on the scripted host: what it reads of the file, that it
// never writes or locks, the handle it lets go, and a failed read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "editor/editor_run.h"
#include "playerfile/host_errors.h"

namespace editor::testing {
namespace {

using Kind = FileCall::Kind;
namespace ek = console::extended_key;

constexpr std::size_t BlockBytes = 689 * RecordSize;

class RosterRunTest : public EditorRun {
 protected:
  void Key(std::uint8_t extended) {
    host_.Keys.push_back({console::KeyEvent::Kind::Extended, extended});
  }
  void Type(std::string_view keys) { host_.Type(keys); }
};

// Opening reads the whole file in the search's blocks, then the window's
// rows in one read; a row down within the window reads nothing, a page
// down one read for its rows; a filter character the blocks again. Nothing
// is written or locked until the pass after it writes its record back, and
// the roster's own handle is closed when it goes.
TEST_F(RosterRunTest, ReadsInBlocksAndTheWindowAndNeverWrites) {
  WriteFile(SampleFile(2000));
  std::size_t opened = 0;
  std::size_t leaving = 0;
  host_.WhileWaiting = [&](std::size_t key) {
    // Key 2 is the roster's first: "*" and Enter came before it.
    if (key == 2) opened = files_.Calls.size();
    if (key == 6) leaving = files_.Calls.size();
  };
  Type("*\r");
  Key(ek::Down);
  Key(ek::PageDown);
  Type("y");
  Key(ek::PageUp);
  Type("\r0\r");
  ASSERT_EQ(Run(""), 0);

  std::vector<std::size_t> reads;
  for (std::size_t i = 0; i < opened; ++i) {
    if (files_.Calls[i].What == Kind::Read && files_.Calls[i].Count >= RecordSize * 20) {
      reads.push_back(files_.Calls[i].Count);
    }
  }
  // 689 + 689 + 622 records, then the 22 rows the window shows.
  EXPECT_EQ(reads,
            (std::vector<std::size_t>{BlockBytes, BlockBytes, 622 * RecordSize, 22 * RecordSize}));
  const std::vector<FileCall> during(files_.Calls.begin(),
                                     files_.Calls.begin() + static_cast<std::ptrdiff_t>(leaving));
  for (const FileCall& call : during) {
    EXPECT_NE(call.What, Kind::Write);
    EXPECT_NE(call.What, Kind::Lock);
  }
  // The roster's handle closed once Enter is taken, before the pass writes.
  const auto firstWrite =
      std::find_if(files_.Calls.begin() + static_cast<std::ptrdiff_t>(leaving), files_.Calls.end(),
                   [](const FileCall& call) { return call.What == Kind::Write; });
  EXPECT_NE(std::find_if(files_.Calls.begin() + static_cast<std::ptrdiff_t>(leaving), firstWrite,
                         [](const FileCall& call) { return call.What == Kind::Close; }),
            firstWrite);
  // The pass's write-back of player 0, then the "0" pass on the one chosen:
  // the highlight (player 23, no "y" in Dunstan Ironside) went to the first
  // Quarry, player 2, and Page Up kept it there.
  const std::vector<FileCall> writes = files_.Of(Kind::Write);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Offset, 0);
  EXPECT_EQ(writes[1].Offset, 2 * static_cast<std::int64_t>(RecordSize));
  EXPECT_EQ(FileBytes(), SampleFile(2000));
}

// A read of the roster's that fails stops the program with the failure's
// code, as every failed file operation does, before the pass writes.
TEST_F(RosterRunTest, AFailedReadStopsTheProgram) {
  WriteFile(SampleFile(6));
  // Read 0: the load; 1: the roster's first block.
  files_.Faults.push_back({Kind::Read, 1, EIO});
  Type("*\r");
  Key(ek::Down);
  Type("\r0\r");
  EXPECT_EQ(Run(""), playerfile::FailureCodeForHostError(EIO) & 0xFF);
  EXPECT_TRUE(files_.Of(Kind::Write).empty());
  EXPECT_EQ(host_.StandardOutput.substr(0, 14), "Runtime error ");
}

}  // namespace
}  // namespace editor::testing
