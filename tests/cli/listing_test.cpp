// The listing of the players: each line as the player screen shows the
// record, never a control character from the file, one sequential pass over
// the file however the host hands the bytes over, and a stop that keeps what
// was listed before it.

#include "cli/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/listing_lines.h"
#include "cli/output_stream.h"
#include "editor/editor_run.h"
#include "editor/player_image.h"
#include "playerfile/other_locker.h"
#include "playerfile/scratch_dir.h"

namespace cli::testing {

// The player images, runs and sessions of the editor's own tests.
using namespace editor::testing;
namespace {

constexpr const char* Header = ListingHeaderLine;

playerfile::PlayerRecord AsRecord(const Bytes& image) {
  playerfile::PlayerRecord record;
  std::copy_n(image.begin(), RecordSize, record.Bytes.begin());
  return record;
}

std::string Line(std::int64_t player, const Bytes& image) {
  std::string line;
  AppendListingLine(line, player, AsRecord(image));
  return line;
}

TEST(ListingHeader, NamesTheColumnsInOrder) { EXPECT_EQ(ListingHeader(), Header); }

// Hostile bytes in the names and the date: each comes out as the glyph the
// screen draws for it (0 and 255 as a blank), over-long length bytes are cut
// to the field, numbers are shown as the screen shows them, Slot as stored.
TEST(ListingLine, ShowsTheRecordAsTheScreenDoes) {
  Bytes image(RecordSize, 'z');  // what lies behind each value must not show
  PutShortString(image, fields::FirstName.Offset, std::string("\x1b[2J\r\n\t\a\x9b", 9));
  image[fields::LastName.Offset] = 200;  // 30 characters are all the field holds
  for (std::size_t i = 0; i < 30; ++i) {
    image[fields::LastName.Offset + 1 + i] = static_cast<std::uint8_t>('a' + i % 26);
  }
  PutShortString(image, fields::LastPlayed.Offset, std::string("\x00|\xff|\x7f", 5));
  PutInteger(image, fields::Gold.Offset, -1, 4);
  PutInteger(image, fields::CoinsOnHand.Offset, -2147483648LL, 4);
  PutInteger(image, fields::CoinsInBank.Offset, 2147483647, 4);
  PutInteger(image, fields::Laborers.Offset, -32768, 2);
  PutInteger(image, fields::Carts.Offset, 32767, 2);
  PutInteger(image, fields::Mines.Offset, 0, 2);
  PutInteger(image, fields::TurnsUsed.Offset, -32768, 2);  // 10 + 32768 wraps
  PutInteger(image, fields::Slot.Offset, -5, 2);

  EXPECT_EQ(Line(40000, image),
            "40000\t"
            "\xE2\x86\x90[2J\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x80\xA2\xC2\xA2\t"
            "abcdefghijklmnopqrstuvwxyzabcd\t"
            "-1\t-2147483648\t2147483647\t-32768\t32767\t0\t-32758\t-5\t"
            " | |\xE2\x8C\x82\n");
}

// Whatever a byte of a name or the date is, the line holds exactly its 11
// tabs and one line end, and no other control character.
TEST(ListingLine, NoByteOfTheFileBecomesAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    Bytes image(RecordSize, static_cast<std::uint8_t>(b));
    image[fields::FirstName.Offset] = 30;
    image[fields::LastName.Offset] = 255;
    image[fields::LastPlayed.Offset] = 10;
    const std::string line = Line(0, image);
    int tabs = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c == '\t') {
        ++tabs;
        continue;
      }
      EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b << " gives " << int(c) << " at " << i;
    }
    EXPECT_EQ(tabs, 11) << "byte " << b;
    EXPECT_EQ(line.back(), '\n') << "byte " << b;
  }
}

