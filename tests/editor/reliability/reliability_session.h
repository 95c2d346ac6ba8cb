#pragma once

// The editor in a scratch directory, run in a pseudo-terminal (directly, as
// an unprivileged user, or through the launcher for a limit or job control),
// and what the reliability tests look at: the player screen waiting for a
// command, how the program ended, the terminal given back, the file byte for
// byte.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "editor/player_image.h"
#include "editor/run_report.h"
#include "playerfile/scratch_dir.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/unprivileged.h"

namespace reliability {

using namespace std::chrono_literals;
using editor::testing::Bytes;
using editor::testing::Miner;
using editor::testing::RecordSize;
using testsupport::Milliseconds;
using testsupport::PtySession;

// The start screen stands three seconds before the first player; a loaded
// machine running the cases side by side (or a sanitizer build) takes longer.
inline constexpr Milliseconds FirstScreenTimeout{20000};
// A program that is to end "at once" gets this long.
inline constexpr Milliseconds EndsAtOnce{3000};

inline constexpr const char* PlayerFileName = "PLAYER.DAT";
inline constexpr const char* JobPidFile = "job.pid";

// How to start the editor.
struct Launch {
  // Options of the launcher (see reliability_launcher.cpp); none: the
  // editor is started directly.
  std::vector<std::string> LauncherOptions;
  // A fault in the file calls, as PLAYEREDIT_FAULT (the faults variant of
  // the editor is run then).
  std::string Fault;
  // As an unprivileged user when the tests run as root, so that the file's
  // permissions hold for the editor.
  bool Unprivileged = false;
};

// A field of record `position` of a file image, set little-endian.
inline Bytes WithInteger(Bytes bytes, int position, editor::testing::Field field,
                         std::int64_t value) {
  editor::testing::PutInteger(bytes, static_cast<std::size_t>(position) * RecordSize + field.Offset,
                              value, field.Size);
  return bytes;
}

// The UTF-8 glyphs of code page 437 text made of ASCII and the double line.
inline std::string Glyphs(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) == 205) {
      out += "\xE2\x95\x90";  // U+2550
    } else {
      out += c;
    }
  }
  return out;
}

// The rows of the whole screen, glyphs only, trailing blanks dropped: what
// PtySession::ScreenText gives for that screen.
inline std::string ScreenOf(const std::vector<editor::testing::ScreenText>& texts, int rows) {
  std::vector<std::string> lines(static_cast<std::size_t>(rows));
  for (const auto& text : texts) {
    std::string& line = lines.at(static_cast<std::size_t>(text.Row - 1));
    // Every text of the player screen starts a row.
    line = std::string(static_cast<std::size_t>(text.Column - 1), ' ') + Glyphs(text.Text);
  }
  std::string screen;
  for (std::string& line : lines) {
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + "\n";
  }
  return screen;
}

class ReliabilityTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_.Path() / PlayerFileName; }
  void WriteFile(const Bytes& bytes) { playerfile::testing::WriteBytes(File(), bytes); }
  Bytes FileBytes() const { return playerfile::testing::ReadBytes(File()); }

  // Changes bytes of the file behind the editor's back, as the game could.
  void Scribble(std::size_t offset, const Bytes& bytes) {
    const int fd = ::open(File().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // `options` may say more of the start (signals ignored, standard output,
  // the terminal's modes, ...); the program, its arguments, working
  // directory and environment are filled in here.
  PtySession& Start(const Launch& launch = {}, testsupport::LaunchOptions options = {}) {
    options.WorkingDirectory = dir_.Path().string();
    std::string editor = launch.Fault.empty() ? PLAYEREDIT_PATH : PLAYEREDIT_FAULTS_PATH;
    if (!launch.Fault.empty()) options.Environment.emplace_back("PLAYEREDIT_FAULT", launch.Fault);
    if (launch.LauncherOptions.empty()) {
      options.Program = editor;
    } else {
      // The launcher starts the editor in turn, so that user must reach it too.
      if (launch.Unprivileged) editor = testsupport::ReachableCopy(editor, dir_.Path()).string();
      options.Program = RELIABILITY_LAUNCHER_PATH;
      options.Arguments = launch.LauncherOptions;
      options.Arguments.push_back(editor);
    }
    if (launch.Unprivileged) options = testsupport::AsUnprivilegedUser(options, dir_.Path());
    session_ = std::make_unique<PtySession>(options);
    return *session_;
  }

  // Started as a job (the launcher's --job): the editor's own pid.
  PtySession& StartAsJob() {
    PtySession& session = Start({{"--job", JobPidFile}, ""});
    const std::filesystem::path pidFile = dir_.Path() / JobPidFile;
    session.WaitUntil(
        [&] {
          std::ifstream in(pidFile);
          return static_cast<bool>(in >> jobPid_);
        },
        FirstScreenTimeout, "the job's pid");
    return session;
  }
  pid_t JobPid() const { return jobPid_; }

  PtySession& Session() { return *session_; }

  // Until player `player`'s screen waits for a command.
  bool WaitForPlayer(int player, Milliseconds timeout = FirstScreenTimeout) {
    const std::string header = "               Player " + std::to_string(player) + " ";
    return session_->WaitUntil(
        [&] {
          return session_->RowText(3).starts_with(header) &&
                 session_->RowText(editor::testing::PromptRow)
                     .starts_with("Enter # you want to edit: ") &&
                 session_->CursorColumn() == editor::testing::PromptColumn &&
                 session_->CursorRow() == editor::testing::PromptRow;
        },
        timeout, "the player screen of player " + std::to_string(player));
  }

  // Until the editor has taken every key typed and waits for the next one:
  // nothing left in the terminal's input queue, the editor blocked in its
  // key wait (a poll), and what it drew before has come through the
  // terminal (which passes it on a moment after the write).
  bool WaitIdle(Milliseconds timeout = 10s) {
    const pid_t editor = jobPid_ > 0 ? jobPid_ : session_->Pid();
    return session_->WaitUntil([&] { return session_->KeysQueued() == 0 && WaitsForAKey(editor); },
                               timeout, "the editor to take every key and wait for the next") &&
           session_->WaitSettled(30ms, timeout);
  }

  // Types lines and waits for the player screen they lead to.
  bool Passes(std::string_view keys, int nextPlayer) {
    return SendTaken(keys) && WaitIdle() && WaitForPlayer(nextPlayer, 1s);
  }

  // Types keys and waits until the editor has read every one of them. The
  // terminal hands typed bytes on a moment after they are written, so an
  // empty input queue alone may only mean they have not arrived yet; the
  // editor's count of bytes read tells. Before the last key of a pass the
  // editor reads nothing else.
  bool SendTaken(std::string_view keys) {
    const pid_t editor = jobPid_ > 0 ? jobPid_ : session_->Pid();
    const std::optional<long long> before = BytesReadBy(editor);
    if (!before || !session_->Send(keys)) return false;
    return session_->WaitUntil(
        [&] {
          const std::optional<long long> now = BytesReadBy(editor);
          return now && *now >= *before + static_cast<long long>(keys.size());
        },
        10s, "the editor to read the keys typed");
  }

  ::testing::AssertionResult EndsWithCode(int code, Milliseconds timeout = FirstScreenTimeout) {
    if (!session_->WaitExit(timeout)) return ::testing::AssertionFailure() << "still running";
    if (!session_->Status()->IsCode(code)) {
      return ::testing::AssertionFailure()
             << "ended with " << *session_->Status() << ", want " << code << "\n"
             << session_->Dump();
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult EndsBySignal(int signal, Milliseconds timeout = EndsAtOnce) {
    if (!session_->WaitExit(timeout)) return ::testing::AssertionFailure() << "still running";
    if (!session_->Status()->IsSignal(signal)) {
      return ::testing::AssertionFailure()
             << "ended with " << *session_->Status() << ", want signal " << signal << "\n"
             << session_->Dump();
    }
    return ::testing::AssertionSuccess();
  }

  // The terminal as the editor found it: its modes, the cursor shown,
  // autowrap back on after the last time it was turned off.
  ::testing::AssertionResult TerminalGivenBack() {
    ::testing::AssertionResult modes =
        testsupport::ModesEqual(session_->ModesBeforeStart(), session_->TerminalModes());
    if (!modes) return modes;
    if (!session_->CursorVisible()) return ::testing::AssertionFailure() << "cursor hidden";
    const std::string& sent = session_->Received();
    const std::size_t off = sent.rfind("\x1b[?7l");
    if (off != std::string::npos && sent.find("\x1b[?7h", off) == std::string::npos) {
      return ::testing::AssertionFailure() << "autowrap not turned back on";
    }
    return ::testing::AssertionSuccess();
  }

  // Closes the terminal's master side, as a closed terminal window or a
  // dropped connection does: the editor's terminal hangs up. The session has
  // no call for it, so its master handle is found among this process's and
  // replaced by an empty pipe that never has anything to read; from then on
  // only the program's end, its output pipes and the screen as it was can be
  // looked at.
  void TearDown() override { session_.reset(); }

  bool InRawMode() const {
    const termios modes = session_->TerminalModes();
    return (modes.c_lflag & (ICANON | ECHO)) == 0;
  }

  playerfile::testing::ScratchDir dir_;
  std::unique_ptr<PtySession> session_;
  pid_t jobPid_ = -1;

 private:
  // Bytes the process has read so far, from any descriptor.
  static std::optional<long long> BytesReadBy(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    while (in >> name >> value) {
      if (name == "rchar:") return value;
    }
    return std::nullopt;
  }

  // Whether the process sits in a poll system call (/proc/PID/syscall starts
  // with the number of the call it is blocked in).
  static bool WaitsForAKey(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    if (!(in >> call)) return false;
#ifdef SYS_poll
    if (call == SYS_poll) return true;
#endif
    return call == SYS_ppoll;
  }
};

// Whether the process sits in a write system call (a frame the terminal
// does not take yet).
inline bool WritesToTheTerminal(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return static_cast<bool>(in >> call) && call == SYS_write;
}

using testsupport::ProcessState;

}  // namespace reliability
