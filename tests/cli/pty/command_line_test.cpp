// The command line on the real binary: the editor on a file named on the
// line while PLAYER.DAT beside it stays as it is, the editor from a player
// named on the line, and help, version and usage errors that touch neither
// the terminal nor any file.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "editor/pty/editor_session.h"

namespace cli::testing {

// The player images, runs and sessions of the editor's own tests.
using namespace editor::testing;
namespace {

// Miners apart from the sample's, so the screen tells which file was opened.
std::vector<Miner> OtherMiners() {
  Miner first;
  first.FirstName = "Ottilie";
  first.LastName = "Vane";
  first.Gold = 5;
  first.CoinsOnHand = 6;
  first.CoinsInBank = 7;
  first.Laborers = 8;
  first.Carts = 9;
  first.Mines = 10;
  first.TurnsUsed = 2;
  first.Slot = 0;
  first.LastPlayed = "01/02/1993";
  Miner second = first;
  second.FirstName = "Piet";
  second.Slot = 1;
  return {first, second};
}

// The names in a folder, to see that nothing was made or removed.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct FileCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string File;  // the player file they name, from the scratch folder
  friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.Name; }
};

class FileOperandTest : public EditorSession, public ::testing::WithParamInterface<FileCase> {};

// The editor shows and edits the file named, and PLAYER.DAT beside it is
// never touched.
TEST_P(FileOperandTest, EditsThatFileAndLeavesPlayerDatAlone) {
  const Bytes gameFile = SampleFile(2);
  WriteFile(gameFile);
  const std::filesystem::path named = Directory() / GetParam().File;
  std::filesystem::create_directories(named.parent_path());
  const Bytes before = FileImage(OtherMiners());
  playerfile::testing::WriteBytes(named, before);

  testsupport::PtySession& session = StartWith(GetParam().Arguments);
  ASSERT_TRUE(WaitForPlayer(0));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(0, OtherMiners()[0])));
  ASSERT_TRUE(session.Send("1\r"));
  ASSERT_TRUE(session.WaitForText("Enter New Amount of Gold: ", 19));
  ASSERT_TRUE(Command("4242", 0));
  ASSERT_TRUE(Command("]", 1));
  EXPECT_TRUE(session.ScreenContains("Miner: Piet Vane")) << session.Dump();
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));

  EXPECT_EQ(playerfile::testing::ReadBytes(named),
            WithField(before, 0, fields::Gold, LittleEndian(4242, 4)));
  EXPECT_EQ(FileBytes(), gameFile);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileOperandTest,
    ::testing::Values(FileCase{"Plain", {"other.dat"}, "other.dat"},
                      FileCase{"InAnotherFolder", {"backup/PLAYER.DAT"}, "backup/PLAYER.DAT"},
                      FileCase{"BeginningWithADashAfterDoubleDash", {"--", "-odd.dat"}, "-odd.dat"},
                      FileCase{"BehindAnOption", {"other.dat", "--player=0"}, "other.dat"}),
    [](const auto& info) { return std::string(info.param.Name); });

// What the operand names, when it is not missing.
enum class Made { Nothing, Folder, Fifo, Socket };

void MakeOperand(const std::filesystem::path& path, Made made) {
  if (made == Made::Folder) std::filesystem::create_directory(path);
  if (made == Made::Fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }
  if (made == Made::Socket) {
    // The socket's name stays in the folder after its handle is closed.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
}

struct FailureCase {
  const char* Name;
  std::string Operand;
  Made What;
  int Code;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }
};

class FileOperandFailureTest : public EditorSession,
                               public ::testing::WithParamInterface<FailureCase> {};

