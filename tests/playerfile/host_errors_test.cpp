#include "playerfile/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace playerfile {
namespace {

TEST(HostErrorsTest, MapsHostErrorsOntoTheFailureCodes) {
  const std::vector<std::pair<int, std::uint16_t>> table = {
      {ENOENT, 2},
      {ENOTDIR, 3},  // a path component is not a directory
      {ELOOP, 3},
      {ENAMETOOLONG, 3},
      {EMFILE, 4},
      {ENFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EROFS, 5},
      {EISDIR, 5},
      {ETXTBSY, 5},
      {ENOSPC, 101},
      {EDQUOT, 101},
      {EFBIG, 101},
      // Anything else: the host's own number.
      {EINVAL, EINVAL},
      {EBADF, EBADF},
      {ENOMEM, ENOMEM},
      {EOVERFLOW, EOVERFLOW},
  };
  for (const auto& [error, code] : table) {
    EXPECT_EQ(FailureCodeForHostError(error), code) << std::strerror(error);
  }
}

// Device errors: 150 + (n AND 31), n the host's number, so EIO lands on the
// same 155 the console reports for a lost terminal.
TEST(HostErrorsTest, DeviceErrorsOnLinuxNumbers) {
#ifdef __linux__
  EXPECT_EQ(FailureCodeForHostError(EIO), 155);
  EXPECT_EQ(FailureCodeForHostError(ENXIO), 156);
  EXPECT_EQ(FailureCodeForHostError(ENODEV), 169);
  EXPECT_EQ(FailureCodeForHostError(ENOMEDIUM), 177);  // 123 AND 31 = 27
#else
  GTEST_SKIP() << "error numbers differ on this host";
#endif
}

}  // namespace
}  // namespace playerfile
