// A batch beside a game that locks one record at a time, on the host's own
// file system: eight processes each lock a record, write it, sync and let
// go, in a loop, so that the whole file is hardly ever free at one moment.
// The batch locks its records run by run and completes, and no write of
// theirs is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "playerfile/batch_file.h"
#include "playerfile/player_record.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

using namespace std::chrono_literals;

constexpr const char* Name = "PLAYER.DAT";
constexpr int Records = 64;
constexpr int Lockers = 8;

// What the lockers and the test share: when to stop, and the gold each
// record was last given under its lock.
struct Shared {
  std::atomic<bool> Stop;
  std::atomic<std::int32_t> Gold[Records];
  std::atomic<long> Writes;
};

// One game process: locks a record (waiting for it, as a game does), writes
// its gold, syncs, lets go; the next record, and so on.
[[noreturn]] void Lock(Shared& shared, int which) {
  const int fd = ::open(Name, O_RDWR | O_CLOEXEC);
  if (fd < 0) ::_exit(1);
  for (std::int32_t turn = 1; !shared.Stop; ++turn) {
    const int record = (which * 7 + turn * 5) % Records;
    flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = record * static_cast<off_t>(PlayerRecord::Size);
    range.l_len = PlayerRecord::Size;
    if (::fcntl(fd, F_SETLKW, &range) != 0) continue;
    const std::int32_t gold = which * 1000000 + turn;
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(gold >> (8 * i));
    if (::pwrite(fd, bytes, 4, range.l_start + 62) != 4) ::_exit(1);
    shared.Gold[record] = gold;
    ::fdatasync(fd);
    ++shared.Writes;
    range.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &range);
  }
  ::_exit(0);
}

TEST(BatchBesideShortLocksTest, EightShortLockersDelayTheBatchButNeverStarveIt) {
  testing::ScratchDir dir;
  std::vector<std::uint8_t> file;
  for (int i = 0; i < Records; ++i) {
    PlayerRecord record;
    record.SetFirstName("Miner");
    record.SetTurnsUsed(7);
    record.SetSlot(static_cast<std::int16_t>(i));
    file.insert(file.end(), record.Bytes.begin(), record.Bytes.end());
  }
  testing::WriteBytes(Name, file);
  void* memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Shared& shared = *new (memory) Shared{};
  std::array<pid_t, Lockers> lockers{};
  for (int i = 0; i < Lockers; ++i) {
    lockers[static_cast<std::size_t>(i)] = ::fork();
    if (lockers[static_cast<std::size_t>(i)] == 0) Lock(shared, i);
  }
  // Under way before the batch starts.
  while (shared.Writes < 100) std::this_thread::sleep_for(1ms);

  console::PendingFailure failure;
  BatchFile batch(failure, HostFileOps(), Name, Access::ReadWrite);
  batch.Open();
  const LockResult lock = batch.ReadRecords(0, std::numeric_limits<std::int64_t>::max(), 10s);
  for (std::int64_t player = batch.First(); player < batch.First() + batch.Held(); ++player) {
    PlayerRecord record = batch.Record(player);
    record.SetTurnsUsed(0);
    batch.SetRecord(player, record);
  }
  batch.WriteChanged();
  batch.Close();
  const long writesAtTheEnd = shared.Writes;

  shared.Stop = true;
  for (const pid_t locker : lockers) ::waitpid(locker, nullptr, 0);
  EXPECT_EQ(failure.Code, 0);
  EXPECT_EQ(lock.What, LockOutcome::Held);
  EXPECT_EQ(batch.Held(), Records);
  EXPECT_GT(writesAtTheEnd, 100) << "the lockers went on meanwhile";
  const std::vector<std::uint8_t> now = testing::ReadBytes(Name);
  for (int i = 0; i < Records; ++i) {
    PlayerRecord record;
    std::copy_n(now.begin() + i * static_cast<std::ptrdiff_t>(PlayerRecord::Size),
                PlayerRecord::Size, record.Bytes.begin());
    EXPECT_EQ(record.TurnsUsed(), 0) << "player " << i;
    EXPECT_EQ(record.Gold(), shared.Gold[i]) << "player " << i << ": a locker's write lost";
  }
  ::munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace playerfile
