// Whole records read many at a time: as many as fit the buffer and the
// file holds whole, however the host hands the bytes over.

#include "playerfile/record_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <vector>

#include "playerfile/player_record.h"

namespace playerfile {
namespace {

constexpr std::size_t Size = PlayerRecord::Size;

// A file in memory that hands over at most `Piece` bytes a read and fails
// reads from byte `FailFrom` on.
class MemoryFile final : public FileOps {
 public:
  std::vector<std::uint8_t> Bytes;
  std::size_t Piece = 1 << 20;
  std::int64_t FailFrom = -1;
  int Reads = 0;

  FileResult ReadAt(int, std::uint8_t* buffer, std::size_t count, std::int64_t offset) override {
    ++Reads;
    if (FailFrom >= 0 && offset >= FailFrom) return {-1, EIO};
    const auto at = static_cast<std::size_t>(offset);
    if (at >= Bytes.size()) return {0, 0};
    std::size_t n = std::min({count, Piece, Bytes.size() - at});
    if (FailFrom >= 0) n = std::min(n, static_cast<std::size_t>(FailFrom) - at);
    std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    return {static_cast<std::int64_t>(n), 0};
  }
  FileResult Open(const char*, Access) override { return {}; }
  FileResult Seekable(int) override { return {}; }
  FileResult Read(int, std::uint8_t*, std::size_t) override { return {-1, ESPIPE}; }
  FileResult WriteAt(int, const std::uint8_t*, std::size_t, std::int64_t) override {
    return {-1, EBADF};
  }
  FileResult Length(int) override { return {static_cast<std::int64_t>(Bytes.size()), 0}; }
  FileResult Sync(int) override { return {}; }
  FileResult Lock(int, std::int64_t, std::size_t) override { return {}; }
  FileResult LockShared(int, std::int64_t, std::size_t) override { return {}; }
  FileResult Unlock(int, std::int64_t, std::size_t) override { return {}; }
  FileIdentity Identify(int) override { return {}; }
  FileIdentity IdentifyName(const char*) override { return {}; }
  FileResult Close(int) override { return {}; }
};

struct BlockCase {
  const char* Name;
  std::size_t FileBytes;
  std::int64_t First;
  std::size_t BufferBytes;
  std::size_t Piece;
  std::size_t Records;  // read whole into the buffer
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.Name; }
};

class RecordBlockTest : public ::testing::TestWithParam<BlockCase> {};

// Each byte of the file is its offset's low bits, so the records read can
// be told from those of another place.
TEST_P(RecordBlockTest, ReadsTheWholeRecordsThatFit) {
  MemoryFile file;
  for (std::size_t i = 0; i < GetParam().FileBytes; ++i) {
    file.Bytes.push_back(static_cast<std::uint8_t>(i * 7));
  }
  file.Piece = GetParam().Piece;
  std::vector<std::uint8_t> buffer(GetParam().BufferBytes, 0xEE);
  const RecordBlock block = ReadRecordBlock(file, 3, GetParam().First, buffer);
  EXPECT_EQ(block.HostError, 0);
  ASSERT_EQ(block.Records, GetParam().Records);
  const auto from = static_cast<std::size_t>(GetParam().First) * Size;
  for (std::size_t i = 0; i < block.Records * Size; ++i) {
    ASSERT_EQ(buffer[i], static_cast<std::uint8_t>((from + i) * 7)) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RecordBlockTest,
    ::testing::Values(BlockCase{"AsManyAsFit", 100 * Size, 10, 20 * Size, 1 << 20, 20},
                      BlockCase{"BufferNotAWholeNumberOfRecords", 100 * Size, 0, 3 * Size + 94,
                                1 << 20, 3},
                      BlockCase{"BufferSmallerThanARecord", 100 * Size, 0, Size - 1, 1 << 20, 0},
                      BlockCase{"UpToTheEnd", 100 * Size, 95, 20 * Size, 1 << 20, 5},
                      BlockCase{"TrailingPartialRecordLeftOut", 100 * Size + 40, 95, 20 * Size,
                                1 << 20, 5},
                      BlockCase{"FromTheEnd", 100 * Size, 100, 20 * Size, 1 << 20, 0},
                      BlockCase{"PastTheEnd", 100 * Size, 5000, 20 * Size, 1 << 20, 0},
                      BlockCase{"InPiecesEndingInsideRecords", 100 * Size, 3, 20 * Size, 40, 20},
                      BlockCase{"OneByteAPiece", 10 * Size + 3, 7, 20 * Size, 1, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// A failure after part of the block: the whole records before it, and the
// host's error.
TEST(RecordBlock, AFailureKeepsTheWholeRecordsReadBeforeIt) {
  MemoryFile file;
  file.Bytes.assign(100 * Size, 0x41);
  file.Piece = 2 * Size;
  file.FailFrom = 5 * Size + 30;
  std::vector<std::uint8_t> buffer(20 * Size);
  const RecordBlock block = ReadRecordBlock(file, 3, 1, buffer);
  EXPECT_EQ(block.HostError, EIO);
  EXPECT_EQ(block.Records, 4u);
}

// One read for a block the host hands over whole.
TEST(RecordBlock, IsOneReadWhenTheHostHandsItAllOver) {
  MemoryFile file;
  file.Bytes.assign(1000 * Size, 0x41);
  std::vector<std::uint8_t> buffer(689 * Size);
  EXPECT_EQ(ReadRecordBlock(file, 3, 0, buffer).Records, 689u);
  EXPECT_EQ(file.Reads, 1);
}

}  // namespace
}  // namespace playerfile
