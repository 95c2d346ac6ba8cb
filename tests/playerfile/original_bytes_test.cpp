// The bytes a batch's changes replace, kept in place of a second copy of
// its records: the record as read is had back exactly, whatever was changed
// and however often, and a record put back as it was is no change.

#include "playerfile/original_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace playerfile {
namespace {

// A record of many byte values, none of them alike to its neighbours.
PlayerRecord Read() {
  PlayerRecord record;
  for (std::size_t i = 0; i < record.Bytes.size(); ++i) {
    record.Bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return record;
}

using Change = void (*)(PlayerRecord& record);

struct ChangesCase {
  const char* Name;
  std::vector<Change> Changes;  // made one after another
  bool Differs;                 // the record differs from the one read at the end
  friend void PrintTo(const ChangesCase& c, std::ostream* os) { *os << c.Name; }
};

class OriginalBytesTest : public ::testing::TestWithParam<ChangesCase> {};

TEST_P(OriginalBytesTest, GivesBackTheRecordAsRead) {
  const PlayerRecord read = Read();
  PlayerRecord neighbour = Read();
  neighbour.SetGold(7);
  OriginalBytes original;
  original.Reset(3);
  PlayerRecord now = read;
  for (const Change change : GetParam().Changes) {
    PlayerRecord next = now;
    change(next);
    original.Change(1, now.Bytes.data(), next.Bytes.data());
    now = next;
  }
  EXPECT_EQ(original.Differs(1), GetParam().Differs);
  EXPECT_EQ(original.AsRead(1, now.Bytes.data()).Bytes, read.Bytes);
  // Its neighbours are as read.
  EXPECT_FALSE(original.Differs(0));
  EXPECT_FALSE(original.Differs(2));
  EXPECT_EQ(original.AsRead(2, neighbour.Bytes.data()).Bytes, neighbour.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, OriginalBytesTest,
    ::testing::Values(
        ChangesCase{"OneField", {[](PlayerRecord& r) { r.SetGold(2000000000); }}, true},
        ChangesCase{"FirstAndLastBytes",
                    {[](PlayerRecord& r) {
                      r.Bytes.front() ^= 0xFF;
                      r.Bytes.back() ^= 0xFF;
                    }},
                    true},
        ChangesCase{"EveryByte",
                    {[](PlayerRecord& r) {
                      for (std::uint8_t& b : r.Bytes) b ^= 0xFF;
                    }},
                    true},
        ChangesCase{"EveryOtherByte",
                    {[](PlayerRecord& r) {
                      for (std::size_t i = 0; i < r.Bytes.size(); i += 2) r.Bytes[i] ^= 0x5A;
                    }},
                    true},
        ChangesCase{"EveryFourthByte",
                    {[](PlayerRecord& r) {
                      for (std::size_t i = 0; i < r.Bytes.size(); i += 4) r.Bytes[i] ^= 0x5A;
                    }},
                    true},
        ChangesCase{"SameFieldTwice",
                    {[](PlayerRecord& r) { r.SetGold(5); }, [](PlayerRecord& r) { r.SetGold(6); }},
                    true},
        ChangesCase{"AnotherFieldAfter",
                    {[](PlayerRecord& r) { r.SetGold(5); },
                     [](PlayerRecord& r) { r.SetFirstName("Bartholomew"); },
                     [](PlayerRecord& r) { r.SetTurnsUsed(0); }},
                    true},
        ChangesCase{"PutBackAsItWas",
                    {[](PlayerRecord& r) { r.SetGold(5); },
                     [](PlayerRecord& r) { r.SetGold(Read().Gold()); }},
                    false},
        ChangesCase{"PutBackThenChangedAgain",
                    {[](PlayerRecord& r) { r.SetGold(5); },
                     [](PlayerRecord& r) { r.SetGold(Read().Gold()); },
                     [](PlayerRecord& r) { r.SetLastName("Quarry"); }},
                    true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace playerfile
