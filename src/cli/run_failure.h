#pragma once

#include <cstdint>
#include <source_location>

namespace cli {

// Why an action stopped with a run-time error: the failure code and the
// check that found it, for the report.
struct RunFailure {
  std::uint16_t Code = 0;
  std::source_location Where;
};

}  // namespace cli
