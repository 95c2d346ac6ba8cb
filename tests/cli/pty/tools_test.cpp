// The operator's tools on the real binary, with no terminal, as scripts
// run them: --check on a sound file, on each problem alone, on a file
// that is no player file and on input with no end; the failures of the player file said in words on
// standard error with standard output empty, and the editor's line behind
// its report; --wait against a held lock; the README's nightly script as it
// stands; and --json read back by jq for every form, hostile names too.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/listing_lines.h"
#include "cli/pty/cli_run.h"
#include "cli/pty/readme_blocks.h"
#include "playerfile/held_lock.h"
#include "support/unprivileged.h"

namespace cli::testing {

using playerfile::testing::HeldLock;

using namespace editor::testing;
namespace {

using namespace std::chrono_literals;

// Miners with names of their own, each at its place: a sound file.
std::vector<Miner> SoundMiners(int count) {
  std::vector<Miner> miners;
  for (int i = 0; i < count; ++i) {
    Miner miner = SampleMiner(i);
    miner.FirstName += std::to_string(i);
    miners.push_back(miner);
  }
  return miners;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ToolsTest : public CliRun {
 protected:
  void WriteMiners(const std::vector<Miner>& miners, const Bytes& tail = {}) {
    Bytes bytes = FileImage(miners);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteFile(bytes);
  }
};

struct SoundCase {
  const char* Name;
  std::function<void(std::vector<Miner>&)> Change;
  friend void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.Name; }
};

class CheckSoundTest : public ToolsTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(CheckSoundTest, SaysSoAndIsZero) {
  std::vector<Miner> miners = SoundMiners(300);
  if (GetParam().Change) GetParam().Change(miners);
  WriteMiners(miners);
  const Bytes before = FileBytes();
  const testsupport::DetachedRun run = Run({"--check"});
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, "300 players, 0 problems\n");
  EXPECT_EQ(run.StandardErrorText, "");
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    SoundFiles, CheckSoundTest,
    ::testing::Values(SoundCase{"EveryDateSet", {}},
                      // What the editor stores for an empty line at its prompt.
                      SoundCase{"AnEmptyDate", [](std::vector<Miner>& m) { m[7].LastPlayed = ""; }},
                      // Names the listing shows apart are two miners.
                      SoundCase{"NamesDifferingInCase",
                                [](std::vector<Miner>& m) {
                                  m[9].FirstName = m[4].FirstName;
                                  m[9].LastName = m[4].LastName;
                                  m[9].FirstName[0] = static_cast<char>(
                                      std::tolower(static_cast<unsigned char>(m[9].FirstName[0])));
                                }}),
    [](const auto& info) { return std::string(info.param.Name); });

struct ProblemCase {
  const char* Name;
  std::function<void(std::vector<Miner>&)> Change;
  std::function<void(Bytes&)> Damage;  // the file's bytes, after
  std::string Error;
  friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.Name; }
};

class CheckProblemTest : public ToolsTest, public ::testing::WithParamInterface<ProblemCase> {};

// Each problem alone: one line naming the file and the player, 65, and the
// file as it was.
TEST_P(CheckProblemTest, TellsTheOneProblem) {
  std::vector<Miner> miners = SoundMiners(20);
  if (GetParam().Change) GetParam().Change(miners);
  Bytes bytes = FileImage(miners);
  if (GetParam().Damage) GetParam().Damage(bytes);
  WriteFile(bytes);
  const testsupport::DetachedRun run = Run({"--check", PlayerFileName});
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status;
  EXPECT_EQ(run.StandardErrorText, GetParam().Error);
  EXPECT_EQ(run.StandardOutputText, "20 players, 1 problem\n");
  EXPECT_EQ(FileBytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, CheckProblemTest,
    ::testing::Values(
        ProblemCase{"SlotNotItsPlace",
                    [](std::vector<Miner>& m) { m[12].Slot = 14; },
                    {},
                    "playeredit: PLAYER.DAT: player 12: slot is 14, not 12\n"},
        ProblemCase{"NameLengthPastItsField",
                    {},
                    [](Bytes& b) { b[3 * RecordSize + fields::LastName.Offset] = 40; },
                    "playeredit: PLAYER.DAT: player 3: last_name: length byte is 40, past the "
                    "field's 30 characters\n"},
        ProblemCase{"TurnsUsedOutsideTheDay",
                    [](std::vector<Miner>& m) { m[5].TurnsUsed = 12; },
                    {},
                    "playeredit: PLAYER.DAT: player 5: turns used is 12 (turns_left -2), outside "
                    "0 to 10\n"},
        ProblemCase{"DateNotADate",
                    [](std::vector<Miner>& m) { m[19].LastPlayed = "13/01/1994"; },
                    {},
                    "playeredit: PLAYER.DAT: player 19: date_last_played: '13/01/1994' is not a "
                    "date of the form MM/DD/19YY\n"},
        ProblemCase{"SameNames",
                    [](std::vector<Miner>& m) {
                      m[17].FirstName = m[4].FirstName;
                      m[17].LastName = m[4].LastName;
                    },
                    {},
                    "playeredit: PLAYER.DAT: player 17: same names as player 4, 'Eli4 Marl'; a "
                    "write-back cannot tell them apart\n"},
        // Stored apart, listed alike (byte 255 shows as a blank): one
        // miner to a table's line and to an undo.
        ProblemCase{"NamesListedAlike",
                    [](std::vector<Miner>& m) {
                      m[4].FirstName += ' ';
                      m[17].FirstName = m[4].FirstName;
                      m[17].FirstName.back() = '\xFF';
                      m[17].LastName = m[4].LastName;
                    },
                    {},
                    "playeredit: PLAYER.DAT: player 17: same names as player 4, 'Eli4  Marl'; a "
                    "write-back cannot tell them apart\n"},
        ProblemCase{"TrailingPartialRecord",
                    {},
                    [](Bytes& b) { b.insert(b.end(), 40, 'P'); },
                    "playeredit: PLAYER.DAT: a trailing partial record of 40 bytes\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file that is no player file at all: one line, not thousands.
TEST_F(ToolsTest, CheckOfATextFileSaysOnceItIsNoPlayerFile) {
  std::string text;
  for (int i = 0; text.size() < 50 * 1000; ++i) {
    text += "user" + std::to_string(i) + ":x:" + std::to_string(1000 + i) +
            ":100::/home/user:/bin/sh\n";
  }
  WriteText(Directory() / "passwd", text);
  const std::int64_t records = static_cast<std::int64_t>(text.size() / RecordSize);
  const testsupport::DetachedRun run = Run({"--check", "passwd"});
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status;
  EXPECT_TRUE(std::regex_match(
      run.StandardErrorText,
      std::regex("playeredit: passwd: not a player file \\(5[0-9]{2} of 5[0-9]{2} records fail "
                 "two or more checks\\)\n")))
      << run.StandardErrorText;
  EXPECT_EQ(run.StandardOutputText, std::to_string(records) + " players, 1 problem\n");
}

// The system's own /etc/passwd, as an operator may name the wrong file.
TEST_F(ToolsTest, CheckOfEtcPasswdIsOneLine) {
  std::error_code error;
  if (std::filesystem::file_size("/etc/passwd", error) < 4 * RecordSize || error) {
    GTEST_SKIP() << "this system's /etc/passwd holds too little to be taken for records";
  }
  const testsupport::DetachedRun run = Run({"--check", "/etc/passwd"});
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status;
  EXPECT_TRUE(std::regex_match(run.StandardErrorText,
                               std::regex("playeredit: /etc/passwd: not a player file \\([0-9,]+ "
                                          "of [0-9,]+ records fail two or more checks\\)\n")))
      << run.StandardErrorText;
}

struct EndlessCase {
  const char* Name;
  std::string Input;  // made by the shell in the scratch folder; INPUT is its name
  std::string Given;  // the name --check is given
  std::string Told;   // what standard error says before the cut
  std::size_t Problems;
  friend void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.Name; }
};

class CheckEndlessTest : public ToolsTest, public ::testing::WithParamInterface<EndlessCase> {};

// 128 MB of address space for the whole program; none under the address
// sanitizer, whose shadow memory alone takes far more.
#ifdef __SANITIZE_ADDRESS__
constexpr const char* MemoryLimit = "";
#else
constexpr const char* MemoryLimit = "ulimit -v 131072 && ";
#endif

// Input with no end, or more than any player file: read as far as the
// largest player file and one record more, in small memory (far below the
// limit the shell sets), and said so, 65.
TEST_P(CheckEndlessTest, StopsPastTheLargestPlayerFile) {
  const EndlessCase& c = GetParam();
  const testsupport::DetachedRun run = Shell(MemoryLimit + c.Input + " \"$0\" --check " + c.Given);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsCode(65)) << run.Status << "\n" << run.StandardErrorText.substr(0, 500);
  const std::string cut = "playeredit: " + c.Given +
                          ": more than 32,768 records, the most a player file holds; read no "
                          "further\n";
  EXPECT_TRUE(run.StandardErrorText.ends_with(c.Told + cut)) << run.StandardErrorText.substr(
      run.StandardErrorText.size() - std::min<std::size_t>(500, run.StandardErrorText.size()));
  EXPECT_EQ(run.StandardOutputText, "32768 players, " + std::to_string(c.Problems) + " problems\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CheckEndlessTest,
    ::testing::Values(
        // Every record a blank miner at place 0: the slot of each but the first.
        EndlessCase{"DevZero", "", "/dev/zero",
                    "playeredit: /dev/zero: player 32767: slot is 0, not 32767\n", 32768},
        EndlessCase{"FifoFedForEver", "mkfifo fifo && { yes 0123456789 > fifo & } &&", "fifo",
                    "playeredit: fifo: not a player file (32,768 of 32,768 records fail two or "
                    "more checks)\n",
                    2},
        // A sparse file of 4 GB.
        EndlessCase{"HugeFile", "truncate -s 4G huge &&", "huge",
                    "playeredit: huge: player 32767: slot is 0, not 32767\n", 32768}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FormCase {
  const char* Name;
  std::vector<std::string> Arguments;
  friend void PrintTo(const FormCase& c, std::ostream* os) { *os << c.Name; }
};

class FormFailureTest : public ToolsTest, public ::testing::WithParamInterface<FormCase> {};

// Every form without the editor: the failure of the player file on
// standard error as GNU tools say it, nothing on standard output, the
// run-time code as the status.
TEST_P(FormFailureTest, SaysTheFileAndTheCauseOnStandardError) {
  const testsupport::DetachedRun run = Run(GetParam().Arguments);
  EXPECT_TRUE(run.Status.IsCode(2)) << run.Status;
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(run.StandardErrorText, "playeredit: nosuch.dat: No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormFailureTest,
    ::testing::Values(FormCase{"List", {"-l", "nosuch.dat"}},
                      FormCase{"ListOnePlayer", {"-l", "-p", "0", "nosuch.dat"}},
                      FormCase{"ListAsJson", {"-l", "--json", "nosuch.dat"}},
                      FormCase{"Check", {"--check", "nosuch.dat"}},
                      FormCase{"Set", {"-s", "gold=1", "-a", "nosuch.dat"}},
                      FormCase{"DryRun", {"-n", "-s", "gold=1", "-p", "0", "nosuch.dat"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// `playeredit -l nosuch.dat > backup.tsv` tells the terminal, and the
// backup holds no report as if it were data.
TEST_F(ToolsTest, AListingIntoAFileToldOfItsFailure) {
  const testsupport::DetachedRun run = Shell("\"$0\" -l nosuch.dat > backup.tsv; echo $? > status");
  EXPECT_EQ(run.StandardErrorText, "playeredit: nosuch.dat: No such file or directory\n");
  EXPECT_EQ(ReadText(Directory() / "backup.tsv"), "");
  EXPECT_EQ(ReadText(Directory() / "status"), "2\n");
}

struct EditorCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::function<void(const std::filesystem::path& dir)> Make;
  bool Unprivileged;
  int Code;
  std::string Error;
  friend void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.Name; }
};

class EditorPlainLineTest : public ToolsTest, public ::testing::WithParamInterface<EditorCase> {};

// The editor's report stays on standard output as it is; standard error
// gets the same stop in words behind it.
TEST_P(EditorPlainLineTest, TellsTheStopInWordsBehindTheReport) {
  const EditorCase& c = GetParam();
  WriteMiners(SoundMiners(3));
  if (c.Make) c.Make(Directory());
  testsupport::LaunchOptions options = EditorLaunch(c.Arguments);
  if (c.Unprivileged) options = testsupport::AsUnprivilegedUser(options, Directory());
  testsupport::PtySession& session = Launch(options);
  ASSERT_TRUE(EndsWith(c.Code));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), c.Code)) << session.StandardOutputText();
  EXPECT_EQ(session.StandardErrorText(), c.Error);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, EditorPlainLineTest,
    ::testing::Values(EditorCase{"Missing",
                                 {"nothere.dat"},
                                 {},
                                 false,
                                 2,
                                 "playeredit: nothere.dat: No such file or directory\n"},
                      EditorCase{"Folder",
                                 {"folder"},
                                 [](const std::filesystem::path& dir) {
                                   std::filesystem::create_directory(dir / "folder");
                                 },
                                 false,
                                 5,
                                 "playeredit: folder: Is a directory\n"},
                      EditorCase{"Denied",
                                 {},
                                 [](const std::filesystem::path& dir) {
                                   ASSERT_EQ(::chmod((dir / PlayerFileName).c_str(), 0444), 0);
                                 },
                                 true,
                                 5,
                                 "playeredit: PLAYER.DAT: Permission denied (it can be read: "
                                 "playeredit -r shows it)\n"},
                      EditorCase{
                          "Empty",
                          {},
                          [](const std::filesystem::path& dir) {
                            playerfile::testing::WriteBytes(dir / PlayerFileName, {});
                          },
                          false,
                          100,
                          "playeredit: PLAYER.DAT: fewer than 95 bytes could be read: the file is "
                          "empty, cut short, or holds no such player\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Without a terminal the stop is not the file's: the file goes unnamed.
TEST_F(ToolsTest, EditorWithoutATerminalSaysSoInWords) {
  WriteMiners(SoundMiners(1));
  testsupport::LaunchOptions options = CliLaunch({});
  options.ControllingTerminal = false;
  const testsupport::DetachedRun run = RunWith(options);
  EXPECT_TRUE(run.Status.IsCode(105)) << run.Status;
  EXPECT_TRUE(IsReport(run.StandardOutputText, 105)) << run.StandardOutputText;
  EXPECT_EQ(run.StandardErrorText, "playeredit: no terminal to draw on and read the keys from\n");
}

struct WaitCase {
  const char* Name;
  std::string Wait;
  std::chrono::milliseconds AtLeast;
  std::chrono::milliseconds Under;
  std::string Error;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.Name; }
};

class LockWaitTest : public ToolsTest, public ::testing::WithParamInterface<WaitCase> {};

// --wait against a lock that is not let go: that long and no longer, then
// 75 with nothing written.
TEST_P(LockWaitTest, WaitsThatLongThenGivesUp) {
  WriteMiners(SoundMiners(3));
  const Bytes before = FileBytes();
  HeldLock other(File());
  ASSERT_TRUE(other.Held());
  const auto start = std::chrono::steady_clock::now();
  const testsupport::DetachedRun run =
      RunWith(CliLaunch({"-a", "-s", "gold=1", GetParam().Wait}), 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.Status.IsCode(75)) << run.Status;
  EXPECT_GE(took, GetParam().AtLeast);
  EXPECT_LT(took, GetParam().Under) << "it waited as long as it does without --wait";
  EXPECT_EQ(run.StandardErrorText, GetParam().Error);
  EXPECT_EQ(run.StandardOutputText, "");
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LockWaitTest,
    ::testing::Values(WaitCase{"Zero", "--wait=0", 0ms, 8s,
                               "playeredit: PLAYER.DAT: player 0 is locked by another program; "
                               "nothing was written\n"},
                      WaitCase{"TwoSeconds", "--wait=2", 2s, 9s,
                               "playeredit: PLAYER.DAT: player 0 stayed locked by another "
                               "program for 2 seconds; nothing was written\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The README's nightly script, taken from the README as it stands, with
// only the game's folder put in: `playeredit` and `sleep` are found on PATH
// (the real editor, and a sleep that only counts its calls).
class NightlyScriptTest : public ToolsTest {
 protected:
  std::string Script() const {
    const std::vector<std::string> lines = ReadmeBlockAfter("**The nightly reset**");
    EXPECT_FALSE(lines.empty()) << "the README has no nightly script";
    if (lines.empty()) return "exit 99\n";
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    const std::size_t game = script.find("/srv/game");
    EXPECT_NE(game, std::string::npos) << "the script no longer goes to /srv/game";
    if (game != std::string::npos) script.replace(game, 9, Directory().string());
    return script;
  }

  testsupport::DetachedRun RunNightly() {
    const std::filesystem::path bin = Directory() / "bin";
    std::filesystem::create_directory(bin);
    std::filesystem::create_symlink(PLAYEREDIT_PATH, bin / "playeredit");
    WriteText(bin / "sleep",
              "#!/bin/sh\necho \"$@\" >> \"" + (Directory() / "slept").string() + "\"\n");
    std::filesystem::permissions(bin / "sleep", std::filesystem::perms::owner_all);
    WriteText(Directory() / "nightly.sh", Script());
    const char* path = std::getenv("PATH");
    return RunWith(
        CliLaunch({Directory() / "nightly.sh"}, "/bin/sh",
                  {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}}),
        120s);
  }
};

// A lock held past every try (a shared one, as a reader's: the backup
// listing goes through, the writes cannot): the script ends non-zero, so
// cron hears of it, after its three tries and the pauses between them.
TEST_F(NightlyScriptTest, EndsNonZeroWhenItsLastTryFails) {
  WriteMiners(SoundMiners(5));
  const Bytes before = FileBytes();
  HeldLock reader(File(), 0, 0, HeldLock::Kind::Shared);
  const testsupport::DetachedRun run = RunNightly();
  EXPECT_FALSE(run.Status.IsCode(0)) << run.Status;
  EXPECT_TRUE(run.Status.IsCode(75)) << run.Status;
  const std::string locked =
      "playeredit: PLAYER.DAT: player 0 stayed locked by another program for 10 seconds; "
      "nothing was written\n";
  EXPECT_EQ(run.StandardErrorText, locked + locked + locked);
  EXPECT_EQ(ReadText(Directory() / "slept"), "60\n60\n");
  EXPECT_EQ(FileBytes(), before);
}

// Nobody in the way: the backup listing, every miner's turns reset, 0.
TEST_F(NightlyScriptTest, EndsZeroWhenItsFirstTryDoesIt) {
  WriteMiners(SoundMiners(5));
  const testsupport::DetachedRun run = RunNightly();
  EXPECT_TRUE(run.Status.IsCode(0)) << run.Status << "\n" << run.StandardErrorText;
  EXPECT_EQ(run.StandardErrorText, "");
  bool backup = false;
  for (const auto& entry : std::filesystem::directory_iterator(Directory())) {
    if (!entry.path().filename().string().starts_with("backup-")) continue;
    backup = true;
    EXPECT_EQ(ReadText(entry.path()).substr(0, std::string(ListingHeaderLine).size()),
              ListingHeaderLine);
  }
  EXPECT_TRUE(backup) << "no backup listing";
  const Bytes after = FileBytes();
  ASSERT_EQ(after.size(), 5 * RecordSize);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto turns =
        after.begin() + static_cast<std::ptrdiff_t>(i * RecordSize + fields::TurnsUsed.Offset);
    EXPECT_EQ(Bytes(turns, turns + 2), LittleEndian(0, 2)) << "player " << i;
  }
  EXPECT_FALSE(std::filesystem::exists(Directory() / "slept"));
}

// Names no script should trip over: quotes, backslashes, control bytes and
// 0xFF; and two miners under the same such names, for --check.
std::vector<Miner> HostileMiners() {
  std::vector<Miner> miners = SoundMiners(6);
  miners[0].FirstName = "Q\"uo\"te";
  miners[0].LastName = "Back\\sl\\";
  miners[1].FirstName = "\x1b]0;pwned\a";
  miners[1].LastName = std::string("Cr\rLf\nTab\t\x00\x7f", 12);
  miners[2].FirstName = "\xFF\xFF";
  miners[2].LastName = "\x82t\xE9";
  miners[3].LastPlayed = "\"\\\x1b";
  miners[4].FirstName = miners[0].FirstName;
  miners[4].LastName = miners[0].LastName;
  return miners;
}

class JsonTest : public ToolsTest {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/jq", X_OK) != 0) {
      GTEST_SKIP() << "jq is not installed (bash scripts/install-packages.sh test)";
    }
    WriteMiners(HostileMiners());
  }

  // A shell line's standard output, which must succeed.
  std::string Output(const std::string& script) {
    const testsupport::DetachedRun run = Shell(script);
    EXPECT_TRUE(run.Status.IsCode(0)) << script << ": " << run.Status << "\n"
                                      << run.StandardErrorText;
    EXPECT_EQ(run.StandardErrorText, "") << script;
    return run.StandardOutputText;
  }
};

// The listing's values read back by jq and joined with tabs again: the
// tab-separated listing, value for value; numbers are JSON numbers, names
// and dates strings; one player alone is its line of the whole.
TEST_F(JsonTest, ListingReadBackIsTheTabSeparatedListing) {
  const std::string columns =
      "[.player,.first_name,.last_name,.gold,.coins_on_hand,.coins_in_bank,.laborers,.carts,"
      ".mines,.turns_left,.slot,.date_last_played]";
  const std::string tabs = Output("\"$0\" -l");
  const std::string json = Output("\"$0\" -l --json");
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 6);
  EXPECT_EQ(Output("\"$0\" -l --json | jq -j '" + columns +
                   " | map(tostring) | join(\"\\t\") + \"\\n\"'"),
            tabs.substr(std::string(ListingHeaderLine).size()));
  EXPECT_EQ(Output("\"$0\" -l --json | jq -s -c '[(map(.gold, .turns_left, .slot | type) | "
                   "unique), (map(.first_name, .date_last_played | type) | unique)]'"),
            "[[\"number\"],[\"string\"]]\n");
  EXPECT_EQ(Output("\"$0\" -l --json | jq -r 'select(.gold > 1002) | .player'"), "3\n4\n5\n");
  const std::string one = Output("\"$0\" -l -p 1 --json");
  EXPECT_EQ(one, json.substr(json.find('\n') + 1, one.size()));
  EXPECT_EQ(Output("\"$0\" -l -p 1 --json | jq -r .last_name"),
            "Cr\xE2\x99\xAALf\xE2\x97\x99Tab\xE2\x97\x8B \xE2\x8C\x82\n");
}

// The changes of -n and of -v read back by jq: the tab-separated changes,
// the hostile names they change from included.
TEST_F(JsonTest, ChangesReadBackAreTheTabSeparatedChanges) {
  const std::string join = "[.player,.field,.from,.to] | map(tostring) | join(\"\\t\") + \"\\n\"";
  const std::string set = " -a -s first_name=Ann -s gold=5";
  const std::string tabs = Output("\"$0\" -n" + set);
  EXPECT_EQ(Output("\"$0\" -n --json" + set + " | jq -j '" + join + "'"),
            tabs.substr(tabs.find('\n') + 1));
  EXPECT_EQ(Output("\"$0\" -n --json" + set + " | jq -s -c 'map(.to | type) | unique'"),
            "[\"number\",\"string\"]\n");
  EXPECT_EQ(Output("\"$0\" -v --json" + set + " | jq -j '" + join + "'"),
            tabs.substr(tabs.find('\n') + 1));
  EXPECT_EQ(Output("\"$0\" -l --json | jq -r .first_name | sort -u"), "Ann\n");
}

// The check's problems as objects, then its summary; the same status.
TEST_F(JsonTest, CheckReadBackNamesEachProblem) {
  const testsupport::DetachedRun run =
      Shell("\"$0\" --check --json > check.json; echo $? > status");
  EXPECT_EQ(run.StandardErrorText, "");
  EXPECT_EQ(ReadText(Directory() / "status"), "65\n");
  EXPECT_EQ(Output("jq -c '[.player, .field]' check.json"),
            "[3,\"date_last_played\"]\n[4,null]\n[null,null]\n");
  EXPECT_EQ(Output("jq -r 'select(.player == 4) | .problem' check.json"),
            "same names as player 0, 'Q\"uo\"te Back\\sl\\'; a write-back cannot tell them "
            "apart\n");
  EXPECT_EQ(Output("tail -n 1 check.json | jq -c ."), "{\"players\":6,\"problems\":2}\n");
}

}  // namespace
}  // namespace cli::testing
