#pragma once

// A player file in memory whose power can go after any file call, with a
// disk that keeps what a real one may keep. Reads see the host's cache;
// Sync makes the disk a copy of it, as fdatasync makes all the file's data
// durable. A 512-byte sector written since the last sync may or may not have
// reached the disk when the power goes, each sector by itself, so a 95-byte
// record that straddles two sectors can come back torn. After the power has
// gone every call fails without throwing again (the caller's objects still
// unwind).
//
// Another program may put a file in the name's place (a rename) or cut the
// file short: Cached, Synced and Unsynced are always the file the name
// leads to; a file that lost the name stays open to whoever had it open,
// among Former.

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

  // A file that lost the name, as it stands, and how many writes reached it
  // after it lost the name.
  struct FormerFile {
    Bytes Cached;
    Bytes Synced;
    std::set<std::size_t> Unsynced;
    long WritesAfterward = 0;
  };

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
  std::vector<FormerFile> Former;

  // Another program puts a file holding `disk`, already on the disk, in the
  // name's place; a handle open on the file that had it keeps that file.
  void PutInPlace(const Bytes& disk) {
    Former.push_back({Cached, Synced, Unsynced, 0});
    Cached = Synced = disk;
    Unsynced.clear();
  }

  // Another program cuts the file the name leads to at `length` and makes
  // that durable.
  void CutShort(std::size_t length) {
    Cached.resize(std::min(length, Cached.size()));
    Synced.resize(std::min(length, Synced.size()));
    std::erase_if(Unsynced, [&](std::size_t sector) { return sector * SectorSize >= length; });
  }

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

  // Handle 3 is the first file the name led to, 4 the one put in its place
  // next, and so on.
  FileResult Open(const char*, Access) override {
    ReadPosition = 0;
    return Done({static_cast<std::int64_t>(FirstHandle + Former.size()), 0});
  }
  // A file put in place is opened as any other here: the power is what
  // fails.
  FileResult OpenPlaced(const char* name, Access access) override {
    if (Lost) return {-1, EIO};
    return Open(name, access);
  }
  FileResult ForgetCached(int, std::int64_t, std::size_t) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Seekable(int) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    if (Lost) return {-1, EIO};
    const Bytes& cached = Of(handle).Cached;
    const auto at = static_cast<std::size_t>(ReadPosition);
    const std::size_t n = at >= cached.size() ? 0 : std::min(count, cached.size() - at);
    std::memcpy(buffer, cached.data() + at, n);
    ReadPosition += static_cast<std::int64_t>(n);
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    if (Lost) return {-1, EIO};
    const Bytes& cached = Of(handle).Cached;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at >= cached.size() ? 0 : std::min(count, cached.size() - at);
    std::memcpy(buffer, cached.data() + at, n);
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    if (Lost) return {-1, EIO};
    File file = Of(handle);
    if (file.WritesAfterward != nullptr) ++*file.WritesAfterward;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, WriteChunk);
    if (file.Cached.size() < at + n) file.Cached.resize(at + n);
    std::memcpy(file.Cached.data() + at, data, n);
    for (std::size_t sector = at / SectorSize; n > 0 && sector <= (at + n - 1) / SectorSize;
         ++sector) {
      file.Unsynced.insert(sector);
    }
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult Length(int handle) override {
    if (Lost) return {-1, EIO};
    return Done({static_cast<std::int64_t>(Of(handle).Cached.size()), 0});
  }
  FileResult Sync(int handle) override {
    if (Lost) return {-1, EIO};
    File file = Of(handle);
    file.Synced = file.Cached;
    file.Unsynced.clear();
    return Done({0, 0});
  }
  FileResult Lock(int, std::int64_t, std::size_t) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult LockShared(int, std::int64_t, std::size_t) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  FileResult Unlock(int, std::int64_t, std::size_t) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }
  // Every file on device 1, the n-th one the name led to inode n + 1.
  FileIdentity Identify(int handle) override {
    if (Lost) return {0, 0, 0, false, EIO};
    const auto inode = static_cast<std::uint64_t>(handle - FirstHandle + 1);
    return Counted(
        FileIdentity{1, inode, static_cast<std::int64_t>(Of(handle).Cached.size()), false, 0});
  }
  FileIdentity IdentifyName(const char*) override {
    if (Lost) return {0, 0, 0, false, EIO};
    return Counted(
        FileIdentity{1, Former.size() + 1, static_cast<std::int64_t>(Cached.size()), false, 0});
  }
  FileResult Close(int) override {
    if (Lost) return {-1, EIO};
    return Done({0, 0});
  }

 protected:
  static constexpr int FirstHandle = 3;

  FileResult Done(FileResult result) {
    Count();
    return result;
  }
  FileIdentity Counted(FileIdentity identity) {
    Count();
    return identity;
  }
  void Count() {
    if (LoseAfter && CallsMade == *LoseAfter) {
      Lost = true;
      throw PowerLost{};
    }
    ++CallsMade;
  }

  // The state of the file a handle is open on.
  struct File {
    Bytes& Cached;
    Bytes& Synced;
    std::set<std::size_t>& Unsynced;
    long* WritesAfterward;
  };
  File Of(int handle) {
    const auto nth = static_cast<std::size_t>(handle - FirstHandle);
    if (nth < Former.size()) {
      FormerFile& former = Former[nth];
      return {former.Cached, former.Synced, former.Unsynced, &former.WritesAfterward};
    }
    return {Cached, Synced, Unsynced, nullptr};
  }
};

}  // namespace playerfile::testing
