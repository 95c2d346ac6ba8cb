// The Debian package made of this build tree (the DebianPackage.Build test
// makes it), looked at as dpkg, lintian and an operator see it: its fields,
// its files and their owners, the man page, the changelog, the copyright,
// the editor in it, an install and a removal, and `cmake --install` beside
// it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/run_report.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace package {
namespace {

namespace fs = std::filesystem;
using testsupport::DetachedRun;
using testsupport::LaunchOptions;

// cpack, dpkg and man take a few seconds on a loaded machine.
constexpr testsupport::Milliseconds ToolTimeout{60000};

// A tool run with no terminal; a run that fails is a test failure.
std::string Output(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  LaunchOptions options;
  options.Program = program;
  options.Arguments = arguments;
  options.Environment = environment;
  const DetachedRun run = testsupport::RunWithoutTerminal(options, ToolTimeout);
  std::string command = program;
  for (const std::string& argument : arguments) command += " " + argument;
  EXPECT_TRUE(run.Status.IsCode(0)) << command << ": " << run.Status << "\n"
                                    << run.StandardErrorText;
  return run.StandardOutputText;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// gzip -9n, as Debian compresses man pages and changelogs: deflate, no file
// name and no time stamp in the header (so the same text always compresses
// to the same bytes), the best compression.
::testing::AssertionResult CompressedAsDebianDoes(const fs::path& file) {
  const std::string bytes = FileText(file);
  if (bytes.size() < 18) return ::testing::AssertionFailure() << file << " is too short";
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8) {
    return ::testing::AssertionFailure() << file << " is not deflated by gzip";
  }
  if (byte(3) != 0) {
    return ::testing::AssertionFailure() << file << ": a file name or other extras kept";
  }
  if ((byte(4) | byte(5) | byte(6) | byte(7)) != 0) {
    return ::testing::AssertionFailure() << file << ": a time stamp kept";
  }
  if (byte(8) != 2) return ::testing::AssertionFailure() << file << ": not the best level";
  return ::testing::AssertionSuccess();
}

// The files of an installation: the editor, its documentation, the
// completion, under /usr for the package.
const std::vector<std::string> InstalledFiles = {
    "bin/playeredit",
    "share/bash-completion/completions/playeredit",
    "share/doc/playeredit/changelog.gz",
    "share/doc/playeredit/copyright",
    "share/man/man1/playeredit.1.gz",
};

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(PACKAGE_DIR)) {
      if (entry.path().extension() == ".deb") packages.push_back(entry.path());
    }
    ASSERT_EQ(packages.size(), 1u)
        << "want the one package DebianPackage.Build made in " << PACKAGE_DIR;
    deb_ = packages.front().string();
    Output(DPKG_DEB_COMMAND, {"-x", deb_, Root().string()});
  }

  std::string Field(const std::string& name) const {
    std::string value = Output(DPKG_DEB_COMMAND, {"-f", deb_, name});
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // The package's files, unpacked.
  fs::path Root() const { return unpacked_.Path; }

  testsupport::ScratchDir unpacked_;
  std::string deb_;
};

TEST_F(DebianPackage, FieldsNameTheEditorItsVersionAndWhatItNeeds) {
  std::string architecture = Output(DPKG_COMMAND, {"--print-architecture"});
  architecture.erase(architecture.find_last_not_of('\n') + 1);
  const std::vector<std::pair<const char*, std::string>> exact = {
      {"Package", "playeredit"},
      {"Version", EXPECTED_VERSION},
      {"Architecture", architecture},
      {"Section", "utils"},
      {"Priority", "optional"},
      // The completion it installs needs bash-completion to be read.
      {"Suggests", "bash-completion"},
  };
  for (const auto& [name, value] : exact) EXPECT_EQ(Field(name), value) << name;

  const std::vector<std::pair<const char*, std::string>> patterns = {
      // Worked out from the binary: the C library alone, as the C++
      // run-time is linked in.
      {"Depends", "libc6 \\(>= [0-9.]+\\)"},
      {"Maintainer", "[^<>@]+ <[^<>@ ]+@[^<>@ ]+>"},
      {"Installed-Size", "[0-9]+"},
      // A synopsis that does not repeat the package's name, then a long
      // description of indented lines, each to fit 80 columns.
      {"Description", "(?!playeredit)[a-z][^\n]{0,78}(\n [^\n]{1,78})+"},
  };
  for (const auto& [name, pattern] : patterns) {
    const std::string value = Field(name);
    EXPECT_TRUE(std::regex_match(value, std::regex(pattern)))
        << name << ": \"" << value << "\", want /" << pattern << "/";
  }
}

// Every file and folder, with its mode and owner: root owns them all, as dpkg
// would otherwise give files to whoever built the package.
TEST_F(DebianPackage, HoldsTheEditorItsManPageAndItsCopyrightOwnedByRoot) {
  std::vector<std::string> listed;
  for (const std::string& line : Lines(Output(DPKG_DEB_COMMAND, {"--contents", deb_}))) {
    std::istringstream in(line);
    std::string mode, owner, size, date, time, path;
    in >> mode >> owner >> size >> date >> time >> path;
    listed.push_back(mode + " " + owner + " " + path);
  }
  std::sort(listed.begin(), listed.end());
  const std::vector<std::string> expected = {
      "-rw-r--r-- root/root ./usr/share/bash-completion/completions/playeredit",
      "-rw-r--r-- root/root ./usr/share/doc/playeredit/changelog.gz",
      "-rw-r--r-- root/root ./usr/share/doc/playeredit/copyright",
      "-rw-r--r-- root/root ./usr/share/man/man1/playeredit.1.gz",
      "-rwxr-xr-x root/root ./usr/bin/playeredit",
      "drwxr-xr-x root/root ./usr/",
      "drwxr-xr-x root/root ./usr/bin/",
      "drwxr-xr-x root/root ./usr/share/",
      "drwxr-xr-x root/root ./usr/share/bash-completion/",
      "drwxr-xr-x root/root ./usr/share/bash-completion/completions/",
      "drwxr-xr-x root/root ./usr/share/doc/",
      "drwxr-xr-x root/root ./usr/share/doc/playeredit/",
      "drwxr-xr-x root/root ./usr/share/man/",
      "drwxr-xr-x root/root ./usr/share/man/man1/",
  };
  EXPECT_EQ(listed, expected);

  // dpkg --verify checks the installed files against these sums.
  const testsupport::ScratchDir control;
  Output(DPKG_DEB_COMMAND, {"--control", deb_, (control.Path / "DEBIAN").string()});
  std::vector<std::string> summed;
  for (const std::string& line : Lines(FileText(control.Path / "DEBIAN" / "md5sums"))) {
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9a-f]{32}  .+"))) << line;
    summed.push_back(line.substr(line.find("  ") + 2));
  }
  std::sort(summed.begin(), summed.end());
  std::vector<std::string> expectedSums;
  for (const std::string& file : InstalledFiles) expectedSums.push_back("usr/" + file);
  std::sort(expectedSums.begin(), expectedSums.end());
  EXPECT_EQ(summed, expectedSums);

  // The completion as the source has it.
  EXPECT_EQ(FileText(Root() / "usr/share/bash-completion/completions/playeredit"),
            FileText(fs::path(SOURCE_DIR) / "completions/playeredit"));
}

// Compressed as Debian does, and man's own tools read it.
TEST_F(DebianPackage, ManPageIsCompressedAsDebianDoesAndReadsAsAManPage) {
  const fs::path page = Root() / "usr/share/man/man1/playeredit.1.gz";
  EXPECT_TRUE(CompressedAsDebianDoes(page));

  // What apropos and whatis index: the NAME line.
  EXPECT_EQ(Output(LEXGROG_COMMAND, {page.string()}),
            page.string() + ": \"playeredit - edit the miners in a mining game's player file\"\n");

  LaunchOptions man;
  man.Program = MAN_COMMAND;
  man.Arguments = {"--warnings", "-l", page.string()};
  // A fixed width and character set; man's sandbox may be refused in a
  // container. The C locale (a login that sets none) reads it without a
  // warning too: the page holds nothing it lacks.
  for (const char* locale : {"C", "C.UTF-8"}) {
    man.Environment = {{"MANWIDTH", "80"}, {"LC_ALL", locale}, {"MAN_DISABLE_SECCOMP", "1"}};
    const DetachedRun read = testsupport::RunWithoutTerminal(man, ToolTimeout);
    EXPECT_TRUE(read.Status.IsCode(0)) << locale << ": " << read.Status;
    EXPECT_EQ(read.StandardErrorText, "") << locale << ": the formatter's warnings";
  }
  const DetachedRun shown = testsupport::RunWithoutTerminal(man, ToolTimeout);
  ASSERT_TRUE(shown.Status.IsCode(0)) << shown.Status << "\n" << shown.StandardErrorText;
  const std::vector<std::string> lines = Lines(shown.StandardOutputText);
  ASSERT_GE(lines.size(), 8u) << shown.StandardOutputText;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("PLAYEREDIT\\(1\\) +User Commands +"
                                                    "PLAYEREDIT\\(1\\)")))
      << lines[0];
  // The footer names the version the package has.
  EXPECT_TRUE(std::regex_match(
      lines.back(),
      std::regex("playeredit " + std::regex_replace(EXPECTED_VERSION, std::regex("\\."), "\\.") +
                 " +December 2026 +PLAYEREDIT\\(1\\)")))
      << lines.back();
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), section), lines.end()) << section;
  }
}

