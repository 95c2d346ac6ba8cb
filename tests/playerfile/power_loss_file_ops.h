#pragma once

// A player file in memory whose power can go after any file call, with a
// disk that keeps what a real one may keep. Reads see the host's cache;
// Sync makes the disk a copy of it, as fdatasync makes all the file's data
// durable. A 512-byte sector written since the last sync may or may not have
// reached the disk when the power goes, each sector by itself, so a 95-byte
// record that straddles two sectors can come back torn. After the power has
// gone every call fails without throwing again (the caller's objects still
// unwind).

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "playerfile/file_ops.h"

namespace playerfile::testing {

// Thrown out of the file call after which the power goes.
struct PowerLost {};

class PowerLossFileOps : public FileOps {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::size_t SectorSize = 512;

  explicit PowerLossFileOps(const Bytes& disk) : Cached(disk), Synced(disk) {}

  Bytes Cached;
  Bytes Synced;
  // Sectors written since the last sync, by number.
  std::set<std::size_t> Unsynced;
  // The power goes right after this call (counting from 0); none: never.
  std::optional<long> LoseAfter;
  // The most one write takes, so a record can go out in pieces.
  std::size_t WriteChunk = SIZE_MAX;
  long CallsMade = 0;
  bool Lost = false;
  // Where the next Read of the (one) open file starts.
  std::int64_t ReadPosition = 0;

  // The disk after the loss when exactly the unsynced sectors `kept` (by
  // their place in Unsynced, in order) reached it.
  Bytes DiskKeeping(const std::vector<bool>& kept) const {
    Bytes disk = Synced;
    std::size_t i = 0;
    for (const std::size_t sector : Unsynced) {
      if (i < kept.size() && kept[i]) {
        const std::size_t first = sector * SectorSize;
        const std::size_t end = std::min(first + SectorSize, Cached.size());
        if (disk.size() < end) disk.resize(end);
        std::copy(Cached.begin() + static_cast<std::ptrdiff_t>(first),
                  Cached.begin() + static_cast<std::ptrdiff_t>(end),
                  disk.begin() + static_cast<std::ptrdiff_t>(first));
      }
      ++i;
    }
    return disk;
  }

  // Disks a loss may leave: none of the unsynced sectors, all of them, and
  // `randomSubsets` subsets drawn from `seed`, so a failing case can be run
  // again exactly.
  std::vector<Bytes> DisksAfterLoss(unsigned seed, int randomSubsets) const {
    std::vector<Bytes> disks;
    disks.push_back(DiskKeeping({}));
    if (Unsynced.empty()) return disks;
    disks.push_back(DiskKeeping(std::vector<bool>(Unsynced.size(), true)));
    std::mt19937 draw(seed);
    std::bernoulli_distribution keep(0.5);
    for (int n = 0; n < randomSubsets; ++n) {
      std::vector<bool> kept(Unsynced.size());
      for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = keep(draw);
      disks.push_back(DiskKeeping(kept));
    }
    return disks;
  }

  FileResult Open(const char*, Access) override {
    ReadPosition = 0;
    return Done({3, 0});
  }
  FileResult Seekable(int) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Read(int, std::uint8_t* buffer, std::size_t count) override {
    if (Lost) return {-1, EIO};
    const auto at = static_cast<std::size_t>(ReadPosition);
    const std::size_t n = at >= Cached.size() ? 0 : std::min(count, Cached.size() - at);
    std::memcpy(buffer, Cached.data() + at, n);
    ReadPosition += static_cast<std::int64_t>(n);
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult ReadAt(int, std::uint8_t* buffer, std::size_t count, std::int64_t offset) override {
    if (Lost) return {-1, EIO};
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at >= Cached.size() ? 0 : std::min(count, Cached.size() - at);
    std::memcpy(buffer, Cached.data() + at, n);
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult WriteAt(int, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    if (Lost) return {-1, EIO};
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, WriteChunk);
    if (Cached.size() < at + n) Cached.resize(at + n);
    std::memcpy(Cached.data() + at, data, n);
    for (std::size_t sector = at / SectorSize; n > 0 && sector <= (at + n - 1) / SectorSize;
         ++sector) {
      Unsynced.insert(sector);
    }
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult Length(int) override {
    if (Lost) return {-1, EIO};
    return Done({static_cast<std::int64_t>(Cached.size()), 0});
  }
  FileResult Sync(int) override {
    if (Lost) return {-1, EIO};
    Synced = Cached;
    Unsynced.clear();
    return Done({0, 0});
  }
  FileResult Lock(int, std::int64_t, std::size_t, int) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Unlock(int, std::int64_t, std::size_t) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Close(int) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }

 protected:
  FileResult Done(FileResult result) {
    if (LoseAfter && CallsMade == *LoseAfter) {
      Lost = true;
      throw PowerLost{};
    }
    ++CallsMade;
    return result;
  }
};

}  // namespace playerfile::testing
