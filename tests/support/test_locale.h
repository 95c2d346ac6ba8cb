#pragma once

// A locale in ISO 8859-1 for the tests, so that a program can be run in a
// locale whose character set is not UTF-8 on any machine: Debian has none
// installed but C.UTF-8 unless asked, so the tests make their own.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The system's French locale sources compiled with the ISO-8859-1 character
// map (localedef, from the locales package) into a folder of the test
// program's own, once a test program, and found there through LOCPATH. The
// locale is "fr_FR": the C library finds it for that name, which says no
// character set (so only the locale's data tells it), and for
// "fr_FR.ISO-8859-1", which says it.
class Latin1Locale {
 public:
  // The locale, made the first time; nothing, and `whyNot` says why, when it
  // cannot be made here (no localedef, no locale sources).
  static const Latin1Locale* Get(std::string& whyNot);

  // LOCPATH and LC_ALL for a program run in the locale under `name`.
  std::vector<std::pair<std::string, std::string>> Environment(const std::string& name) const;

  const std::string& Folder() const { return folder_; }

 private:
  explicit Latin1Locale(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace testsupport
