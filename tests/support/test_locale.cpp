#include "support/test_locale.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "support/pty_session.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* LocaleName = "fr_FR";

// Where a program is found on PATH (localedef is in /usr/bin on Debian, but
// a system may keep it elsewhere); empty when it is not.
std::string OnPath(const std::string& program) {
  const char* path = ::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The folder lives as long as the test program and is removed at its end.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "playeredit-locale.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      Path = pattern;
      // Any user the tests run a program as may read the locale.
      ::chmod(Path.c_str(), 0755);
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!Path.empty()) fs::remove_all(Path, ignored);
  }
  std::string Path;
};

}  // namespace

const Latin1Locale* Latin1Locale::Get(std::string& whyNot) {
  static std::unique_ptr<Latin1Locale> made;
  static std::string failure;
  if (made) return made.get();
  if (!failure.empty()) {
    whyNot = failure;
    return nullptr;
  }
  static ScratchFolder folder;
  const std::string localedef = OnPath("localedef");
  if (folder.Path.empty()) {
    failure = "no scratch folder for the locale";
  } else if (localedef.empty()) {
    failure = "localedef is not installed (Debian: libc-bin)";
  } else if (!fs::exists("/usr/share/i18n/locales/fr_FR") ||
             !fs::exists("/usr/share/i18n/charmaps/ISO-8859-1.gz")) {
    failure = "the locale sources are not installed (Debian: locales)";
  } else {
    LaunchOptions options;
    options.Program = localedef;
    options.Arguments = {"--no-archive", "-i",
                         "fr_FR",        "-f",
                         "ISO-8859-1",   (fs::path(folder.Path) / LocaleName).string()};
    const DetachedRun run = RunWithoutTerminal(options);
    // Status 1 is warnings only: the locale is still written.
    if (!fs::exists(fs::path(folder.Path) / LocaleName / "LC_CTYPE")) {
      failure = "localedef did not make the locale (" + Describe(run.Status) +
                "): " + run.StandardErrorText + run.StandardOutputText;
    }
  }
  if (!failure.empty()) {
    whyNot = failure;
    return nullptr;
  }
  made.reset(new Latin1Locale(folder.Path));
  return made.get();
}

std::vector<std::pair<std::string, std::string>> Latin1Locale::Environment(
    const std::string& name) const {
  return {{"LOCPATH", folder_}, {"LC_ALL", name}};
}

}  // namespace testsupport
