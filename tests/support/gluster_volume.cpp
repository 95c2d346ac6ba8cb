#include "support/gluster_volume.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/bind_mount.h"
#include "support/run_program.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* NamePrefix = "playeredit-";
// glusterd answers within a second here; a sanitizer build and a loaded
// machine are given more.
constexpr auto StartWait = 20s;
constexpr auto EndWait = 10s;

std::optional<fs::path> Gluster() { return FindProgram("gluster"); }

// A gluster command, answered without questions (script mode).
ProgramRun Gluster(std::vector<std::string> arguments) {
  const std::optional<fs::path> gluster = Gluster();
  if (!gluster) return {};
  arguments.insert(arguments.begin(), {gluster->string(), "--mode=script"});
  return RunProgram(arguments);
}

bool GlusterdAnswers() { return Gluster({"pool", "list"}).Status == 0; }

// The folder a volume's brick and mount points lie in.
fs::path FolderOf(const std::string& name) { return fs::temp_directory_path() / name; }

// The mount points of mounts made from the volume `name` (HOST:/name), as
// the mount table lists them.
std::vector<fs::path> MountsOf(const std::string& name) {
  std::vector<fs::path> points;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE ...
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    const std::string wanted = ":/" + name;
    if (type == "fuse.glusterfs" && source.size() > wanted.size() &&
        source.compare(source.size() - wanted.size(), wanted.size(), wanted) == 0) {
      points.emplace_back(point);
    }
  }
  return points;
}

