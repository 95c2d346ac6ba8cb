#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace editor::testing {

// The run-time error report on standard output: "Runtime error NNN at
// XXXX:XXXX." CR LF and nothing else, the location being two groups of four
// uppercase hexadecimal digits.
inline ::testing::AssertionResult IsReport(const std::string& output, int code) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", code);
  const std::regex report(std::string("Runtime error ") + digits +
                          " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  if (std::regex_match(output, report)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "standard output is \"" << output << "\", not the report of " << code;
}

}  // namespace editor::testing
