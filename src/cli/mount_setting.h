#pragma once

// What --check tells of the mount the player file lies on: a setting of a
// network file system known to lose changes when several machines share
// the file (record locks kept on one machine, reads from one machine's
// cache), read from the mount table and, for a FUSE mount, from its client
// process's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playerfile/file_ops.h"

namespace cli {

// One line of the mount table (/proc/self/mountinfo).
struct MountEntry {
  std::uint64_t Device = 0;  // as a file's stat gives it
  std::string Point;         // where it is mounted, unescaped
  std::string Type;          // "nfs4", "cifs", "fuse.glusterfs", ...
  std::string Source;        // "server:/volume"
  // The mount's own options and the file system's, one list.
  std::vector<std::string> Options;
};

// The mount of the file system on `device`, from the mount table's text:
// the last one listed for it (the one on top); none when it is not there.
std::optional<MountEntry> MountOfDevice(std::string_view mountinfo, std::uint64_t device);

// The arguments of a command line as the system keeps it (each ended by a
// NUL byte).
std::vector<std::string> CommandLineArguments(std::string_view text);

// Whether a process with these arguments is the FUSE client `program`
// ("glusterfs", "sshfs", "bindfs") serving the mount at `point` (its last
// argument).
bool ServesMount(const std::vector<std::string>& arguments, std::string_view program,
                 std::string_view point);

// The settings of the mount known to lose changes across machines, each in
// words; `client` is its FUSE client's arguments where they could be read.
std::vector<std::string> SharingRisks(const MountEntry& mount,
                                      const std::optional<std::vector<std::string>>& client);

// The same for the mount holding `device` on this machine: its entry in
// the mount table, and for a FUSE mount its client's command line.
std::vector<std::string> SharingRisksOf(playerfile::FileOps& files, std::uint64_t device);

}  // namespace cli