// The editor from the package tells its version, the one the package has,
// with no terminal and no player file.
TEST_F(DebianPackage, EditorTellsThePackagesVersion) {
  const testsupport::ScratchDir empty;
  LaunchOptions options;
  options.Program = (Root() / "usr/bin/playeredit").string();
  options.Arguments = {"--version"};
  options.WorkingDirectory = empty.Path.string();
  const DetachedRun run = testsupport::RunWithoutTerminal(options, ToolTimeout);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, std::string("playeredit ") + EXPECTED_VERSION + "\n");
  EXPECT_EQ(Field("Version"), EXPECTED_VERSION);
}

// The editor from the package starts and stops as it should without a
// player file: the run-time report of 002 on standard output, its status 2,
// and its location in a source file the report table knows.
TEST_F(DebianPackage, EditorRunsAndStopsWith002WhereThereIsNoPlayerFile) {
  const testsupport::ScratchDir empty;
  LaunchOptions options;
  options.Program = (Root() / "usr/bin/playeredit").string();
  options.WorkingDirectory = empty.Path.string();
  testsupport::PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(2)) << session.Dump();
  EXPECT_TRUE(editor::testing::IsReport(session.StandardOutputText(), 2));
  EXPECT_EQ(session.StandardOutputText().find("at 0000:"), std::string::npos)
      << "the report names no known source file: " << session.StandardOutputText();
}

// The binary is stripped and the build's paths went nowhere: nothing in the
// package, its control files included, names the tree it was built in.
TEST_F(DebianPackage, NoFileNamesTheTreeItWasBuiltIn) {
  const testsupport::ScratchDir control;
  Output(DPKG_DEB_COMMAND, {"--control", deb_, (control.Path / "DEBIAN").string()});
  int files = 0;
  for (const fs::path& top : {Root(), control.Path}) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string text = FileText(entry.path());
      // The program's source files and the folder its objects were built in.
      for (const std::string& tree :
           {std::string(SOURCE_DIR) + "/src/", std::string(BINARY_DIR) + "/src"}) {
        EXPECT_EQ(text.find(tree), std::string::npos)
            << fs::relative(entry.path(), top) << " holds " << tree;
      }
    }
  }
  EXPECT_EQ(files, static_cast<int>(InstalledFiles.size()) + 2)
      << "the installed files, and the control and md5sums files";
}

