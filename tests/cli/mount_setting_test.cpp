// The mount a player file lies on, told from the mount table's text and a
// FUSE client's command line: the settings known to lose changes when
// several machines share the file, and nothing for a sound one.

#include "cli/mount_setting.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

namespace cli {
namespace {

// A mount table of this form, as the kernel writes it.
constexpr std::string_view Table =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "50 22 0:44 / /srv/game rw,relatime shared:9 - fuse.glusterfs node1:/game "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "51 22 0:45 / /srv/nfs rw,relatime - nfs4 files:/export rw,vers=4.2,local_lock=none\n"
    "52 22 0:46 / /srv/nfs\\040old rw,relatime - nfs files:/old rw,vers=3,nolock,local_lock=all\n"
    "53 22 0:47 / /srv/smb rw - cifs //files/game rw,vers=3.1.1,cache=strict,nobrl\n"
    "54 22 0:48 / /srv/loose rw - cifs //files/loose rw,vers=3.1.1,cache=loose\n"
    "55 22 0:49 / /srv/ssh rw,nosuid - fuse.sshfs me@host:/game rw,user_id=0\n"
    "56 22 0:50 / /srv/bind rw - fuse.bindfs /data rw,user_id=0\n"
    "57 22 0:51 / /srv/smb2 rw - cifs //files/ok rw,vers=3.1.1,cache=strict\n"
    // The same file system mounted again on top: the later line is the one.
    "58 22 0:44 / /srv/again rw,relatime - fuse.glusterfs node1:/game rw\n";

std::uint64_t Device(unsigned major, unsigned minor) { return makedev(major, minor); }

TEST(MountOfDevice, FindsTheLastLineOfTheDeviceAndReadsItsFields) {
  const std::optional<MountEntry> gluster = MountOfDevice(Table, Device(0, 44));
  ASSERT_TRUE(gluster);
  EXPECT_EQ(gluster->Point, "/srv/again");
  EXPECT_EQ(gluster->Type, "fuse.glusterfs");
  EXPECT_EQ(gluster->Source, "node1:/game");

  const std::optional<MountEntry> old = MountOfDevice(Table, Device(0, 46));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Point, "/srv/nfs old") << "the blank's escape";
  EXPECT_EQ(old->Options, (std::vector<std::string>{"rw", "relatime", "rw", "vers=3", "nolock",
                                                    "local_lock=all"}));

  const std::optional<MountEntry> root = MountOfDevice(Table, Device(8, 1));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Type, "ext4");
  EXPECT_FALSE(MountOfDevice(Table, Device(0, 99)));
  EXPECT_FALSE(MountOfDevice("garbage\n50 22 0:44 /\n", Device(0, 44)));
}

TEST(CommandLine, ArgumentsAndTheClientOfAMount) {
  constexpr char Line[] =
      "/usr/sbin/glusterfs\0--direct-io-mode=enable\0--volfile-server=node1\0/srv/game\0";
  const std::string text(Line, sizeof Line - 1);
  const std::vector<std::string> arguments = CommandLineArguments(text);
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[3], "/srv/game");
  EXPECT_TRUE(ServesMount(arguments, "glusterfs", "/srv/game"));
  EXPECT_FALSE(ServesMount(arguments, "glusterfs", "/srv/other"));
  EXPECT_FALSE(ServesMount(arguments, "sshfs", "/srv/game"));
  EXPECT_FALSE(ServesMount({"/srv/game"}, "glusterfs", "/srv/game"));
}

struct RiskCase {
  const char* Name;
  unsigned Minor;  // of device 0:minor in the table
  std::optional<std::vector<std::string>> Client;
  // Words each risk told holds, in order; none for a sound mount.
  std::vector<std::string> Told;
  unsigned Major = 0;
  friend void PrintTo(const RiskCase& c, std::ostream* os) { *os << c.Name; }
};

class SharingRisksTest : public ::testing::TestWithParam<RiskCase> {};

TEST_P(SharingRisksTest, TellsEachSettingKnownToLoseChanges) {
  const RiskCase& c = GetParam();
  const std::optional<MountEntry> mount = MountOfDevice(Table, Device(c.Major, c.Minor));
  ASSERT_TRUE(mount);
  const std::vector<std::string> risks = SharingRisks(*mount, c.Client);
  ASSERT_EQ(risks.size(), c.Told.size()) << ::testing::PrintToString(risks);
  for (std::size_t i = 0; i < risks.size(); ++i) {
    EXPECT_NE(risks[i].find(c.Told[i]), std::string::npos) << risks[i];
    EXPECT_NE(risks[i].find(mount->Point), std::string::npos) << risks[i];
  }
}

std::vector<std::string> GlusterClient(std::vector<std::string> options) {
  options.insert(options.begin(), "/usr/sbin/glusterfs");
  options.push_back("/srv/again");
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, SharingRisksTest,
    ::testing::Values(RiskCase{"GlusterAsDocumented",
                               44,
                               GlusterClient({"--direct-io-mode=enable", "--attribute-timeout=0"}),
                               {}},
                      RiskCase{"GlusterDefaults",
                               44,
                               GlusterClient({"--volfile-server=node1"}),
                               {"without direct-io-mode=enable", "without attribute-timeout=0"}},
                      RiskCase{"GlusterDirectIoDisabled",
                               44,
                               GlusterClient({"--direct-io-mode=disable", "--attribute-timeout=0"}),
                               {"without direct-io-mode=enable"}},
                      RiskCase{"GlusterAttributeTimeoutOfASecond",
                               44,
                               GlusterClient({"--direct-io-mode=enable", "--attribute-timeout=1"}),
                               {"without attribute-timeout=0"}},
                      // Its client unseen: nothing known, nothing told.
                      RiskCase{"GlusterClientUnread", 44, std::nullopt, {}},
                      RiskCase{"NfsWithServerLocks", 45, std::nullopt, {}},
                      RiskCase{
                          "NfsNolock", 46, std::nullopt, {"record locks stay on this machine"}},
                      RiskCase{"SmbNobrl", 47, std::nullopt, {"with nobrl"}},
                      RiskCase{"SmbCacheLoose", 48, std::nullopt, {"with cache=loose"}},
                      RiskCase{"SmbStrict", 51, std::nullopt, {}},
                      RiskCase{"Sshfs", 49, std::nullopt, {"record locks stay on this machine"}},
                      RiskCase{"BindfsWithoutLockForwarding",
                               50,
                               std::vector<std::string>{"bindfs", "/data", "/srv/bind"},
                               {"without enable-lock-forwarding"}},
                      RiskCase{"BindfsForwardingLocks",
                               50,
                               std::vector<std::string>{"bindfs", "--enable-lock-forwarding",
                                                        "/data", "/srv/bind"},
                               {}},
                      RiskCase{"LocalDisk", 1, std::nullopt, {}, 8}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli
