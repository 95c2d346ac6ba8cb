/*
 * Checks the 95-byte player record by comparing its getters and setters with images spelled out
 * byte by byte. Image joins such pieces into a record, so the expected bytes come from the
 * literals and not from the setters under test. Reading tests start from an image and call
 * getters. Writing tests call setters and then compare raw bytes, including those a setter has to
 * leave alone. The last test also holds the setters against the layout table returned by LayoutOf.
 */
#include "playerfile/player_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace playerfile {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parentheses pick the count-and-value constructor; braces would pick the initializer-list
// one, which doesn't repeat anything.
Bytes Repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// Joins hand-written pieces into one record image.
PlayerRecord Image(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  PlayerRecord record;
  // This check doesn't stop the helper: a fixture of the wrong size fails the calling test, but a
  // record is still returned.
  EXPECT_EQ(all.size(), PlayerRecord::Size) << "fixture image has the wrong size";
  // The smaller of the two sizes bounds the copy, so a piece list that is too long or too short
  // neither overruns the record nor reads past the joined bytes.
  std::copy_n(all.begin(), std::min(all.size(), record.Bytes.size()), record.Bytes.begin());
  return record;
}

// A miner as the game stores it, every field written out by hand, with junk
// behind both names.
PlayerRecord HandWrittenMiner() {
  // The pieces must add up to the record size: 9 + 22 and 7 + 24 bytes fill the two 31-byte name
  // fields, then come 12 bytes of 32-bit numbers, 10 of 16-bit numbers and 11 for the date, 95 in
  // all. Changing the length of a name means changing the filler behind it by as much.
  return Image({
      {0x04, 'R', 'e', 'n', 0x82, 'J', 'U', 'N', 'K'},  // first name "René" + junk
      Repeat(22, 0xEE),
      {0x06, 'M', 0x81, 'l', 'l', 'e', 'r'},  // last name "Müller"
      Repeat(24, 0xAB),
      {0x78, 0x56, 0x34, 0x12},                                  // gold 0x12345678
      {0x06, 0xFF, 0xFF, 0xFF},                                  // coins on hand -250
      {0x00, 0x00, 0x00, 0x80},                                  // coins in bank -2^31
      {0x02, 0x01},                                              // laborers 258
      {0xFF, 0xFF},                                              // carts -1
      {0x00, 0x80},                                              // mines -32768
      {0x0A, 0x00},                                              // turns used 10
      {0xFF, 0x7F},                                              // slot 32767
      {0x0A, '0', '3', '/', '1', '4', '/', '1', '9', '9', '4'},  // date, full
  });
}

TEST(PlayerRecordTest, ReadsEveryFieldOfAHandWrittenImage) {
  const PlayerRecord record = HandWrittenMiner();

  // The length byte 4 ends the name before the "JUNK" that follows it in the field.
  EXPECT_EQ(record.FirstName(), "Ren\x82");
  EXPECT_EQ(record.LastName(), "M\x81ller");
  EXPECT_EQ(record.LastPlayed(), "03/14/1994");
  EXPECT_EQ(record.FirstNameLength(), 4);
  EXPECT_EQ(record.LastNameLength(), 6);
  EXPECT_EQ(record.LastPlayedLength(), 10);
  EXPECT_EQ(record.Gold(), 0x12345678);
  // Numbers are little-endian two's complement: 06 FF FF FF is 0xFFFFFF06, which is 256 - 6 = 250
  // below zero.
  EXPECT_EQ(record.CoinsOnHand(), -250);
  EXPECT_EQ(record.CoinsInBank(), INT32_MIN);
  EXPECT_EQ(record.Laborers(), 258);
  EXPECT_EQ(record.Carts(), -1);
  EXPECT_EQ(record.Mines(), INT16_MIN);
  EXPECT_EQ(record.TurnsUsed(), 10);
  EXPECT_EQ(record.Slot(), INT16_MAX);
}

TEST(PlayerRecordTest, SettersProduceTheHandWrittenImageAndKeepOtherBytes) {
  PlayerRecord record;
  // A fill value that differs from zero makes any padding or clearing done by a setter show up in
  // the final comparison.
  record.Bytes.fill(0xCC);

  record.SetFirstName("Ann");
  // An empty name writes its zero length byte and nothing more, so the 30 character bytes behind
  // it stay 0xCC.
  record.SetLastName("");
  record.SetGold(-2);
  record.SetCoinsOnHand(1);
  record.SetCoinsInBank(INT32_MAX);
  record.SetLaborers(-2);
  record.SetCarts(0x1234);
  record.SetMines(0);
  // As 16 bits, -10 is 0xFFF6, stored low byte first as F6 FF.
  record.SetTurnsUsed(-10);
  record.SetSlot(5);
  record.SetLastPlayed("1/2/1990");

  const PlayerRecord expected = Image({
      {0x03, 'A', 'n', 'n'},
      Repeat(27, 0xCC),
      {0x00},
      Repeat(30, 0xCC),
      {0xFE, 0xFF, 0xFF, 0xFF},
      {0x01, 0x00, 0x00, 0x00},
      {0xFF, 0xFF, 0xFF, 0x7F},
      {0xFE, 0xFF},
      {0x34, 0x12},
      {0x00, 0x00},
      {0xF6, 0xFF},
      {0x05, 0x00},
      {0x08, '1', '/', '2', '/', '1', '9', '9', '0', 0xCC, 0xCC},
  });
  EXPECT_EQ(record.Bytes, expected.Bytes);
}