// The host's file calls, handing over at most `Piece` bytes a read, as a
// pipe or a network file system may.
class PieceByPiece final : public RecordingFileOps {
 public:
  explicit PieceByPiece(std::size_t piece) : piece_(piece) {}
  playerfile::FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    return RecordingFileOps::Read(handle, buffer, std::min(count, piece_));
  }

 private:
  std::size_t piece_;
};

class ListPlayersTest : public ::testing::Test {
 protected:
  // The listing to a file, read back.
  std::string Listed(RecordingFileOps& files, std::optional<RunFailure>* failure = nullptr) {
    const int fd = ::open("listing.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    {
      OutputStream out(fd);
      const std::optional<RunFailure> result = ListPlayers(files, "players.dat", out).Failure;
      out.Flush();
      if (failure != nullptr) *failure = result;
      EXPECT_EQ(result.has_value(), failure != nullptr)
          << "failure " << (result ? result->Code : 0);
    }
    ::close(fd);
    const Bytes bytes = playerfile::testing::ReadBytes("listing.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  playerfile::testing::ScratchDir dir_;
};

// 1,000 records in a few large reads from the file's own position, each
// going on where the one before ended (never at an offset, which a pipe
// cannot take), up to the read that finds the end; the file is opened and
// closed once, and never written.
TEST_F(ListPlayersTest, ReadsTheFileOnceFromStartToEnd) {
  playerfile::testing::WriteBytes("players.dat", SampleFile(1000));
  RecordingFileOps files;
  EXPECT_EQ(Listed(files), SampleListing(1000));
  const std::vector<FileCall> reads = files.Of(FileCall::Kind::ReadNext);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_LE(reads.size(), 4u) << "the reads are too small";
  EXPECT_EQ(reads.front().Offset, 0);
  for (std::size_t i = 1; i < reads.size(); ++i) {
    EXPECT_GT(reads[i].Offset, reads[i - 1].Offset);
    EXPECT_LE(reads[i].Offset - reads[i - 1].Offset, static_cast<std::int64_t>(reads[i - 1].Count));
  }
  EXPECT_EQ(reads.back().Offset, 1000 * 95);
  EXPECT_TRUE(files.Of(FileCall::Kind::Read).empty());
  EXPECT_EQ(files.Of(FileCall::Kind::Close).size(), 1u);
  EXPECT_EQ(files.Of(FileCall::Kind::Write).size(), 0u);
}

struct PieceCase {
  std::size_t Piece;
  std::size_t TrailingBytes;
  friend void PrintTo(const PieceCase& c, std::ostream* os) {
    *os << c.Piece << " bytes a read, " << c.TrailingBytes << " behind the last record";
  }
};

class PieceTest : public ListPlayersTest, public ::testing::WithParamInterface<PieceCase> {};

// Reads that end inside a record, and a trailing partial record, which is
// not listed.
TEST_P(PieceTest, ListsEveryWholeRecordHoweverTheBytesCome) {
  Bytes file = SampleFile(7);
  file.insert(file.end(), GetParam().TrailingBytes, 0x41);
  playerfile::testing::WriteBytes("players.dat", file);
  PieceByPiece files(GetParam().Piece);
  EXPECT_EQ(Listed(files), SampleListing(7));
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceTest,
                         ::testing::Values(PieceCase{1, 0}, PieceCase{40, 94}, PieceCase{94, 1},
                                           PieceCase{95, 40}, PieceCase{96, 0},
                                           PieceCase{1 << 20, 40}),
                         [](const auto& info) {
                           return "ReadsOf" + std::to_string(info.param.Piece) + "Trailing" +
                                  std::to_string(info.param.TrailingBytes);
                         });

// Another program writes a record in two steps under its lock (gold, then
// coins): a listing started in between waits for the lock, and lists the
// record as it is after both, never gold new and coins old.
TEST_F(ListPlayersTest, ARecordWrittenUnderALockIsListedWhole) {
  Bytes file = SampleFile(3);
  playerfile::testing::WriteBytes("players.dat", file);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open("players.dat", O_RDWR);
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = RecordSize;
    range.l_len = RecordSize;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &range) != 0) ::_exit(1);
    const std::uint8_t gold[4] = {9, 0, 0, 0};
    const std::uint8_t coins[4] = {8, 0, 0, 0};
    if (::pwrite(fd, gold, 4, RecordSize + fields::Gold.Offset) != 4) ::_exit(1);
    if (::write(ready[1], "w", 1) != 1) ::_exit(1);
    ::usleep(200 * 1000);
    if (::pwrite(fd, coins, 4, RecordSize + fields::CoinsOnHand.Offset) != 4) ::_exit(1);
    ::_exit(0);  // the lock goes with the process
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  RecordingFileOps files;
  const std::string listed = Listed(files);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_EQ(status, 0);
  file = WithField(file, 1, fields::Gold, LittleEndian(9, 4));
  file = WithField(file, 1, fields::CoinsOnHand, LittleEndian(8, 4));
  std::string expected = Header;
  for (int i = 0; i < 3; ++i) {
    const auto at = file.begin() + i * static_cast<std::ptrdiff_t>(RecordSize);
    expected += Line(i, Bytes(at, at + static_cast<std::ptrdiff_t>(RecordSize)));
  }
  EXPECT_EQ(listed, expected);
}

