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
//
// The journal is a second file on the same disk, with the same model: made
// empty when it is first opened (unless given), its appends as likely to
// come back in any subset of their sectors until it is synced. Its name, as
// any new name in a folder, may be gone after a loss until the folder is
// synced: the file's own sync makes its data durable, not its name.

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
  // With a journal already on the disk.
  PowerLossFileOps(const Bytes& disk, const Bytes& journal) : Cached(disk), Synced(disk) {
    Journal = {true, journal, journal, {}, 0, true};
  }

  // A file that lost the name, as it stands, and how many writes reached it
  // after it lost the name.
  struct FormerFile {
    Bytes Cached;
    Bytes Synced;
    std::set<std::size_t> Unsynced;
    long WritesAfterward = 0;
  };

  // The journal, whatever name it is opened by.
  struct JournalFile {
    bool Exists = false;
    Bytes Cached;
    Bytes Synced;
    std::set<std::size_t> Unsynced;
    std::uint32_t Mode = 0;  // the permission bits it was made with
    // Its name reached the disk (its folder synced since it was made).
    bool NameKept = true;
  };

  Bytes Cached;
  Bytes Synced;
  // Sectors written since the last sync, by number.
  std::set<std::size_t> Unsynced;
  JournalFile Journal;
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

  // A file after the loss when exactly the unsynced sectors `kept` (by
  // their place in `unsynced`, in order) reached the disk. A sector kept past
  // one that was not leaves zeros between them.
  static Bytes Keeping(const Bytes& synced, const Bytes& cached,
                       const std::set<std::size_t>& unsynced, const std::vector<bool>& kept) {
    Bytes disk = synced;
    std::size_t i = 0;
    for (const std::size_t sector : unsynced) {
      if (i < kept.size() && kept[i]) {
        const std::size_t first = sector * SectorSize;
        const std::size_t end = std::min(first + SectorSize, cached.size());
        if (disk.size() < end) disk.resize(end);
        std::copy(cached.begin() + static_cast<std::ptrdiff_t>(first),
                  cached.begin() + static_cast<std::ptrdiff_t>(end),
                  disk.begin() + static_cast<std::ptrdiff_t>(first));
      }
      ++i;
    }
    return disk;
  }

  // What a loss may leave of the player file and of the journal.
  struct AfterLoss {
    Bytes Disk;
    Bytes Journal;
  };

  // What a loss may leave: nothing unsynced kept of either file (first), all
  // of both, all of one and nothing of the other (the order a careless
  // writer would need to be lucky with), and `randomSubsets` subsets of
  // each drawn from `seed`, so a failing case can be run again exactly.
  std::vector<AfterLoss> LossesAfter(unsigned seed, int randomSubsets) const {
    const auto keep = [](const Bytes& synced, const Bytes& cached,
                         const std::set<std::size_t>& unsynced, bool all) {
      return Keeping(synced, cached, unsynced, std::vector<bool>(all ? unsynced.size() : 0, true));
    };
    const auto disk = [&](bool all) { return keep(Synced, Cached, Unsynced, all); };
    // A journal whose name did not reach the disk is gone when nothing
    // unsynced is kept.
    const auto journal = [&](bool all) {
      return all || Journal.NameKept ? keep(Journal.Synced, Journal.Cached, Journal.Unsynced, all)
                                     : Bytes();
    };
    std::vector<AfterLoss> losses{{disk(false), journal(false)}};
    if (Unsynced.empty() && Journal.Unsynced.empty() && Journal.NameKept) return losses;
    losses.push_back({disk(true), journal(true)});
    if (!Unsynced.empty() && (!Journal.Unsynced.empty() || !Journal.NameKept)) {
      losses.push_back({disk(true), journal(false)});
      losses.push_back({disk(false), journal(true)});
    }
    std::mt19937 draw(seed);
    std::bernoulli_distribution kept(0.5);
    const auto subset = [&](std::size_t size) {
      std::vector<bool> some(size);
      for (std::size_t i = 0; i < size; ++i) some[i] = kept(draw);
      return some;
    };
    for (int n = 0; n < randomSubsets; ++n) {
      const std::vector<bool> ofDisk = subset(Unsynced.size());
      const std::vector<bool> ofJournal = subset(Journal.Unsynced.size());
      const bool nameKept = Journal.NameKept || kept(draw);
      losses.push_back({Keeping(Synced, Cached, Unsynced, ofDisk),
                        nameKept
                            ? Keeping(Journal.Synced, Journal.Cached, Journal.Unsynced, ofJournal)
                            : Bytes()});
    }
    return losses;
  }

  // Handle 3 is the first file the name led to, 4 the one put in its place
  // next, and so on.
  FileResult Open(const char* name, Access) override {
    ReadPosition = 0;
    // The journal read as a reader reads it (an undo's, a history's).
    if (std::string_view(name).ends_with(".journal")) {
      if (Lost) return {-1, EIO};
      if (!Journal.Exists) return Done({-1, ENOENT});
      return Done({JournalHandle, 0});
    }
    return Done({static_cast<std::int64_t>(FirstHandle + Former.size()), 0});
  }
  FileResult OpenJournalToRead(const char* name) override { return Open(name, Access::ReadOnly); }
  // A file put in place is opened as any other here: the power is what
  // fails.
  FileResult OpenPlaced(const char* name, Access access) override {
    if (Lost) return {-1, EIO};
    return Open(name, access);
  }
  // The journal is made on its first opening, with the bits asked for.
  FileResult OpenJournal(const char*, std::uint32_t mode) override {
    if (Lost) return {-1, EIO};
    if (!Journal.Exists) Journal = {true, {}, {}, {}, mode, false};
    return Done({JournalHandle, 0});
  }
  // The one folder holds both files.
  FileResult SyncFolderOf(const char*) override {
    if (Lost) return {-1, EIO};
    Journal.NameKept = Journal.NameKept || Journal.Exists;
    return Done({0, 0});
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
    // An empty file has no bytes to point at.
    if (n > 0) std::memcpy(buffer, cached.data() + at, n);
    ReadPosition += static_cast<std::int64_t>(n);
    return Done({static_cast<std::int64_t>(n), 0});
  }
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    if (Lost) return {-1, EIO};
    const Bytes& cached = Of(handle).Cached;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = at >= cached.size() ? 0 : std::min(count, cached.size() - at);
    // An empty file has no bytes to point at.
    if (n > 0) std::memcpy(buffer, cached.data() + at, n);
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
  // A cut to `length` in the cache, made durable by the next sync as a
  // write is (an append cut back).
  FileResult Truncate(int handle, std::int64_t length) override {
    if (Lost) return {-1, EIO};
    File file = Of(handle);
    file.Cached.resize(static_cast<std::size_t>(length));
    for (auto sector = file.Unsynced.lower_bound(static_cast<std::size_t>(length) / SectorSize + 1);
         sector != file.Unsynced.end();) {
      sector = file.Unsynced.erase(sector);
    }
    return Done({0, 0});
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
    if (handle == JournalHandle) {
      return Counted(FileIdentity{1, JournalInode, static_cast<std::int64_t>(Journal.Cached.size()),
                                  false, 0});
    }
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
  static constexpr int JournalHandle = 100;
  static constexpr std::uint64_t JournalInode = 1000;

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
    if (handle == JournalHandle) return {Journal.Cached, Journal.Synced, Journal.Unsynced, nullptr};
    const auto nth = static_cast<std::size_t>(handle - FirstHandle);
    if (nth < Former.size()) {
      FormerFile& former = Former[nth];
      return {former.Cached, former.Synced, former.Unsynced, &former.WritesAfterward};
    }
    return {Cached, Synced, Unsynced, nullptr};
  }
};

}  // namespace playerfile::testing