// The codes mean the same for a file named on the line: the stop comes
// before anything is drawn, and PLAYER.DAT beside it is not opened instead.
// A FIFO, a socket or the terminal itself holds no records to read at their
// places: a file that cannot be used, as a folder is.
TEST_P(FileOperandFailureTest, StopsBeforeAnythingIsDrawn) {
  const Bytes gameFile = SampleFile(2);
  WriteFile(gameFile);
  MakeOperand(Directory() / GetParam().Operand, GetParam().What);
  const std::set<std::string> names = Names(Directory());
  testsupport::PtySession& session = StartWith({GetParam().Operand});
  ASSERT_TRUE(EndsWith(GetParam().Code));
  EXPECT_TRUE(IsReport(session.StandardOutputText(), GetParam().Code));
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n"), std::string::npos) << session.Dump();
  EXPECT_EQ(FileBytes(), gameFile);
  EXPECT_EQ(Names(Directory()), names);
}

INSTANTIATE_TEST_SUITE_P(Operands, FileOperandFailureTest,
                         ::testing::Values(FailureCase{"Missing", "nothere.dat", Made::Nothing, 2},
                                           FailureCase{"Folder", "folder", Made::Folder, 5},
                                           FailureCase{"Fifo", "fifo", Made::Fifo, 5},
                                           FailureCase{"Socket", "socket", Made::Socket, 5},
                                           FailureCase{"Terminal", "/dev/tty", Made::Nothing, 5}),
                         [](const auto& info) { return std::string(info.param.Name); });

using PipeOperandTest = EditorSession;

// Standard input a pipe, named as the file: nothing to read records from at
// their places, so the editor stops at once with 5, and draws nothing.
TEST_F(PipeOperandTest, StopsWith5BeforeAnythingIsDrawn) {
  const Bytes gameFile = SampleFile(2);
  WriteFile(gameFile);
  testsupport::LaunchOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {"-c", "cat PLAYER.DAT | \"$0\" /dev/stdin", PLAYEREDIT_PATH};
  options.WorkingDirectory = Directory().string();
  testsupport::PtySession session(options);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(5)) << session.Dump();
  EXPECT_TRUE(IsReport(session.StandardOutputText(), 5));
  EXPECT_EQ(session.ScreenText().find_first_not_of("\n"), std::string::npos) << session.Dump();
  EXPECT_EQ(FileBytes(), gameFile);
}

struct StartPlayerForm {
  const char* Name;
  std::vector<std::string> Arguments;
  friend void PrintTo(const StartPlayerForm& c, std::ostream* os) { *os << c.Name; }
};

class StartPlayerTest : public EditorSession,
                        public ::testing::WithParamInterface<StartPlayerForm> {};