void Unmount(const fs::path& point) {
  if (!IsMountPoint(point)) return;
  // At once, or lazily: a handle a test left open cannot keep it mounted.
  if (::umount2(point.c_str(), 0) != 0) ::umount2(point.c_str(), MNT_DETACH);
  // The client process ends as its mount goes.
  const auto deadline = std::chrono::steady_clock::now() + EndWait;
  while (IsMountPoint(point) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
}

void Remove(const std::string& name) {
  for (const fs::path& point : MountsOf(name)) Unmount(point);
  Gluster({"volume", "stop", name, "force"});
  Gluster({"volume", "delete", name});
  std::error_code ignored;
  fs::remove_all(FolderOf(name), ignored);
}

// Volumes of ours whose process is gone: a run that died before its
// teardown.
void RemoveStale() {
  const ProgramRun listed = Gluster({"volume", "list"});
  if (listed.Status != 0) return;
  std::istringstream names(listed.Output);
  for (std::string name; std::getline(names, name);) {
    if (name.rfind(NamePrefix, 0) != 0) continue;
    const std::string number = name.substr(std::string(NamePrefix).size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(number));
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    Remove(name);
  }
}

// This machine's name, which the volume's brick is named by: glusterd
// refuses loopback addresses (127.0.0.1, localhost) for a brick, but takes
// a name that leads to one.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

GlusterSetting DocumentedGlusterSetting() {
  return {{{"performance.quick-read", "off"}, {"performance.stat-prefetch", "off"}},
          "direct-io-mode=enable,attribute-timeout=0"};
}

GlusterVolume::GlusterVolume(const GlusterSetting& setting)
    : name_(NamePrefix + std::to_string(::getpid())),
      host_(HostName()),
      folder_(FolderOf(name_)),
      brick_(folder_ / "brick"),
      a_(folder_ / "a"),
      b_(folder_ / "b") {
  if (::geteuid() != 0) {
    unavailable_ = "a GlusterFS volume is made and mounted by root only";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    unavailable_ = "/dev/fuse cannot be opened (no FUSE in this system or container)";
    return;
  }
  const std::optional<fs::path> glusterd = FindProgram("glusterd");
  if (!glusterd || !Gluster() || !FindProgram("mount.glusterfs")) {
    unavailable_ =
        "GlusterFS is not installed (glusterfs-server, glusterfs-client: "
        "scripts/install-packages.sh test installs them)";
    return;
  }
  if (host_.empty()) {
    unavailable_ = "this machine has no name to serve a brick by";
    return;
  }
  if (!GlusterdAnswers()) {
    const pid_t parent = ::getpid();
    glusterd_ = ::fork();
    if (glusterd_ == 0) {
      // Ends with the tests, however they end.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      // Its hooks talk of services this machine need not have.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      ::execl(glusterd->c_str(), "glusterd", "-N", nullptr);
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + StartWait;
    while (glusterd_ > 0 && !GlusterdAnswers()) {
      int status = 0;
      if (::waitpid(glusterd_, &status, WNOHANG) == glusterd_) {
        glusterd_ = -1;
        unavailable_ = "glusterd ended as it started (see /var/log/glusterfs/glusterd.log)";
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        Fail("glusterd did not answer within 20 s");
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  RemoveStale();
  Remove(name_);
  std::error_code error;
  fs::create_directories(brick_, error);
  fs::create_directories(a_, error);
  fs::create_directories(b_, error);
  if (error) {
    Fail("cannot make " + folder_.string() + ": " + error.message());
    return;
  }
  const ProgramRun created =
      Gluster({"volume", "create", name_, host_ + ":" + brick_.string(), "force"});
  if (created.Status != 0) {
    Fail("gluster cannot make a volume here: " + created.Output);
    return;
  }
  created_ = true;
  const ProgramRun started = Gluster({"volume", "start", name_});
  if (started.Status != 0) {
    Fail("gluster cannot start the volume: " + started.Output);
    return;
  }
  Configure(setting);
}

GlusterVolume::~GlusterVolume() { Fail({}); }

std::string GlusterVolume::Source() const { return host_ + ":/" + name_; }

bool GlusterVolume::Configure(const GlusterSetting& setting) {
  UnmountBoth();
  const ProgramRun reset = Gluster({"volume", "reset", name_, "force"});
  if (reset.Status != 0) {
    unavailable_ = "gluster cannot reset the volume's options: " + reset.Output;
    return false;
  }
  for (const VolumeOption& option : setting.Volume) {
    const ProgramRun set = Gluster({"volume", "set", name_, option.Name, option.Value});
    if (set.Status != 0) {
      unavailable_ = "gluster refuses " + option.Name + " " + option.Value + ": " + set.Output;
      return false;
    }
  }
  if (!Mount(a_, setting.Mount) || !Mount(b_, setting.Mount)) {
    UnmountBoth();
    return false;
  }
  unavailable_.clear();
  return true;
}

void GlusterVolume::Clear() {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(a_, ignored)) {
    fs::remove_all(entry.path(), ignored);
  }
}

bool GlusterVolume::Mount(const fs::path& at, const std::string& options) {
  const std::optional<fs::path> mount = FindProgram("mount");
  if (!mount) {
    unavailable_ = "no mount program";
    return false;
  }
  std::vector<std::string> argv = {mount->string(), "-t", "glusterfs"};
  if (!options.empty()) argv.insert(argv.end(), {"-o", options});
  argv.insert(argv.end(), {Source(), at.string()});
  const ProgramRun mounted = RunProgram(argv);
  if (mounted.Status != 0 || !IsMountPoint(at)) {
    unavailable_ = "cannot mount " + Source() + " at " + at.string() + ": " + mounted.Output;
    return false;
  }
  return true;
}

void GlusterVolume::UnmountBoth() {
  Unmount(a_);
  Unmount(b_);
}

void GlusterVolume::Fail(std::string reason) {
  if (created_) {
    Remove(name_);
    created_ = false;
  } else {
    UnmountBoth();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  if (glusterd_ > 0) {
    ::kill(glusterd_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + EndWait;
    while (::waitpid(glusterd_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(glusterd_, SIGKILL);
        ::waitpid(glusterd_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    glusterd_ = -1;
  }
  if (!reason.empty()) unavailable_ = std::move(reason);
}

}  // namespace testsupport