// One player is read under a lock of its own records alone: another
// program's lock on a record behind it neither delays nor stops it.
TEST_F(ListPlayersTest, OnePlayerWaitsForNoLockBehindIt) {
  const Bytes file = SampleFile(10);
  playerfile::testing::WriteBytes("players.dat", file);
  playerfile::testing::OtherLocker other("players.dat", 7 * RecordSize, RecordSize);
  ASSERT_TRUE(other.Held());
  RecordingFileOps files;
  const int fd = ::open("listing.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  PlayerListing listing;
  {
    OutputStream out(fd);
    listing = ListPlayer(files, "players.dat", 3, out);
  }
  ::close(fd);
  EXPECT_FALSE(listing.Failure);
  EXPECT_EQ(listing.Refused, "");
  EXPECT_TRUE(listing.Found);
  const auto at = file.begin() + 3 * static_cast<std::ptrdiff_t>(RecordSize);
  const Bytes listed = playerfile::testing::ReadBytes("listing.txt");
  EXPECT_EQ(std::string(listed.begin(), listed.end()),
            std::string(Header) + Line(3, Bytes(at, at + static_cast<std::ptrdiff_t>(RecordSize))));
}

TEST_F(ListPlayersTest, EmptyFileGivesTheHeaderAlone) {
  playerfile::testing::WriteBytes("players.dat", {});
  RecordingFileOps files;
  EXPECT_EQ(Listed(files), Header);
}

// Nothing is listed for a file that cannot be opened, or whose first read
// fails (a directory).
TEST_F(ListPlayersTest, OpenFailureListsNothing) {
  RecordingFileOps files;
  std::optional<RunFailure> failure;
  EXPECT_EQ(Listed(files, &failure), "");
  EXPECT_EQ(failure->Code, 2);
}

TEST_F(ListPlayersTest, DirectoryListsNothingAndIsAccessDenied) {
  std::filesystem::create_directory("players.dat");
  RecordingFileOps files;
  std::optional<RunFailure> failure;
  EXPECT_EQ(Listed(files, &failure), "");
  EXPECT_EQ(failure->Code, 5);
  EXPECT_EQ(files.Of(FileCall::Kind::Close).size(), 1u);
}

// A read failing part of the way: what the reads before it brought is
// listed, the failure is the device error, and the file is let go.
TEST_F(ListPlayersTest, ReadFailureKeepsWhatWasListed) {
  playerfile::testing::WriteBytes("players.dat", SampleFile(1000));
  RecordingFileOps files;
  files.Faults.push_back({FileCall::Kind::ReadNext, 1, EIO});
  std::optional<RunFailure> failure;
  const std::string listed = Listed(files, &failure);
  EXPECT_EQ(failure->Code, 155);
  EXPECT_TRUE(std::string_view(failure->Where.file_name()).ends_with("listing.cpp"))
      << failure->Where.file_name();
  const std::vector<FileCall> reads = files.Of(FileCall::Kind::ReadNext);
  ASSERT_EQ(reads.size(), 2u);
  const int before = static_cast<int>(reads[1].Offset / 95);
  EXPECT_GT(before, 0);
  EXPECT_EQ(listed, SampleListing(before));
  EXPECT_EQ(files.Of(FileCall::Kind::Close).size(), 1u);
}

TEST_F(ListPlayersTest, CloseFailureIsReported) {
  playerfile::testing::WriteBytes("players.dat", SampleFile(2));
  RecordingFileOps files;
  files.Faults.push_back({FileCall::Kind::Close, 0, EIO});
  std::optional<RunFailure> failure;
  EXPECT_EQ(Listed(files, &failure), SampleListing(2));
  EXPECT_EQ(failure->Code, 155);
}

// Output that cannot be written (a full disk) stops the listing at once:
// the rest of the file is not read.
TEST_F(ListPlayersTest, OutputFailureStopsTheListing) {
  playerfile::testing::WriteBytes("players.dat", SampleFile(5000));
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  RecordingFileOps files;
  std::optional<RunFailure> failure;
  {
    OutputStream out(fd);
    failure = ListPlayers(files, "players.dat", out).Failure;
    EXPECT_EQ(out.Error(), ENOSPC);
  }
  ::close(fd);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->Code, 101);
  const std::vector<FileCall> reads = files.Of(FileCall::Kind::ReadNext);
  EXPECT_LT(reads.back().Offset + static_cast<std::int64_t>(reads.back().Count), 5000 * 95);
  EXPECT_EQ(files.Of(FileCall::Kind::Close).size(), 1u);
}

