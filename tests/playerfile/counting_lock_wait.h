#pragma once

#include <vector>

#include "playerfile/file_ops.h"

namespace playerfile::testing {

// A lock wait whose pauses take no time, counted: the attempt of each, and
// how often the wait was over.
class CountingLockWait final : public LockWait {
 public:
  void Pause(int attempt) override { Attempts.push_back(attempt); }
  void Over() override { ++Overs; }
  std::vector<int> Attempts;
  int Overs = 0;
};

}  // namespace playerfile::testing