// dpkg -i and dpkg -r in a root of its own: the files come as the package
// lists them, then go, all of them, and dpkg no longer knows the package.
TEST_F(DebianPackage, InstallsAndRemovesCleanly) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "dpkg installs files owned by root, which only root may do";
  }
  const testsupport::ScratchDir target;
  const fs::path database = target.Path / "var/lib/dpkg";
  fs::create_directories(database / "updates");
  fs::create_directories(database / "info");
  std::ofstream(database / "status").close();
  const std::string root = "--root=" + target.Path.string();
  // The target has no C library package for Depends to find.
  Output(DPKG_COMMAND, {root, "--force-depends", "--install", deb_});
  EXPECT_EQ(Output(DPKG_QUERY_COMMAND,
                   {root, "--show", "--showformat=${Status} ${Version}", "playeredit"}),
            std::string("install ok installed ") + EXPECTED_VERSION);
  for (const std::string& file : InstalledFiles) {
    struct stat info {};
    ASSERT_EQ(::stat((target.Path / "usr" / file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, 0u) << file;
    EXPECT_EQ(info.st_gid, 0u) << file;
  }
  EXPECT_EQ(FileText(target.Path / "usr/bin/playeredit"), FileText(Root() / "usr/bin/playeredit"));

  Output(DPKG_COMMAND, {root, "--remove", "playeredit"});
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(target.Path)) {
    if (entry.path().lexically_relative(target.Path).begin()->string() != "var") {
      left.push_back(entry.path().lexically_relative(target.Path).string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "left behind by dpkg -r";
  LaunchOptions query;
  query.Program = DPKG_QUERY_COMMAND;
  query.Arguments = {root, "--show", "playeredit"};
  EXPECT_TRUE(testsupport::RunWithoutTerminal(query, ToolTimeout).Status.IsCode(1))
      << "dpkg still knows the package";
}

// lintian, as a distribution's archive runs it, finds nothing: no error, no
// warning, and neither the pedantic, informational nor experimental hints.
// The one hint overridden in the package (with its reason) is left out.
TEST_F(DebianPackage, LintianFindsNothing) {
  if (std::string(LINTIAN_COMMAND).empty()) {
    GTEST_SKIP() << "lintian is not installed (scripts/install-packages.sh test installs it)";
  }
  LaunchOptions lintian;
  lintian.Program = LINTIAN_COMMAND;
  lintian.Arguments = {"--pedantic", "--display-info", "--display-experimental", deb_};
  lintian.Environment = {{"LC_ALL", "C.UTF-8"}};
  // lintian reads the whole package with its many checks: slow on a loaded
  // machine.
  const DetachedRun run = testsupport::RunWithoutTerminal(lintian, 5 * ToolTimeout);
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, "");
}

// The changelog, for a package with no Debian revision (a native one)
// changelog.gz: compressed as Debian does, its latest entry for the
// package's own version, by the package's maintainer.
TEST_F(DebianPackage, ChangelogHasTheEntryOfThisVersion) {
  const fs::path compressed = Root() / "usr/share/doc/playeredit/changelog.gz";
  EXPECT_TRUE(CompressedAsDebianDoes(compressed));
  const testsupport::ScratchDir scratch;
  LaunchOptions gunzip;
  gunzip.Program = GZIP_COMMAND;
  gunzip.Arguments = {"-dc", compressed.string()};
  const DetachedRun text = testsupport::RunWithoutTerminal(gunzip, ToolTimeout);
  ASSERT_TRUE(text.Status.IsCode(0)) << text.Status << "\n" << text.StandardErrorText;
  std::ofstream(scratch.Path / "changelog") << text.StandardOutputText;

  const std::string parsed =
      Output(DPKG_PARSECHANGELOG_COMMAND, {"-l", (scratch.Path / "changelog").string()});
  const std::vector<std::string> lines = Lines(parsed);
  for (const std::string& field :
       {std::string("Source: playeredit"), std::string("Version: ") + EXPECTED_VERSION,
        "Maintainer: " + Field("Maintainer")}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), field), lines.end())
        << "no \"" << field << "\" in\n"
        << parsed;
  }
}

// The copyright in Debian's machine-readable form: every file under the MIT
// licence (Debian's "Expat"), with the copyright line and the text of the
// LICENSE at the top of the source.
TEST_F(DebianPackage, CopyrightIsMachineReadableAndTheMitLicence) {
  const std::vector<std::string> lines =
      Lines(FileText(Root() / "usr/share/doc/playeredit/copyright"));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  const std::vector<std::string> licence = Lines(FileText(fs::path(SOURCE_DIR) / "LICENSE"));
  ASSERT_GE(licence.size(), 4u);
  EXPECT_EQ(licence[0], "MIT License");
  ASSERT_TRUE(licence[2].starts_with("Copyright (c) ")) << licence[2];
  const std::string holder = licence[2].substr(std::string("Copyright (c) ").size());

  // The Files paragraph, then the licence's own with the notice: the
  // LICENSE from its "Permission" line on, each line indented one blank,
  // an empty one as " .".
  const auto files = std::find(lines.begin(), lines.end(), "Files: *");
  ASSERT_NE(files, lines.end());
  ASSERT_GE(lines.end() - files, 3);
  EXPECT_EQ(files[1], "Copyright: " + holder);
  EXPECT_EQ(files[2], "License: Expat");
  const auto text = std::find(files + 3, lines.end(), "License: Expat");
  ASSERT_NE(text, lines.end());
  const auto notice = std::find_if(licence.begin(), licence.end(), [](const std::string& line) {
    return line.starts_with("Permission is hereby granted");
  });
  ASSERT_NE(notice, licence.end());
  std::vector<std::string> expected;
  for (auto line = notice; line != licence.end(); ++line) {
    expected.push_back(line->empty() ? " ." : " " + *line);
  }
  EXPECT_EQ(std::vector<std::string>(text + 1, lines.end()), expected);
}

