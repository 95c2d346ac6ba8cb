#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace cli {

// Why an action stopped with a run-time error: the failure code and the
// check that found it, for the report.
struct RunFailure {
  std::uint16_t Code = 0;
  std::source_location Where;
  // The host's error number behind the code, 0 for none.
  int HostError = 0;
  // Why, in words, where the system's words for the error would not say
  // (a file refused as another user's); empty: the system's.
  std::string Why;
};

}  // namespace cli