TEST(PlayerRecordTest, LengthByteAboveCapacityShowsNothingOutsideTheField) {
  PlayerRecord record = Image({
      {0xFF},  // damaged: 255 characters claimed in a field of 30
      {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
       'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3'},
      {0x1F},  // one more than the capacity
      {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
       'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '4', '5', '6', '7'},
      Repeat(22, '#'),
      {0xC8},  // 200 in a field of 10
      {'1', '2', '/', '3', '1', '/', '1', '9', '9', '9'},
  });

  // Getters limit the claimed length to the field's capacity. Taking 255 at its word would run
  // from the first name into the last name and beyond.
  EXPECT_EQ(record.FirstName(), "abcdefghijklmnopqrstuvwxyz0123");
  // One character too many is the closest miss: the 31st would be byte 62, the first '#' of the
  // gold.
  EXPECT_EQ(record.LastName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ4567");
  // The date is the last field, so 200 characters from byte 85 would leave the 95-byte record
  // altogether.
  EXPECT_EQ(record.LastPlayed(), "12/31/1999");
  // The stored bytes themselves are reported as they are.
  EXPECT_EQ(record.FirstNameLength(), 255);
  EXPECT_EQ(record.LastNameLength(), 31);
  EXPECT_EQ(record.LastPlayedLength(), 200);
}

TEST(PlayerRecordTest, ShorterValueKeepsTheOldBytesBehindIt) {
  PlayerRecord record = Image({
      {0x0A, 'M', 'a', 'x', 'i', 'm', 'i', 'l', 'i', 'a', 'n'},
      Repeat(20, 0x11),
      Repeat(53, 0x22),  // last name and the numbers
      {0x0A, '0', '3', '/', '1', '4', '/', '1', '9', '9', '4'},
  });
  // Taken before the setters run, this copy supplies the old bytes that must survive them.
  const PlayerRecord before = record;

  record.SetFirstName("Bob");
  record.SetLastPlayed("1/1/1990");

  EXPECT_EQ(record.FirstName(), "Bob");
  EXPECT_EQ(record.LastPlayed(), "1/1/1990");
  PlayerRecord expected = before;
  expected.Bytes[0] = 3;
  expected.Bytes[1] = 'B';
  expected.Bytes[2] = 'o';
  expected.Bytes[3] = 'b';
  // The date's length byte is at 84 and its text starts at 85. Eight characters end at byte 92,
  // leaving 93 and 94 from the old date.
  expected.Bytes[84] = 8;
  const std::string date = "1/1/1990";
  std::copy(date.begin(), date.end(), expected.Bytes.begin() + 85);
  EXPECT_EQ(record.Bytes, expected.Bytes);
  // Behind the new values: "imilian" and the "94" of the old date.
  EXPECT_EQ(record.Bytes[4], 'i');
  EXPECT_EQ(record.Bytes[10], 'n');
  EXPECT_EQ(record.Bytes[93], '9');
  EXPECT_EQ(record.Bytes[94], '4');
}

TEST(PlayerRecordTest, LongerValueIsCutAtTheCapacity) {
  PlayerRecord record = HandWrittenMiner();
  const PlayerRecord before = record;
  const std::string longName(35, 'x');

  record.SetFirstName(longName);
  // Eleven characters for a field of ten: the last 9 is dropped, and the stored length is 10, not
  // 11.
  record.SetLastPlayed("12/31/19999");

  EXPECT_EQ(record.FirstNameLength(), 30);
  EXPECT_EQ(record.FirstName(), std::string(30, 'x'));
  EXPECT_EQ(record.LastPlayedLength(), 10);
  EXPECT_EQ(record.LastPlayed(), "12/31/1999");
  // The last name's length byte right after the first name is not touched.
  EXPECT_EQ(record.Bytes[31], before.Bytes[31]);
  EXPECT_EQ(record.LastName(), "M\x81ller");
}

// Each setter writes its own bytes and nothing else, and those bytes lie in
// the field's span of the layout table (which the write-back merges by).
TEST(PlayerRecordTest, EachSetterChangesOnlyItsOwnBytes) {
  // First and Width describe the bytes this value may change, not the whole field. For text that
  // is the length byte plus the characters, so a three-character name has a Width of 4 within a
  // field of 31.
  struct Case {
    FieldId Id;
    const char* Field;
    std::function<void(PlayerRecord&)> Set;
    std::function<bool(const PlayerRecord&)> Reads;
    std::size_t First;
    std::size_t Width;
  };
  // The octal escape in the last name is needed because a hex escape would take the following 'a'
  // as another digit.
  const std::vector<Case> cases = {
      {FieldId::FirstName, "FirstName", [](PlayerRecord& r) { r.SetFirstName("Zo\x89"); },
       [](const PlayerRecord& r) { return r.FirstName() == "Zo\x89"; }, 0, 4},
      {FieldId::LastName, "LastName", [](PlayerRecord& r) { r.SetLastName("Pe\244a"); },
       [](const PlayerRecord& r) { return r.LastName() == "Pe\244a"; }, 31, 5},
      {FieldId::Gold, "Gold", [](PlayerRecord& r) { r.SetGold(-123456789); },
       [](const PlayerRecord& r) { return r.Gold() == -123456789; }, 62, 4},
      {FieldId::CoinsOnHand, "CoinsOnHand", [](PlayerRecord& r) { r.SetCoinsOnHand(987654321); },
       [](const PlayerRecord& r) { return r.CoinsOnHand() == 987654321; }, 66, 4},
      {FieldId::CoinsInBank, "CoinsInBank", [](PlayerRecord& r) { r.SetCoinsInBank(-77); },
       [](const PlayerRecord& r) { return r.CoinsInBank() == -77; }, 70, 4},
      {FieldId::Laborers, "Laborers", [](PlayerRecord& r) { r.SetLaborers(-300); },
       [](const PlayerRecord& r) { return r.Laborers() == -300; }, 74, 2},
      {FieldId::Carts, "Carts", [](PlayerRecord& r) { r.SetCarts(0x5A5A); },
       [](const PlayerRecord& r) { return r.Carts() == 0x5A5A; }, 76, 2},
      {FieldId::Mines, "Mines", [](PlayerRecord& r) { r.SetMines(7); },
       [](const PlayerRecord& r) { return r.Mines() == 7; }, 78, 2},
      {FieldId::TurnsUsed, "TurnsUsed", [](PlayerRecord& r) { r.SetTurnsUsed(3); },
       [](const PlayerRecord& r) { return r.TurnsUsed() == 3; }, 80, 2},
      {FieldId::Slot, "Slot", [](PlayerRecord& r) { r.SetSlot(-1); },
       [](const PlayerRecord& r) { return r.Slot() == -1; }, 82, 2},
      {FieldId::LastPlayed, "LastPlayed", [](PlayerRecord& r) { r.SetLastPlayed("9/9/1999"); },
       [](const PlayerRecord& r) { return r.LastPlayed() == "9/9/1999"; }, 84, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    // Each case starts from a fresh image, so a change made by one setter can't hide or cause a
    // failure in the next.
    const PlayerRecord before = HandWrittenMiner();
    PlayerRecord record = before;
    c.Set(record);
    EXPECT_TRUE(c.Reads(record));
    const FieldLayout& span = LayoutOf(c.Id);
    EXPECT_EQ(span.Offset, c.First);
    // Numbers fill their span exactly, while short text ends inside it, hence less-or-equal.
    EXPECT_LE(c.First + c.Width, span.Offset + span.Size);
    for (std::size_t i = 0; i < PlayerRecord::Size; ++i) {
      // The setter's own bytes were covered by reading the value back; the remaining ones, junk
      // behind a short text included, must match the starting image.
      if (i >= c.First && i < c.First + c.Width) continue;
      EXPECT_EQ(record.Bytes[i], before.Bytes[i]) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace playerfile