// `cmake --install` of the same build tree puts the package's files under
// its prefix, byte for byte (the editor stripped as in the package, so with
// no path of the tree).
TEST_F(DebianPackage, CmakeInstallPutsThePackagesFilesUnderItsPrefix) {
  const testsupport::ScratchDir prefix;
  Output(CMAKE_COMMAND, {"--install", BINARY_DIR, "--prefix", prefix.Path.string()});
  std::vector<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Path)) {
    if (entry.is_regular_file()) installed.push_back(fs::relative(entry.path(), prefix.Path));
  }
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(installed, InstalledFiles);
  for (const std::string& file : InstalledFiles) {
    EXPECT_TRUE(FileText(prefix.Path / file) == FileText(Root() / "usr" / file))
        << file << " differs from the package's";
  }
}

// The completion offers exactly the options the editor's help names, and
// for --set exactly the listing's columns that can be set.
TEST_F(DebianPackage, CompletionOffersTheOptionsOfTheHelpAndTheFieldsOfTheListing) {
  const testsupport::ScratchDir empty;
  LaunchOptions help;
  help.Program = (Root() / "usr/bin/playeredit").string();
  help.Arguments = {"--help"};
  help.WorkingDirectory = empty.Path.string();
  const DetachedRun shown = testsupport::RunWithoutTerminal(help, ToolTimeout);
  ASSERT_TRUE(shown.Status.IsCode(0)) << shown.Status;
  std::vector<std::string> named;
  const std::regex option("(?:^|[ ,])(--?[A-Za-z][A-Za-z-]*|--)(?=[ ,=]|$)");
  for (const std::string& line : Lines(shown.StandardOutputText)) {
    // An option's line: the options, indented (a long one alone further in),
    // then two blanks and what it does.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || first < 2 || first > 6 || line[first] != '-') continue;
    const std::string column = line.substr(0, line.find("  ", first));
    for (auto it = std::sregex_iterator(column.begin(), column.end(), option);
         it != std::sregex_iterator(); ++it) {
      named.push_back((*it)[1]);
    }
  }
  ASSERT_GE(named.size(), 9u) << shown.StandardOutputText;

  const std::string completion =
      FileText(Root() / "usr/share/bash-completion/completions/playeredit");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(completion, list, std::regex("options=\\(([^)]*)\\)")))
      << "no options=(...) in the completion";
  std::istringstream words(list[1].str());
  const std::vector<std::string> offered{std::istream_iterator<std::string>(words),
                                         std::istream_iterator<std::string>()};
  std::sort(named.begin(), named.end());
  std::vector<std::string> sortedOffered = offered;
  std::sort(sortedOffered.begin(), sortedOffered.end());
  EXPECT_EQ(sortedOffered, named) << "the completion's options against --help's";

  // The field names --set is offered are the listing's columns that can be
  // set: all of them but the player and the slot.
  std::ofstream(empty.Path / "PLAYER.DAT").close();
  LaunchOptions listing = help;
  listing.Arguments = {"-l"};
  const DetachedRun listed = testsupport::RunWithoutTerminal(listing, ToolTimeout);
  ASSERT_TRUE(listed.Status.IsCode(0)) << listed.Status;
  std::vector<std::string> settable;
  std::istringstream header(Lines(listed.StandardOutputText).at(0));
  for (std::string column; std::getline(header, column, '\t');) {
    if (column != "player" && column != "slot") settable.push_back(column);
  }
  std::smatch fields;
  ASSERT_TRUE(std::regex_search(completion, fields, std::regex("fields=\\(([^)]*)\\)")))
      << "no fields=(...) in the completion";
  std::istringstream fieldWords(fields[1].str());
  EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(fieldWords),
                                     std::istream_iterator<std::string>()),
            settable);
}

}  // namespace
}  // namespace package