// The first screen is player 2's; after that everything is as ever: "["
// goes to player 1, and the file is written back as it was.
TEST_P(StartPlayerTest, ShowsThatPlayerFirst) {
  const Bytes before = SampleFile(4);
  WriteFile(before);
  testsupport::PtySession& session = StartWith(GetParam().Arguments);
  ASSERT_TRUE(WaitForPlayer(2));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(2, SampleMiner(2))));
  ASSERT_TRUE(Command("[", 1));
  EXPECT_TRUE(ScreenShows(session, PlayerScreenTexts(1, SampleMiner(1))));
  ASSERT_TRUE(session.Send("0\r"));
  ASSERT_TRUE(EndsWith(0));
  EXPECT_EQ(FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Forms, StartPlayerTest,
                         ::testing::Values(StartPlayerForm{"Short", {"-p", "2"}},
                                           StartPlayerForm{"Long", {"--player", "2"}},
                                           StartPlayerForm{"LongJoined", {"--player=2"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

using StartPlayerPastTheEndTest = EditorSession;

// A player the file does not hold is refused before the terminal is
// touched: not a byte reaches it, no report, 65 and the file's player
// count in words; the file unchanged.
TEST_F(StartPlayerPastTheEndTest, IsRefusedBeforeTheTerminal) {
  const Bytes before = SampleFile(3);
  WriteFile(before);
  testsupport::PtySession& session = StartWith({"--player", "3"});
  ASSERT_TRUE(EndsWith(65));
  EXPECT_EQ(session.Received(), "");
  EXPECT_EQ(session.StandardOutputText(), "");
  EXPECT_EQ(session.StandardErrorText(),
            "playeredit: PLAYER.DAT: player 3: the file holds players 0 to 2\n");
  EXPECT_EQ(FileBytes(), before);
}

struct NoEditorCase {
  const char* Name;
  std::vector<std::string> Arguments;
  int Status;
  // Standard output exactly, or only its start when Prefix is set.
  std::string Output;
  bool Prefix;
  bool UsageError;  // one line on standard error, pointing to --help
  friend void PrintTo(const NoEditorCase& c, std::ostream* os) { *os << c.Name; }
};

const std::string UsageLine = "Usage: playeredit [OPTION]... [FILE]\n";
const std::string VersionLine = "playeredit " PLAYEREDIT_VERSION "\n";

class NoEditorTest : public EditorSession, public ::testing::WithParamInterface<NoEditorCase> {
 protected:
  void ExpectOutputs(const std::string& out, const std::string& err) {
    const NoEditorCase& c = GetParam();
    if (c.Prefix) {
      EXPECT_TRUE(out.starts_with(c.Output)) << out;
    } else {
      EXPECT_EQ(out, c.Output);
    }
    if (c.UsageError) {
      EXPECT_TRUE(err.starts_with("playeredit: ")) << err;
      EXPECT_TRUE(err.ends_with(" (see 'playeredit --help')\n")) << err;
      // One line, and no byte of the command line acts on the terminal.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      EXPECT_EQ(err.find_first_of("\r\x1b\a"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
};

// In a terminal: nothing is sent to it and its modes stay as they were; no
// file is made, changed or (the operands naming no file) opened, or the
// status would be 2. Without a terminal: the same, since none is needed.
TEST_P(NoEditorTest, LeavesTheTerminalAndEveryFileUntouched) {
  const NoEditorCase& c = GetParam();
  const Bytes before = SampleFile(2);
  WriteFile(before);
  const std::set<std::string> names = Names(Directory());

  testsupport::PtySession& session = StartWith(c.Arguments);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.Status()->IsCode(c.Status)) << *session.Status();
  ExpectOutputs(session.StandardOutputText(), session.StandardErrorText());
  EXPECT_EQ(session.BytesReceived(), 0u) << session.Dump();
  EXPECT_TRUE(testsupport::ModesEqual(session.ModesBeforeStart(), session.TerminalModes()));

  testsupport::LaunchOptions options;
  options.Program = PLAYEREDIT_PATH;
  options.Arguments = c.Arguments;
  options.WorkingDirectory = Directory().string();
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_TRUE(run.Status.IsCode(c.Status)) << run.Status;
  ExpectOutputs(run.StandardOutputText, run.StandardErrorText);

  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(Names(Directory()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoEditorTest,
    ::testing::Values(
        NoEditorCase{"LongHelp", {"--help"}, 0, UsageLine, true, false},
        NoEditorCase{"ShortHelpWithAFile", {"-h", "nothere.dat"}, 0, UsageLine, true, false},
        NoEditorCase{"LongVersion", {"--version"}, 0, VersionLine, false, false},
        NoEditorCase{"ShortVersion", {"-V"}, 0, VersionLine, false, false},
        NoEditorCase{"UnknownOption", {"--bogus", "nothere.dat"}, 64, "", false, true},
        NoEditorCase{"MissingPlayer", {"nothere.dat", "--player"}, 64, "", false, true},
        NoEditorCase{"MalformedPlayer", {"-p", "2x", "nothere.dat"}, 64, "", false, true},
        NoEditorCase{"TwoFiles", {"nothere.dat", "PLAYER.DAT"}, 64, "", false, true},
        NoEditorCase{"SetWithoutPlayer", {"-s", "gold=1"}, 64, "", false, true},
        NoEditorCase{"SetAndList", {"-l", "-s", "gold=1", "-a"}, 64, "", false, true},
        NoEditorCase{"ControlBytesInTheLine", {"--x\ny\x1b[2J"}, 64, "", false, true},
        NoEditorCase{
            "ControlBytesInAValue", {"-s", "first_name=\r\x1b]0;t\a", "-a"}, 64, "", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli::testing
