#include "cli/mount_setting.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>

namespace cli {

namespace {

constexpr std::size_t MountTableLimit = 4u << 20;
constexpr std::size_t CommandLineLimit = 64u << 10;

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    if (end != 0) parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// The mount table's form of a path: blanks, tabs, line ends and
// backslashes as a backslash and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::optional<unsigned> Number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool Has(const std::vector<std::string>& options, std::string_view option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

// The value of a client's option "--NAME=VALUE", or of "-o NAME=VALUE";
// none when it is not given.
std::optional<std::string> ClientOption(const std::vector<std::string>& arguments,
                                        std::string_view name) {
  const std::string flag = "--" + std::string(name) + "=";
  std::optional<std::string> value;
  for (const std::string& argument : arguments) {
    if (argument.rfind(flag, 0) == 0) value = argument.substr(flag.size());
    if (argument == flag.substr(0, flag.size() - 1)) value = "";
    for (const std::string_view option : Split(argument, ',')) {
      if (option.size() > name.size() && option.substr(0, name.size()) == name &&
          option[name.size()] == '=') {
        value = std::string(option.substr(name.size() + 1));
      } else if (option == name) {
        value = "";
      }
    }
  }
  return value;
}

std::string On(const MountEntry& mount, std::string_view system) {
  return std::string(system) + " mount " + mount.Point;
}

void GlusterRisks(const MountEntry& mount, const std::vector<std::string>& client,
                  std::vector<std::string>& risks) {
  const std::optional<std::string> direct = ClientOption(client, "direct-io-mode");
  // A boolean as the client takes one.
  const bool enabled = direct && (*direct == "enable" || *direct == "yes" || *direct == "on" ||
                                  *direct == "true" || *direct == "1");
  if (!enabled) {
    risks.push_back(On(mount, "GlusterFS") +
                    " without direct-io-mode=enable: a read may come from this machine's cache, "
                    "and a change another machine made be undone");
  }
  const std::optional<std::string> attributes = ClientOption(client, "attribute-timeout");
  if (!attributes || attributes->find_first_not_of("0.") != std::string::npos ||
      attributes->find('0') == std::string::npos) {
    risks.push_back(On(mount, "GlusterFS") +
                    " without attribute-timeout=0: the file's length and the journal's end may "
                    "be old ones, so a journal's change number may be given twice");
  }
}

}  // namespace

std::optional<MountEntry> MountOfDevice(std::string_view mountinfo, std::uint64_t device) {
  std::optional<MountEntry> found;
  for (const std::string_view line : Split(mountinfo, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields.size() < 10) continue;
    const std::size_t colon = fields[2].find(':');
    if (colon == std::string_view::npos) continue;
    const std::optional<unsigned> major = Number(fields[2].substr(0, colon));
    const std::optional<unsigned> minor = Number(fields[2].substr(colon + 1));
    if (!major || !minor || makedev(*major, *minor) != device) continue;
    const auto dash = std::find(fields.begin() + 6, fields.end(), "-");
    if (fields.end() - dash < 4) continue;
    MountEntry entry;
    entry.Device = device;
    entry.Point = Unescaped(fields[4]);
    entry.Type = std::string(dash[1]);
    entry.Source = Unescaped(dash[2]);
    for (const std::string_view list : {fields[5], dash[3]}) {
      for (const std::string_view option : Split(list, ',')) entry.Options.emplace_back(option);
    }
    found = std::move(entry);
  }
  return found;
}

std::vector<std::string> CommandLineArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    arguments.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) arguments.emplace_back(text.substr(start));
  return arguments;
}

bool ServesMount(const std::vector<std::string>& arguments, std::string_view program,
                 std::string_view point) {
  if (arguments.size() < 2 || arguments.back() != point) return false;
  const std::string_view first = arguments.front();
  const std::size_t slash = first.rfind('/');
  return first.substr(slash == std::string_view::npos ? 0 : slash + 1) == program;
}

std::vector<std::string> SharingRisks(const MountEntry& mount,
                                      const std::optional<std::vector<std::string>>& client) {
  std::vector<std::string> risks;
  const std::string& type = mount.Type;
  if (type == "nfs" || type == "nfs4") {
    if (Has(mount.Options, "nolock") || Has(mount.Options, "local_lock=all") ||
        Has(mount.Options, "local_lock=posix")) {
      risks.push_back(On(mount, "NFS") +
                      " with local locks (nolock or local_lock): record locks stay on this "
                      "machine, and another machine's program can write between a read and a "
                      "write");
    }
  } else if (type == "cifs" || type == "smb3") {
    if (Has(mount.Options, "nobrl")) {
      risks.push_back(On(mount, "SMB") +
                      " with nobrl: byte-range locks stay on this machine, and another "
                      "machine's program can write between a read and a write");
    }
    if (Has(mount.Options, "cache=loose")) {
      risks.push_back(On(mount, "SMB") +
                      " with cache=loose: a read may come from this machine's cache, and a "
                      "change another machine made be undone");
    }
  } else if (type == "fuse.sshfs") {
    risks.push_back(On(mount, "sshfs") +
                    ": record locks stay on this machine; not for a file several machines "
                    "change");
  } else if (type == "fuse.bindfs") {
    if (client && !ClientOption(*client, "enable-lock-forwarding")) {
      risks.push_back(On(mount, "bindfs") +
                      " without enable-lock-forwarding: record locks stay in the mount, and "
                      "programs working in the folder behind it never see them");
    }
  } else if (type == "fuse.glusterfs") {
    if (client) GlusterRisks(mount, *client, risks);
  }
  return risks;
}

std::vector<std::string> SharingRisksOf(playerfile::FileOps& files, std::uint64_t device) {
  const std::optional<std::string> table =
      files.SystemText("/proc/self/mountinfo", MountTableLimit);
  if (!table) return {};
  const std::optional<MountEntry> mount = MountOfDevice(*table, device);
  if (!mount) return {};
  std::optional<std::vector<std::string>> client;
  if (mount->Type.rfind("fuse.", 0) == 0) {
    const std::string program = mount->Type.substr(5);
    for (const std::string& process : files.SystemFolder("/proc")) {
      if (!Number(process)) continue;
      const std::optional<std::string> line =
          files.SystemText(("/proc/" + process + "/cmdline").c_str(), CommandLineLimit);
      if (!line) continue;
      std::vector<std::string> arguments = CommandLineArguments(*line);
      if (ServesMount(arguments, program, mount->Point)) {
        client = std::move(arguments);
        break;
      }
    }
  }
  return SharingRisks(*mount, client);
}

}  // namespace cli
