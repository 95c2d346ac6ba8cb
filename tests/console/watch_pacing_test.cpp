// The pacing of a watch that keeps firing: a lone change at once, a flood
// once a hold-off, the last of it never lost, and no wake-up owed when
// nothing is held.

#include "console/watch_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace console {
namespace {

struct PacingCase {
  const char* Name;
  int HoldOff;
  std::vector<std::int64_t> News;   // when the watch has news, in order
  std::vector<std::int64_t> Fired;  // when it must fire
};

// Millisecond by millisecond, as the key wait goes: held news due now fires
// first, then news that comes now.
std::vector<std::int64_t> FiringsOf(const PacingCase& c) {
  WatchPacing pacing(c.HoldOff);
  std::vector<std::int64_t> fired;
  std::size_t next = 0;
  const std::int64_t end = (c.News.empty() ? 0 : c.News.back()) + 3 * c.HoldOff + 1;
  for (std::int64_t now = 0; now <= end; ++now) {
    if (pacing.Due(now)) fired.push_back(now);
    for (; next < c.News.size() && c.News[next] == now; ++next) {
      if (pacing.Readable(now)) fired.push_back(now);
    }
  }
  EXPECT_EQ(pacing.HeldUntil(), std::nullopt) << "news still held at the end";
  return fired;
}

std::vector<std::int64_t> EveryMillisecond(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> times;
  for (std::int64_t t = from; t <= to; ++t) times.push_back(t);
  return times;
}

TEST(WatchPacing, FiresAtOnceAfterQuietAndOnceAHoldOffInAFlood) {
  const std::vector<PacingCase> cases = {
      {"a lone change at once", 10, {5}, {5}},
      {"two apart by more than the hold-off, each at once", 10, {5, 16}, {5, 16}},
      {"a second within the hold-off at its end", 10, {5, 8}, {5, 15}},
      {"many within the hold-off, once at its end", 10, {5, 6, 7, 8, 9, 14}, {5, 15}},
      {"a flood once a hold-off, the last after it ends",
       10,
       EveryMillisecond(0, 45),
       {0, 10, 20, 30, 40, 50}},
      {"no hold-off: every time", 0, {5, 5, 6}, {5, 5, 6}},
  };
  for (const PacingCase& c : cases) {
    EXPECT_EQ(FiringsOf(c), c.Fired) << c.Name;
  }
}

// Only held news is owed a wake-up, at the hold-off's end.
TEST(WatchPacing, OwesAWakeUpOnlyForHeldNews) {
  WatchPacing pacing(10);
  EXPECT_EQ(pacing.HeldUntil(), std::nullopt);
  ASSERT_TRUE(pacing.Readable(100));
  EXPECT_EQ(pacing.HeldUntil(), std::nullopt);
  ASSERT_FALSE(pacing.Readable(104));
  EXPECT_EQ(pacing.HeldUntil(), std::optional<std::int64_t>(110));
  EXPECT_FALSE(pacing.Due(109));
  EXPECT_TRUE(pacing.Due(110));
  EXPECT_EQ(pacing.HeldUntil(), std::nullopt);
  EXPECT_FALSE(pacing.Due(200));
}

}  // namespace
}  // namespace console
