#pragma once

// A folder seen through a FUSE file system: bindfs shows the backing folder
// again at the mount point, so a program working in the mount point goes
// through FUSE (its page cache, its locks) while the test changes the files
// behind it, as another node would. bindfs runs in the foreground as a
// child of the test, told to end when the test does (however it ends), and
// it unmounts as it ends; the destructor unmounts at once.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class BindMount {
 public:
  // Mounts `backing` at `mountPoint` (an empty folder). When the mount
  // cannot be had (no /dev/fuse, no bindfs, the mount refused), Unavailable
  // says why and nothing is mounted.
  BindMount(const std::filesystem::path& backing, const std::filesystem::path& mountPoint);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // Empty once mounted; otherwise the reason, for GTEST_SKIP.
  const std::string& Unavailable() const { return unavailable_; }

  // Unmounts (again: nothing happens) and waits for bindfs to end. Every
  // program working in the mount point must have ended first.
  void Unmount();

 private:
  std::filesystem::path mountPoint_;
  pid_t pid_ = -1;
  std::string unavailable_;
};

// Whether a file system is mounted at this folder, as the mount table says.
bool IsMountPoint(const std::filesystem::path& folder);

}  // namespace testsupport