// --find with --list: the header, then the lines of the players the text
// finds, in the file's order, numbered by their places; none found is told
// apart from a file that holds players.
TEST_F(ListPlayersTest, ListsOnlyThePlayersTheTextFinds) {
  std::vector<Miner> miners;
  for (int i = 0; i < 12; ++i) miners.push_back(SampleMiner(i));
  miners[4].LastName = "Fl\224ntstone";
  const Bytes file = FileImage(miners);
  playerfile::testing::WriteBytes("players.dat", file);
  const auto listed = [&](std::string_view text, PlayerListing& listing) {
    const int fd = ::open("listing.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    {
      OutputStream out(fd);
      RecordingFileOps files;
      listing = ListMatchingPlayers(files, "players.dat", miners::MinerSearch(text), out);
    }
    ::close(fd);
    const Bytes bytes = playerfile::testing::ReadBytes("listing.txt");
    return std::string(bytes.begin(), bytes.end());
  };
  const auto image = [&](int player) {
    return Bytes(file.begin() + player * 95, file.begin() + (player + 1) * 95);
  };
  PlayerListing listing;
  // "Flint" at 1, 6 and 11; "Fl\224ntstone" is not found by it.
  EXPECT_EQ(listed("FLINT", listing),
            std::string(Header) + Line(1, image(1)) + Line(6, image(6)) + Line(11, image(11)));
  EXPECT_TRUE(listing.Found);
  EXPECT_FALSE(listing.Failure);
  EXPECT_EQ(listing.Records, 12);
  EXPECT_EQ(listed("fl\224nt", listing), std::string(Header) + Line(4, image(4)));
  EXPECT_EQ(listed("Zed", listing), Header);
  EXPECT_FALSE(listing.Found);
  EXPECT_FALSE(listing.Failure);
  std::filesystem::remove("players.dat");
  EXPECT_EQ(listed("Flint", listing), "");
  ASSERT_TRUE(listing.Failure);
  EXPECT_EQ(listing.Failure->Code, 2);
}

}  // namespace
}  // namespace cli::testing
