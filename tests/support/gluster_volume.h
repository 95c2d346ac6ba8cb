#pragma once

// Two machines sharing one file, on this one: a GlusterFS volume of one
// brick in a scratch folder, served by glusterd on this machine, mounted
// twice through the FUSE client. Each mount is a client process of its own,
// with its own caches (the kernel's pages and the client's), as each machine
// sharing the game's folder has; their record locks meet at the brick, as
// they would at the server.
//
// glusterd is started if it is not running, and stopped again only by the
// one that started it. A volume is named after the process that made it
// (playeredit-PID): one left by a run that died (its process gone) is
// unmounted, stopped and deleted by the next, brick and all.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// One option the volume is given: gluster volume set VOLUME Name Value.
struct VolumeOption {
  std::string Name;
  std::string Value;
};

// How the volume is set up and mounted.
struct GlusterSetting {
  std::vector<VolumeOption> Volume;
  // The mount's -o options, comma-separated; empty for the defaults.
  std::string Mount;
};

// The setting doc/sharing.md tells operators to use, under which no change
// is lost across machines.
GlusterSetting DocumentedGlusterSetting();

class GlusterVolume {
 public:
  // Makes, starts and mounts the volume, set up as `setting` says. When any
  // step cannot be done (not root, no /dev/fuse, the packages missing,
  // glusterd refusing), Unavailable says why, and whatever was done is
  // undone.
  explicit GlusterVolume(const GlusterSetting& setting = {});
  // Unmounts both, stops and deletes the volume, removes its folder, and
  // stops glusterd if this started it.
  ~GlusterVolume();
  GlusterVolume(const GlusterVolume&) = delete;
  GlusterVolume& operator=(const GlusterVolume&) = delete;

  // Empty once mounted; otherwise the reason, for GTEST_SKIP.
  const std::string& Unavailable() const { return unavailable_; }

  // The two mounts of the volume: machine A's and machine B's.
  const std::filesystem::path& A() const { return a_; }
  const std::filesystem::path& B() const { return b_; }
  // The brick's folder: the files as the server holds them, whatever any
  // client's cache says.
  const std::filesystem::path& Brick() const { return brick_; }
  const std::string& Name() const { return name_; }
  // What the volume is mounted from: HOST:/NAME.
  std::string Source() const;

  // Sets the volume up again as `setting` says (the options not named back
  // at their defaults) and mounts both anew. False, with Unavailable set,
  // when that fails; nothing is mounted then.
  bool Configure(const GlusterSetting& setting);

  // Empties the volume of files, through mount A.
  void Clear();

 private:
  bool Mount(const std::filesystem::path& at, const std::string& options);
  void UnmountBoth();
  void Fail(std::string reason);

  std::string name_;
  std::string host_;
  std::filesystem::path folder_;
  std::filesystem::path brick_;
  std::filesystem::path a_;
  std::filesystem::path b_;
  // glusterd as this process started it; -1 when it was running already.
  pid_t glusterd_ = -1;
  bool created_ = false;
  std::string unavailable_;
};

}  // namespace testsupport
