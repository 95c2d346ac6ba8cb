#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace playerfile::testing {

// A fresh directory of its own for one test, made the working directory for
// the test's lifetime (the player file is opened by its bare name). CTest runs
// tests in parallel processes, so no two tests ever share one.
class ScratchDir {
 public:
  ScratchDir() {
    // Reachable for an unprivileged user too (the access-denied test).
    ::chmod(dir_.Path.c_str(), 0755);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return dir_.Path; }

 private:
  testsupport::ScratchDir dir_;
  std::filesystem::path previous_;
};

inline void WriteBytes(const std::filesystem::path& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + name.string());
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace playerfile::testing
