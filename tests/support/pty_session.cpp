/*
 * Runs a program on a pseudo-terminal and feeds what it writes to a libvterm emulator, so a test
 * can look at the resulting screen and press keys in answer. The constructor prepares terminal and
 * emulator before it forks; afterwards bytes go from the master through ReadMaster and Show into
 * the emulator, whose callbacks update State. No thread works in the background: output is read
 * and the child reaped only within calls on the session, and the plain getters tell what was known
 * at the last such call. RunWithoutTerminal starts its child the same way, but with pipes alone.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// After the child has ended, output it wrote just before may still be on its
// way through the terminal driver: the terminal counts as drained once it
// has been quiet this long.
constexpr Milliseconds DrainQuiet{100};
// How long a wait sleeps at most before it looks at the child again.
constexpr Milliseconds PollSlice{10};
// How long an ended child's pipes may stay open (held by its own children)
// before the session stops waiting for their end.
constexpr Milliseconds PipeEndWait{500};

// Reads errno on entry, so it has to follow the failing call directly, before another library call
// can change the value.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns one descriptor, with -1 for none. The move operations rule out copying, so a descriptor has
// one owner and is closed once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  // The source is left at -1, so its destructor closes nothing.
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this test a self-move would close the descriptor in Reset and then carry over the
    // -1.
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // May be called again at will: after the first call the value is -1 and nothing is closed.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Adds one flag and keeps those already set, by reading them first. The command pair decides which
// set is meant: F_GETFL/F_SETFL for the open file, F_GETFD/F_SETFD for the descriptor.
void SetFlag(int fd, int getCommand, int setCommand, int flag) {
  const int flags = ::fcntl(fd, getCommand);
  if (flags < 0 || ::fcntl(fd, setCommand, flags | flag) < 0) ThrowErrno("fcntl");
}

// O_NONBLOCK belongs to the open file, so duplicates of a descriptor share it. It is therefore set
// on the ends the session keeps for itself (the master, its pipe ends) and not on one the child is
// given, whose reads and writes would otherwise fail with EAGAIN.
void MakeNonBlocking(int fd) { SetFlag(fd, F_GETFL, F_SETFL, O_NONBLOCK); }

struct Pipe {
  UniqueFd Read;
  UniqueFd Write;
};

// Both ends are close-on-exec, so a started program holds only the copies placed on 0, 1 and 2. A
// stray write end in a child would keep the reader from ever seeing the end of the pipe.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Milliseconds to give to poll, held between 0 and PollSlice: with 250 ms left it gives 10, with 4
// left it gives 4. A deadline already past gives 0, since a negative number would make poll wait
// without limit. Callers loop until their own deadline, so the cap only means they look again more
// often.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, PollSlice.count()));
}

// Makes bytes printable for failure messages: an escape sequence such as ESC [ m shows as \x1B[m.
// The backslash itself is doubled, so an escaped byte can't be confused with the same characters
// in the input.
std::string Escape(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xE9 is negative; the cast keeps the comparisons and
    // the %02X below on the range 0 to 255.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      // Room for the backslash, the x, two hex digits and the closing null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Appends one code point in one to four bytes, six bits to each continuation byte. For 0xE9: 0xE9
// >> 6 is 3, giving 0xC3, and the low six bits are 0x29, giving 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// What a terminal in `characters` makes of bytes, in the UTF-8 the
// emulator reads (libvterm with UTF-8 off reads 0xA0-0xFF through its 7-bit
// sets, so 0xE9 would show as 'i').
std::string AsTerminalReads(std::string_view bytes, TerminalCharacters characters) {
  if (characters == TerminalCharacters::Utf8) return std::string(bytes);
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      // The controls 0x80-0x9F have a two-byte form, ESC and the byte less 0x40, which means the
      // same in UTF-8 mode. So 0x9B becomes ESC and 0x5B, which is "ESC [".
      out += '\x1b';
      out += static_cast<char>(byte - 0x40);
    } else {
      // From 0xA0 up the byte's value is taken as the code point itself, so 0xE9 goes out as 0xC3
      // 0xA9.
      AppendUtf8(out, byte);
    }
  }
  return out;
}

// Fills either Exited with Code, or Signal. A child that is only stopped doesn't get here, as the
// waitpid calls don't ask for stopped children.
ExitStatus FromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.Exited = true;
    result.Code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
  return result;
}

// What the child needs, prepared before fork: after it only async-signal-safe
// calls are made.
struct ChildLaunch {
  std::vector<std::string> ArgvStorage;
  std::vector<std::string> EnvStorage;
  // Argv and Envp point into the strings of the two storage vectors, so those must not change once
  // the pointers are taken. Moving the struct keeps the strings where they are; a copy would still
  // point into the original.
  std::vector<char*> Argv;
  std::vector<char*> Envp;
  std::string WorkingDirectory;
  int ControllingTerminal = -1;  // -1: none, the child has no terminal at all
  std::vector<int> IgnoredSignals;
  // These three are borrowed: whoever fills them in keeps the descriptors open until StartChild
  // has returned.
  int StandardInputFd = -1;
  int StandardOutputFd = -1;
  int StandardErrorFd = -1;
};

// Builds the environment in layers: what the test runner has, less the names the options set
// themselves, then the locale, then the options' own entries. Removing a name before adding it
// matters, because with two entries of one name it would be up to the program which one counts.
ChildLaunch MakeChildLaunch(const LaunchOptions& options) {
  ChildLaunch launch;
  launch.ArgvStorage.push_back(options.Program);
  for (const std::string& arg : options.Arguments) launch.ArgvStorage.push_back(arg);
  for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
    const std::string entry = *env;
    // For an entry without '=' find returns npos and the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    const bool overridden = std::any_of(options.Environment.begin(), options.Environment.end(),
                                        [&](const auto& added) { return added.first == name; });
    if (!overridden) launch.EnvStorage.push_back(entry);
  }
  // Only an inherited NO_COLOR is dropped, so the runner's surroundings don't decide whether the
  // program uses colour. One given in options.Environment is added further down and stays.
  std::erase_if(launch.EnvStorage,
                [](const std::string& entry) { return entry.starts_with("NO_COLOR="); });
  const bool localeGiven = std::any_of(options.Environment.begin(), options.Environment.end(),
                                       [](const auto& added) { return added.first == "LC_ALL"; });
  // An LC_ALL in options.Environment wins over options.Locale. With an empty Locale and no such
  // entry, the inherited LC_ALL is left as it is.
  if (!options.Locale.empty() && !localeGiven) {
    std::erase_if(launch.EnvStorage,
                  [](const std::string& entry) { return entry.starts_with("LC_ALL="); });
    launch.EnvStorage.push_back("LC_ALL=" + options.Locale);
  }
  for (const auto& [name, value] : options.Environment)
    launch.EnvStorage.push_back(name + "=" + value);
  // The pointers are taken only after the last push_back: a growing vector moves its strings, and
  // short ones keep their characters inside the string object, so earlier pointers would dangle.
  for (std::string& arg : launch.ArgvStorage) launch.Argv.push_back(arg.data());
  // execve finds the end of both lists by a null pointer.
  launch.Argv.push_back(nullptr);
  for (std::string& env : launch.EnvStorage) launch.Envp.push_back(env.data());
  launch.Envp.push_back(nullptr);
  launch.WorkingDirectory = options.WorkingDirectory;
  launch.IgnoredSignals = options.IgnoredSignals;
  return launch;
}

// fd onto target, without close-on-exec.
bool PlaceFd(int fd, int target) {
  // dup2 onto the same number does nothing and leaves close-on-exec set, so the program would
  // start without that stream. Here the flag is cleared by hand instead.
  if (fd == target) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  return ::dup2(fd, target) == target;
}

// Hands errno to the waiting parent as a raw int through the pipe that StartChild reads. It leaves
// by _exit, so the exit handlers and unwritten stdio buffers copied from the test runner don't run
// or get written a second time.
[[noreturn]] void ChildFail(int errorPipe) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// Runs in the forked child and ends in execve or ChildFail. The order counts: only a session
// leader may take a controlling terminal, so setsid comes first. It also makes the child's pid its
// process group number, which the code that kills by -pid relies on.
[[noreturn]] void RunChild(const ChildLaunch& launch, int errorPipe) {
  if (::setsid() < 0) ChildFail(errorPipe);
  if (launch.ControllingTerminal >= 0 && ::ioctl(launch.ControllingTerminal, TIOCSCTTY, 0) != 0) {
    ChildFail(errorPipe);
  }
  // The test runner's signal dispositions and mask are not the program's.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  // execve puts handled signals back to their default but leaves ignored ones ignored, so each is
  // reset here. The kernel allows no change for SIGKILL and SIGSTOP, and other refusals are passed
  // over.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  // Has to come after the loop above, which would undo it. An ignored signal stays ignored across
  // execve, so the program starts with it ignored.
  for (const int sig : launch.IgnoredSignals) ::sigaction(sig, &ignore, nullptr);
  // The signal mask also outlives execve: a signal blocked in the runner would stay blocked in the
  // program.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!PlaceFd(launch.StandardInputFd, STDIN_FILENO) ||
      !PlaceFd(launch.StandardOutputFd, STDOUT_FILENO) ||
      !PlaceFd(launch.StandardErrorFd, STDERR_FILENO)) {
    ChildFail(errorPipe);
  }
  // Done before execve, so a relative program path is looked up from the new directory. execve
  // doesn't search PATH.
  if (!launch.WorkingDirectory.empty() && ::chdir(launch.WorkingDirectory.c_str()) != 0) {
    ChildFail(errorPipe);
  }
  ::execve(launch.Argv[0], launch.Argv.data(), launch.Envp.data());
  // execve returns only when it failed, with errno still telling why.
  ChildFail(errorPipe);
}

// Forks and execs; throws with the child's errno when the start failed.
pid_t StartChild(const ChildLaunch& launch) {
  // The pipe tells a failed start from a good one. A successful execve closes the child's write
  // end through close-on-exec, and the read below gets 0 bytes; a failure before that sends the
  // errno value as one int.
  Pipe errors = MakePipe();
  const pid_t pid = ::fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) RunChild(launch, errors.Write.Get());
  // The parent's own write end must go before the read, or the read would wait for an end of file
  // that can't come.
  errors.Write.Reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(errors.Read.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  // A full int means the child failed and is on its way out. It is reaped before the throw, so no
  // zombie stays behind and callers have no pid to look after.
  if (got == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid, nullptr, 0);
    throw std::system_error(error, std::generic_category(), "starting " + launch.ArgvStorage[0]);
  }
  return pid;
}

// Reads what a non-blocking pipe holds; closes it at its end.
void ReadPipe(UniqueFd& fd, std::string& into) {
  // Takes data until the pipe is empty for now (EAGAIN) or has ended. On a descriptor already
  // closed it does nothing, so callers need not check.
  while (fd.IsOpen()) {
    char buffer[4096];
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // 0 bytes means the last write end has been closed, including copies inherited by the
      // program's own children. The closed descriptor is then the sign of the end that the waiting
      // loops test.
      fd.Reset();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      return;
    } else {
      // Another error counts as the end too; left open, the descriptor would keep the waiting
      // loops going until their deadline.
      fd.Reset();
    }
  }
}

const char* PropName(TermProp prop) {
  switch (prop) {
    case TermProp::CursorVisible:
      return "cursor visible";
    case TermProp::CursorBlink:
      return "cursor blink";
    case TermProp::AltScreen:
      return "alternate screen";
    case TermProp::Title:
      return "title";
    case TermProp::IconName:
      return "icon name";
    case TermProp::Reverse:
      return "reverse screen";
    case TermProp::CursorShape:
      return "cursor shape";
    case TermProp::Mouse:
      return "mouse";
  }
  return "?";
}

// Gives nullopt for a property that isn't tracked, which OnSetTermProp then accepts without
// counting.
std::optional<TermProp> FromVTermProp(VTermProp prop) {
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      return TermProp::CursorVisible;
    case VTERM_PROP_CURSORBLINK:
      return TermProp::CursorBlink;
    case VTERM_PROP_ALTSCREEN:
      return TermProp::AltScreen;
    case VTERM_PROP_TITLE:
      return TermProp::Title;
    case VTERM_PROP_ICONNAME:
      return TermProp::IconName;
    case VTERM_PROP_REVERSE:
      return TermProp::Reverse;
    case VTERM_PROP_CURSORSHAPE:
      return TermProp::CursorShape;
    case VTERM_PROP_MOUSE:
      return TermProp::Mouse;
    default:
      return std::nullopt;
  }
}

// The default mark is tested first because libvterm sets it in addition to the kind of colour: a
// default colour also has an index or RGB value of its own. Direct colours all come out as
// DirectColor; CellColours gives their actual values.
int ColorValue(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return DefaultColor;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return DirectColor;
}

}  // namespace

std::string DescribeColor(int color) {
  if (color == DefaultColor) return "default";
  if (color == DirectColor) return "rgb";
  return std::to_string(color);
}

// Both colours are written in any case, the other attributes only when set, each with a space in
// front so the text can follow a glyph or a colon: " fg=1 bg=default bold".
std::string DescribeAttributes(const CellView& cell) {
  std::string text =
      " fg=" + DescribeColor(cell.Foreground) + " bg=" + DescribeColor(cell.Background);
  if (cell.Blink) text += " blink";
  if (cell.Bold) text += " bold";
  if (cell.Reverse) text += " reverse";
  if (cell.Underline) text += " underline";
  if (cell.Italic) text += " italic";
  return text;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  return out << "rgb(" << colour.Red << "," << colour.Green << "," << colour.Blue << ")";
}

std::ostream& operator<<(std::ostream& out, const CellView& cell) {
  return out << "'" << cell.Glyph << "'" << DescribeAttributes(cell);
}

std::string Describe(const ExitStatus& status) {
  if (status.Exited) return "exit status " + std::to_string(status.Code);
  return "killed by signal " + std::to_string(status.Signal) + " (" + ::strsignal(status.Signal) +
         ")";
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  return out << Describe(status);
}

// What the session's methods share. The emulator's callbacks get the address of this object as
// their user pointer, so it must not move; PtySession holds it through a unique_ptr, which keeps
// the address fixed.
struct PtySession::State {
  LaunchOptions Options;
  UniqueFd Master;
  // Kept open so the terminal outlives the child (its last output stays
  // readable) and its modes can be read at any time.
  UniqueFd Slave;
  UniqueFd Stdout;
  UniqueFd Stderr;
  UniqueFd StdinWrite;
  // The read end of a standard input pipe, or the input file: shares the
  // child's file position / pipe, so what the child read can be measured.
  // Holding a pipe's read end also means writing to it never raises SIGPIPE.
  UniqueFd StdinWatch;
  // After a hangup: the other end of the silent pipe that took the master's
  // place, so the session's waits go on reading nothing.
  UniqueFd HungUp;
  // Counts the bytes the pipe accepted, not those the program read; StandardInputConsumed
  // subtracts what still lies in the pipe.
  long long StdinWritten = 0;
  pid_t Pid = -1;
  // Empty until the child is reaped. Once set, the pid may be given to another process, so signals
  // are sent only while this is empty.
  std::optional<ExitStatus> Status;
  termios Before{};

  VTerm* Term = nullptr;
  VTermScreen* Screen = nullptr;
  VTermState* TermState = nullptr;

  // The bytes as the program wrote them, before any conversion for the emulator.
  std::string Received;
  std::string Replies;
  // Where the emulator's output goes while it turns key presses into bytes.
  std::string* KeyCapture = nullptr;
  // While false, the emulator's answers to queries are only recorded in Replies and the program
  // gets none.
  bool Forward = false;
  int Bells = 0;
  std::array<int, TermPropCount> Props{};
  std::string Title;
  std::string IconName;
  bool CursorVisible = true;
  int ScrolledOff = 0;
  int Unrecognised = 0;
  std::string StdoutText;
  std::string StderrText;
  // Moved on by terminal output alone; text arriving on the two pipes leaves it as it is.
  Clock::time_point LastOutput = Clock::now();

  // Reads everything available, without waiting.
  void ReadAvailable() {
    ReadMaster();
    ReadPipe(Stdout, StdoutText);
    ReadPipe(Stderr, StderrText);
    // Reaping comes last and doesn't mean all output is in: the child may have written more after
    // the reads above. TryWaitExit calls Drain for that reason.
    Reap();
  }

  // Reads until the master has nothing more. Feeding the emulator can call back into WriteReply,
  // which writes to this same master while the loop is still running.
  void ReadMaster() {
    for (;;) {
      char buffer[65536];
      const ssize_t n = ::read(Master.Get(), buffer, sizeof buffer);
      if (n > 0) {
        Received.append(buffer, static_cast<std::size_t>(n));
        LastOutput = Clock::now();
        Show(std::string_view(buffer, static_cast<std::size_t>(n)));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // EAGAIN: nothing more for now
      }
    }
  }

  // Bytes that reached the terminal, as it reads them.
  void Show(std::string_view bytes) {
    if (Options.Characters == TerminalCharacters::Utf8) {
      vterm_input_write(Term, bytes.data(), bytes.size());
      return;
    }
    // Each byte is converted by itself, so it makes no difference where a read happened to cut the
    // output.
    const std::string read = AsTerminalReads(bytes, Options.Characters);
    vterm_input_write(Term, read.data(), read.size());
  }

  // waitpid gives a child's status only once, so it is kept in Status and not asked for again.
  // With WNOHANG the call returns 0 while the child runs, and nothing changes.
  void Reap() {
    if (Status || Pid <= 0) return;
    int status = 0;
    const pid_t got = ::waitpid(Pid, &status, WNOHANG);
    if (got == Pid) Status = FromWaitStatus(status);
  }

  // Waits at most timeoutMs for any output, then reads it.
  void PumpOnce(int timeoutMs) {
    // Holds the master and whichever pipes are still open. The result of poll is not needed, since
    // the reads that follow don't block. The end of the child doesn't wake poll by itself, which
    // is why callers pass short times from Remaining and come back.
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    fds[count++] = pollfd{Master.Get(), POLLIN, 0};
    if (Stdout.IsOpen()) fds[count++] = pollfd{Stdout.Get(), POLLIN, 0};
    if (Stderr.IsOpen()) fds[count++] = pollfd{Stderr.Get(), POLLIN, 0};
    ::poll(fds.data(), count, timeoutMs);
    ReadAvailable();
  }

  // Meant for after the child has ended. Each arrival on the master starts the DrainQuiet wait
  // anew, so a burst is read to its end. The pipes come next: they may be held open by a process
  // the program left behind, so that wait has a limit.
  void Drain() {
    for (;;) {
      pollfd fd{Master.Get(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(DrainQuiet.count())) <= 0) break;
      ReadMaster();
    }
    const auto deadline = Clock::now() + PipeEndWait;
    while ((Stdout.IsOpen() || Stderr.IsOpen()) && Clock::now() < deadline) {
      PumpOnce(Remaining(deadline));
    }
    ReadAvailable();
  }

  // Records the answer even when it isn't passed on, so a test can see what the emulator would
  // have said.
  void WriteReply(const char* bytes, std::size_t length) {
    Replies.append(bytes, length);
    if (!Forward) return;
    while (length > 0) {
      const ssize_t n = ::write(Master.Get(), bytes, length);
      if (n > 0) {
        bytes += n;
        length -= static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // a full input queue drops the answer, as a busy terminal would
      }
    }
  }

  static int OnDamage(VTermRect, void*) { return 1; }
  // 0 tells libvterm that the move wasn't handled here; the cell contents are kept by its own
  // screen layer.
  static int OnMoveRect(VTermRect, VTermRect, void*) { return 0; }
  static int OnMoveCursor(VTermPos, VTermPos, int, void*) { return 1; }
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<State*>(user);
    const std::optional<TermProp> which = FromVTermProp(prop);
    if (!which) return 1;
    // Counts each time the property is set, whatever the value; only three properties also have
    // their value kept.
    ++self->Props[static_cast<std::size_t>(*which)];
    switch (*which) {
      case TermProp::CursorVisible:
        self->CursorVisible = value->boolean != 0;
        break;
      case TermProp::Title:
        self->Title = value->string != nullptr ? value->string : "";
        break;
      case TermProp::IconName:
        self->IconName = value->string != nullptr ? value->string : "";
        break;
      default:
        break;
    }
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<State*>(user)->Bells;
    return 1;
  }
  static int OnResize(int, int, void*) { return 1; }
  static int OnPushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<State*>(user)->ScrolledOff;
    return 1;
  }
  // Lines that scrolled off are counted but not stored, so there is none to give back.
  static int OnPopLine(int, VTermScreenCell*, void*) { return 0; }

  // This and the next two callbacks share one counter for sequences libvterm didn't recognise;
  // returning 1 marks them as dealt with.
  static int OnUnknownControl(unsigned char, void* user) {
    ++static_cast<State*>(user)->Unrecognised;
    return 1;
  }
  static int OnUnknownCsi(const char*, const long[], int, const char*, char, void* user) {
    ++static_cast<State*>(user)->Unrecognised;
    return 1;
  }
  static int OnUnknownString(const char*, std::size_t, void* user) {
    ++static_cast<State*>(user)->Unrecognised;
    return 1;
  }
  // libvterm sends both its answers to queries and the bytes of key presses through this one
  // callback. KeyCapture tells them apart: SendKeypad sets it only while it is turning keys into
  // bytes.
  static void OnOutput(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<State*>(user);
    if (self->KeyCapture != nullptr) {
      self->KeyCapture->append(bytes, length);
    } else {
      self->WriteReply(bytes, length);
    }
  }

  void MakeEmulator(int columns, int rows, TerminalTheme theme) {
    // libvterm takes the rows first, the reverse of this function's own order.
    Term = vterm_new(rows, columns);
    if (Term == nullptr) throw std::runtime_error("vterm_new failed");
    // On whatever characters the session is set to, because Show has already turned other
    // encodings into UTF-8.
    vterm_set_utf8(Term, 1);
    vterm_output_set_callback(Term, &State::OnOutput, this);
    Screen = vterm_obtain_screen(Term);
    TermState = vterm_obtain_state(Term);
    // Changes only the colours used where the program sets none: black on white. The indexed
    // colours stay as they were.
    if (theme == TerminalTheme::Light) {
      VTermColor foreground;
      VTermColor background;
      vterm_color_rgb(&foreground, 0, 0, 0);
      vterm_color_rgb(&background, 255, 255, 255);
      vterm_state_set_default_colors(TermState, &foreground, &background);
    }
    // libvterm keeps the pointer to the table rather than a copy, so the table has to outlive the
    // emulator; hence static.
    static const VTermScreenCallbacks screenCallbacks = {
        &State::OnDamage, &State::OnMoveRect, &State::OnMoveCursor, &State::OnSetTermProp,
        &State::OnBell,   &State::OnResize,   &State::OnPushLine,   &State::OnPopLine,
    };
    vterm_screen_set_callbacks(Screen, &screenCallbacks, this);
    static const VTermParserCallbacks fallbacks = {
        nullptr,  // text
        &State::OnUnknownControl,
        nullptr,  // escape
        &State::OnUnknownCsi,
        &State::OnUnknownString,  // osc
        &State::OnUnknownString,  // dcs
        nullptr,                  // resize
    };
    vterm_screen_set_unrecognised_fallbacks(Screen, &fallbacks, this);
    // A program that switches to the alternate screen is then seen doing so.
    vterm_screen_enable_altscreen(Screen, 1);
    vterm_screen_reset(Screen, 1);
    // The reset itself sets properties; only the program's changes count.
    Props.fill(0);
    CursorVisible = true;
  }

  ~State() {
    // Also frees the screen and state objects, which belong to the terminal and must not be freed
    // separately.
    if (Term != nullptr) vterm_free(Term);
  }
};

// Size, modes and emulator are in place before the fork, so the program finds the finished
// terminal from its first call on. If a step before the fork throws, state_ is already built, and
// its destructor closes the descriptors and frees the emulator.
PtySession::PtySession(const LaunchOptions& options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.Options = options;

  // O_NOCTTY, here and on the slave, keeps the terminal from becoming the test runner's own
  // controlling terminal.
  s.Master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!s.Master.IsOpen()) ThrowErrno("posix_openpt");
  if (::grantpt(s.Master.Get()) != 0 || ::unlockpt(s.Master.Get()) != 0) ThrowErrno("grantpt");
  char slaveName[128];
  if (::ptsname_r(s.Master.Get(), slaveName, sizeof slaveName) != 0) ThrowErrno("ptsname");
  s.Slave = UniqueFd(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!s.Slave.IsOpen()) ThrowErrno(std::string("open ") + slaveName);
  MakeNonBlocking(s.Master.Get());

  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.Columns);
  size.ws_row = static_cast<unsigned short>(options.Rows);
  if (::ioctl(s.Master.Get(), TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
  if (options.Modes && ::tcsetattr(s.Slave.Get(), TCSANOW, &*options.Modes) != 0) {
    ThrowErrno("tcsetattr");
  }
  // Read after the requested modes are applied, so ModesBeforeStart includes them and a comparison
  // shows only what the program changed.
  if (::tcgetattr(s.Slave.Get(), &s.Before) != 0) ThrowErrno("tcgetattr");

  s.MakeEmulator(options.Columns, options.Rows, options.Theme);

  ChildLaunch launch = MakeChildLaunch(options);
  if (options.ControllingTerminal) launch.ControllingTerminal = s.Slave.Get();

  UniqueFd stdinChild;
  switch (options.Input) {
    case StandardInput::Null:
      stdinChild = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!stdinChild.IsOpen()) ThrowErrno("open /dev/null");
      break;
    case StandardInput::Pipe: {
      Pipe input = MakePipe();
      // dup makes a second descriptor for the same read end: one goes to the child, the other
      // stays as StdinWatch.
      stdinChild = UniqueFd(::dup(input.Read.Get()));
      if (!stdinChild.IsOpen()) ThrowErrno("dup");
      // dup doesn't carry close-on-exec over. Without it the program would hold this descriptor
      // besides its standard input.
      SetFlag(stdinChild.Get(), F_GETFD, F_SETFD, FD_CLOEXEC);
      s.StdinWatch = std::move(input.Read);
      s.StdinWrite = std::move(input.Write);
      MakeNonBlocking(s.StdinWrite.Get());
      break;
    }
    case StandardInput::File:
      s.StdinWatch = UniqueFd(::open(options.InputFile.c_str(), O_RDONLY | O_CLOEXEC));
      if (!s.StdinWatch.IsOpen()) ThrowErrno("open " + options.InputFile);
      // A duplicate shares the file position, so the position of StdinWatch moves as the child
      // reads. Opening the file twice would give two separate positions.
      stdinChild = UniqueFd(::dup(s.StdinWatch.Get()));
      if (!stdinChild.IsOpen()) ThrowErrno("dup");
      SetFlag(stdinChild.Get(), F_GETFD, F_SETFD, FD_CLOEXEC);
      break;
    case StandardInput::Terminal:
      stdinChild = UniqueFd(::fcntl(s.Slave.Get(), F_DUPFD_CLOEXEC, 0));
      if (!stdinChild.IsOpen()) ThrowErrno("dup");
      break;
  }
  Pipe out = MakePipe();
  // The only read end is closed before the child starts, so already its first write to standard
  // output meets a broken pipe.
  if (options.Output == StandardOutput::ClosedPipe) out.Read.Reset();
  Pipe err = MakePipe();
  launch.StandardInputFd = stdinChild.Get();
  launch.StandardOutputFd = out.Write.Get();
  launch.StandardErrorFd = err.Write.Get();
  // Both streams go to the terminal and the child gets no end of the two pipes. Their write ends
  // close when the constructor returns, so Stdout and Stderr simply read an end of file.
  if (options.Output == StandardOutput::Terminal) {
    launch.StandardOutputFd = s.Slave.Get();
    launch.StandardErrorFd = s.Slave.Get();
  }

  s.Pid = StartChild(launch);
  s.Stdout = std::move(out.Read);
  s.Stderr = std::move(err.Read);
  // With ClosedPipe there is no read end left, and fcntl on -1 would throw.
  if (s.Stdout.IsOpen()) MakeNonBlocking(s.Stdout.Get());
  MakeNonBlocking(s.Stderr.Get());
  s.LastOutput = Clock::now();
}

PtySession::~PtySession() {
  State& s = *state_;
  // A child already reaped is left alone, as its number may belong to another process by now.
  // Otherwise the wait after SIGKILL collects it, so no zombie remains.
  if (s.Pid > 0 && !s.Status) {
    // The child leads its own session and process group: end it and
    // whatever it started.
    ::kill(-s.Pid, SIGKILL);
    ::kill(s.Pid, SIGKILL);
    ::waitpid(s.Pid, nullptr, 0);
  }
}

// True means the terminal driver has taken the bytes, not that the program has read them;
// KeysQueued helps to tell. A failure is recorded in the running test as well as returned.
bool PtySession::Send(std::string_view keys, Milliseconds timeout) {
  State& s = *state_;
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < keys.size()) {
    const ssize_t n = ::write(s.Master.Get(), keys.data() + sent, keys.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      ADD_FAILURE() << "writing keys to the terminal: " << std::strerror(errno);
      return false;
    }
    // Looked at only when a write was not taken, so even a timeout of 0 makes one attempt.
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "timed out after " << timeout.count() << " ms sending keys \""
                    << Escape(keys) << "\" (" << sent << " of " << keys.size() << " bytes taken)\n"
                    << Dump();
      return false;
    }
    // The input queue is full: read output meanwhile, since the child may be
    // blocked writing to us.
    std::array<pollfd, 1> fd{pollfd{s.Master.Get(), POLLIN | POLLOUT, 0}};
    ::poll(fd.data(), fd.size(), Remaining(deadline));
    s.ReadAvailable();
  }
  s.ReadAvailable();
  return true;
}

// Reads at least once even for a duration of 0, and runs for the full time even if the program
// ends meanwhile.
void PtySession::Pump(Milliseconds duration) {
  State& s = *state_;
  const auto deadline = Clock::now() + duration;
  do {
    s.PumpOnce(Remaining(deadline));
  } while (Clock::now() < deadline);
}

bool PtySession::TryWaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
  State& s = *state_;
  const auto deadline = Clock::now() + timeout;
  s.ReadAvailable();
  // The condition is tested before the deadline, so one fulfilled by the last read still counts.
  // The end of the program doesn't cut the wait short: a condition that can no longer come true
  // takes the whole timeout.
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    s.PumpOnce(Remaining(deadline));
  }
  return true;
}

bool PtySession::WaitUntil(const std::function<bool()>& condition, Milliseconds timeout,
                           std::string_view what) {
  if (TryWaitUntil(condition, timeout)) return true;
  ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
                << Dump();
  return false;
}

// Row 0 stands for the whole screen, other rows count from 1. The search is made row by row, so
// text that wraps onto the next row isn't found.
bool PtySession::WaitForText(std::string_view text, int row, Milliseconds timeout) {
  const auto appeared = [&] {
    if (row == 0) return ScreenContains(text);
    return RowText(row).find(text) != std::string::npos;
  };
  std::string what = "\"" + std::string(text) + "\" on ";
  what += row == 0 ? std::string("the screen") : "row " + std::to_string(row);
  return WaitUntil(appeared, timeout, what);
}

// The quiet time runs from LastOutput, which starts at the launch. A program that has written
// nothing yet is therefore settled once `quiet` has passed, and one silent for longer is settled
// at once.
bool PtySession::WaitSettled(Milliseconds quiet, Milliseconds timeout) {
  State& s = *state_;
  return WaitUntil([&] { return Clock::now() - s.LastOutput >= quiet; }, timeout,
                   "the output to be quiet for " + std::to_string(quiet.count()) + " ms");
}

bool PtySession::TryWaitExit(Milliseconds timeout) {
  State& s = *state_;
  if (!TryWaitUntil([&] { return s.Status.has_value(); }, timeout)) return false;
  // The status can be known before the last output is read; draining here lets a test look at the
  // final screen directly after the wait.
  s.Drain();
  return true;
}

bool PtySession::WaitExit(Milliseconds timeout) {
  if (TryWaitExit(timeout)) return true;
  ADD_FAILURE() << "timed out after " << timeout.count() << " ms waiting for the program to end\n"
                << Dump();
  return false;
}

int PtySession::Columns() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->Term, &rows, &columns);
  return columns;
}

int PtySession::Rows() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(state_->Term, &rows, &columns);
  return rows;
}

// Columns and rows count from 1 and are turned into libvterm's count from 0. An empty Glyph means
// there is nothing of its own to show here: a place outside the screen or the second half of a
// wide glyph.
CellView PtySession::Cell(int column, int row) const {
  VTermScreenCell cell{};
  CellView view;
  if (vterm_screen_get_cell(state_->Screen, VTermPos{row - 1, column - 1}, &cell) == 0) {
    view.Glyph.clear();  // outside the screen
    return view;
  }
  // libvterm marks the right half of a wide glyph with -1. Leaving it empty lets RowText contain
  // the glyph once.
  if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
    view.Glyph.clear();  // the right half of a wide glyph
  } else if (cell.chars[0] != 0) {
    view.Glyph.clear();
    // A cell may hold a base character followed by combining marks; they are joined into one
    // Glyph. The list ends at a 0 or when the array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(view.Glyph, cell.chars[i]);
    }
  }
  view.Foreground = ColorValue(cell.fg, true);
  view.Background = ColorValue(cell.bg, false);
  view.Blink = cell.attrs.blink != 0;
  view.Bold = cell.attrs.bold != 0;
  view.Reverse = cell.attrs.reverse != 0;
  view.Underline = cell.attrs.underline != 0;
  view.Italic = cell.attrs.italic != 0;
  return view;
}

ShownColours PtySession::CellColours(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(state_->Screen, VTermPos{row - 1, column - 1}, &cell);
  // Takes the colour by value because libvterm converts it in place. Default and indexed colours
  // are looked up, so each comes out as red, green and blue.
  const auto shown = [&](VTermColor colour) {
    vterm_screen_convert_color_to_rgb(state_->Screen, &colour);
    return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  };
  ShownColours colours{shown(cell.fg), shown(cell.bg)};
  // The cell keeps its colours as the program set them; the swap gives what a reader sees under
  // reverse video.
  if (cell.attrs.reverse != 0) std::swap(colours.Foreground, colours.Background);
  return colours;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_->TermState, &pos);
  return pos.col + 1;
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_->TermState, &pos);
  return pos.row + 1;
}

bool PtySession::CursorVisible() const { return state_->CursorVisible; }

// Joins the glyphs of the row. As a glyph may take several bytes and a wide one covers two
// columns, a position in this string is not a column number.
std::string PtySession::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= Columns(); ++column) text += Cell(column, row).Glyph;
  return text;
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    std::string line = RowText(row);
    // On a row of spaces find_last_not_of returns npos, and npos + 1 wraps round to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

bool PtySession::ScreenContains(std::string_view text) const {
  for (int row = 1; row <= Rows(); ++row) {
    if (RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// Shows what has been read so far and reads nothing itself, so a failure message describes the
// state the failed wait saw.
std::string PtySession::Dump() const {
  const State& s = *state_;
  std::ostringstream out;
  out << "terminal " << Columns() << "x" << Rows() << ", cursor at column " << CursorColumn()
      << " row " << CursorRow() << (CursorVisible() ? " (shown)" : " (hidden)") << ", program "
      << (s.Status ? Describe(*s.Status) : std::string("running")) << "\n";
  out << "    +" << std::string(static_cast<std::size_t>(Columns()), '-') << "+\n";
  for (int row = 1; row <= Rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%3d ", row);
    out << number << "|" << RowText(row) << "|\n";
  }
  out << "    +" << std::string(static_cast<std::size_t>(Columns()), '-') << "+\n";
  out << "colours (runs of cells that are not all default):\n";
  // The glyph is left out, so neighbouring cells with different letters but the same look form one
  // run.
  const auto attributesOf = [](CellView cell) {
    cell.Glyph.clear();
    return cell;
  };
  const CellView plain = attributesOf(CellView{});
  for (int row = 1; row <= Rows(); ++row) {
    int start = 1;
    CellView run = attributesOf(Cell(1, row));
    // Goes one column past the edge, where the row's last run is closed. If only cells 5 to 9 are
    // red, column 5 ends a plain run, which isn't printed, and sets start to 5; column 10 differs
    // again and prints "columns 5-9".
    for (int column = 2; column <= Columns() + 1; ++column) {
      const bool rowEnd = column > Columns();
      const CellView here = rowEnd ? plain : attributesOf(Cell(column, row));
      if (!rowEnd && here == run) continue;
      if (!(run == plain)) {
        out << "  row " << row << " columns " << start << "-" << column - 1 << ":"
            << DescribeAttributes(run) << "\n";
      }
      start = column;
      run = here;
    }
  }
  out << "standard output: \"" << Escape(s.StdoutText) << "\"\n";
  out << "standard error: \"" << Escape(s.StderrText) << "\"\n";
  for (int i = 0; i < TermPropCount; ++i) {
    if (s.Props[static_cast<std::size_t>(i)] != 0) {
      out << "property " << PropName(static_cast<TermProp>(i)) << " set "
          << s.Props[static_cast<std::size_t>(i)] << " times\n";
    }
  }
  if (s.Bells != 0) out << "bells: " << s.Bells << "\n";
  if (!s.Replies.empty()) out << "terminal replies: \"" << Escape(s.Replies) << "\"\n";
  return out.str();
}

// Shows bytes on the emulator as if the program had written them, with the same conversion, but
// without adding to Received or LastOutput.
void PtySession::FeedEmulator(std::string_view bytes) { state_->Show(bytes); }

// Lets the emulator encode the keys, because the bytes depend on the keypad mode the program has
// set: '5' is sent as "5" in numeric mode and as "ESC O u" in application mode. The program's
// switch must have been read before this call to have an effect.
bool PtySession::SendKeypad(std::string_view keys, Milliseconds timeout) {
  static constexpr std::pair<char, VTermKey> Keypad[] = {
      {'0', VTERM_KEY_KP_0},      {'1', VTERM_KEY_KP_1},     {'2', VTERM_KEY_KP_2},
      {'3', VTERM_KEY_KP_3},      {'4', VTERM_KEY_KP_4},     {'5', VTERM_KEY_KP_5},
      {'6', VTERM_KEY_KP_6},      {'7', VTERM_KEY_KP_7},     {'8', VTERM_KEY_KP_8},
      {'9', VTERM_KEY_KP_9},      {'*', VTERM_KEY_KP_MULT},  {'+', VTERM_KEY_KP_PLUS},
      {',', VTERM_KEY_KP_COMMA},  {'-', VTERM_KEY_KP_MINUS}, {'.', VTERM_KEY_KP_PERIOD},
      {'/', VTERM_KEY_KP_DIVIDE}, {'=', VTERM_KEY_KP_EQUAL}, {'\r', VTERM_KEY_KP_ENTER},
  };
  State& s = *state_;
  std::string bytes;
  // Points to a local string, so it has to be cleared on each way out. Nothing is read from the
  // program while it is set, so only key bytes land in it.
  s.KeyCapture = &bytes;
  for (const char key : keys) {
    const auto* found = std::find_if(std::begin(Keypad), std::end(Keypad),
                                     [&](const auto& entry) { return entry.first == key; });
    if (found == std::end(Keypad)) {
      s.KeyCapture = nullptr;
      ADD_FAILURE() << "the keypad has no key \"" << Escape(std::string_view(&key, 1)) << "\"";
      // Leaves before Send, so the keys in front of the unknown one aren't sent either.
      return false;
    }
    vterm_keyboard_key(s.Term, found->second, VTERM_MOD_NONE);
  }
  s.KeyCapture = nullptr;
  return Send(bytes, timeout);
}

// Suspends output on the terminal as Ctrl-S does: a program writing to it is held up until
// ResumeOutput.
void PtySession::StopOutput() {
  if (::tcflow(state_->Slave.Get(), TCOOFF) != 0) ThrowErrno("tcflow TCOOFF");
}

void PtySession::ResumeOutput() {
  if (::tcflow(state_->Slave.Get(), TCOON) != 0) ThrowErrno("tcflow TCOON");
}

std::size_t PtySession::BytesReceived() const { return state_->Received.size(); }
const std::string& PtySession::Received() const { return state_->Received; }
// Forgets the recorded bytes only; the screen, the counters and LastOutput stay.
void PtySession::ResetReceived() { state_->Received.clear(); }

int PtySession::Bells() const { return state_->Bells; }
int PtySession::PropChanges(TermProp prop) const {
  return state_->Props[static_cast<std::size_t>(prop)];
}
const std::string& PtySession::Title() const { return state_->Title; }
const std::string& PtySession::IconName() const { return state_->IconName; }
int PtySession::ScrolledOffLines() const { return state_->ScrolledOff; }
int PtySession::UnrecognisedSequences() const { return state_->Unrecognised; }
const std::string& PtySession::Replies() const { return state_->Replies; }
// Takes effect for answers from now on; those already recorded aren't sent later.
void PtySession::ForwardReplies(bool forward) { state_->Forward = forward; }

int PtySession::KeysQueued() const {
  // Keys written to the master wait in the driver's buffer a moment before
  // the input queue counts them. A poll of the terminal finding the queue
  // empty lets them through first, so keys just sent are never taken for
  // keys read.
  pollfd slave{state_->Slave.Get(), POLLIN, 0};
  ::poll(&slave, 1, 0);
  int count = 0;
  // -1 stands for a failed query, so it can't be taken for an empty queue.
  if (::ioctl(state_->Slave.Get(), FIONREAD, &count) != 0) return -1;
  return count;
}

termios PtySession::TerminalModes() const {
  termios modes{};
  if (::tcgetattr(state_->Slave.Get(), &modes) != 0) ThrowErrno("tcgetattr");
  return modes;
}

const termios& PtySession::ModesBeforeStart() const { return state_->Before; }

void PtySession::Resize(int columns, int rows) {
  State& s = *state_;
  // The emulator first, as a real terminal's window changes before the
  // program hears of it.
  vterm_set_size(s.Term, rows, columns);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // The kernel answers a changed size with SIGWINCH to the terminal's foreground group; setting
  // the same size again sends no signal.
  if (::ioctl(s.Master.Get(), TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
}

// Closing the master is what hangs up the terminal. A read end of an empty pipe takes over its
// number, so polls and reads go on and find nothing. From then on Send and Resize fail and
// ForegroundGroup gives -1, since that descriptor is no longer a terminal.
void PtySession::HangUp() {
  State& s = *state_;
  int quiet[2];
  // Must be non-blocking, as ReadMaster reads until it gets EAGAIN and would otherwise hang on the
  // silent pipe.
  if (::pipe2(quiet, O_CLOEXEC | O_NONBLOCK) != 0) ThrowErrno("pipe2");
  // dup3 closes the master in the same step, so its number never names
  // another file meanwhile.
  if (::dup3(quiet[0], s.Master.Get(), O_CLOEXEC) < 0) ThrowErrno("dup3");
  ::close(quiet[0]);
  // While this write end is held, the pipe has no end of file, and poll has nothing to report.
  s.HungUp = UniqueFd(quiet[1]);
}

void PtySession::SendSignal(int signal) {
  // Goes to the program alone, not to its process group, and does nothing once its status is
  // known.
  if (state_->Pid > 0 && !state_->Status) ::kill(state_->Pid, signal);
}

pid_t PtySession::ForegroundGroup() const {
  // Asked on the master side, which answers for the terminal whoever asks.
  pid_t group = -1;
  if (::ioctl(state_->Master.Get(), TIOCGPGRP, &group) != 0) return -1;
  return group;
}

pid_t PtySession::Pid() const { return state_->Pid; }

// Reads the counters the kernel keeps in /proc as pairs of a name and a number, skipping names it
// doesn't look for.
std::optional<ProcessIo> PtySession::ProcessCounters() const {
  if (state_->Status) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(state_->Pid) + "/io");
  ProcessIo io;
  int found = 0;
  std::string name;
  long long value = 0;
  const std::pair<std::string_view, long long*> fields[] = {
      {"rchar:", &io.ReadBytes},
      {"wchar:", &io.WrittenBytes},
      {"syscr:", &io.ReadCalls},
      {"syscw:", &io.WriteCalls},
  };
  while (in >> name >> value) {
    for (const auto& [key, into] : fields) {
      if (name == key) {
        *into = value;
        ++found;
      }
    }
  }
  // A file that can't be read, or lacks one of the four, gives nullopt rather than counters that
  // are partly 0.
  if (found != 4) return std::nullopt;
  return io;
}

// Looks at the child anew but reads no output, unlike the waits.
bool PtySession::Running() {
  state_->Reap();
  return !state_->Status;
}

// Tells what the last reaping found and doesn't look again: a program that has just ended still
// has no status here until a wait or Running is called.
std::optional<ExitStatus> PtySession::Status() const { return state_->Status; }

const std::string& PtySession::StandardOutputText() const { return state_->StdoutText; }
const std::string& PtySession::StandardErrorText() const { return state_->StderrText; }

// True means the pipe has taken the data, which the program may not have read yet. Bytes taken
// before a failure stay counted in StdinWritten.
bool PtySession::WriteStandardInput(std::string_view data, Milliseconds timeout) {
  State& s = *state_;
  if (!s.StdinWrite.IsOpen()) {
    ADD_FAILURE() << "the program's standard input is not an open pipe";
    return false;
  }
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  bool ok = true;
  while (sent < data.size()) {
    const ssize_t n = ::write(s.StdinWrite.Get(), data.data() + sent, data.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      s.StdinWritten += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if ((n < 0 && errno != EAGAIN) || Clock::now() >= deadline) {
      ok = false;
      break;
    }
    // The pipe is full. Reading the program's output meanwhile matters, since a program blocked on
    // its own writes wouldn't get round to its input.
    s.PumpOnce(Remaining(deadline));
  }
  if (!ok) {
    ADD_FAILURE() << "writing the program's standard input: " << sent << " of " << data.size()
                  << " bytes taken";
  }
  return ok;
}

// The program meets the end of its input after reading what is still in the pipe. StdinWatch is
// only a read end and doesn't hold that up.
void PtySession::CloseStandardInput() { state_->StdinWrite.Reset(); }

// Counts what has been taken from the pipe or file, including what the program has read ahead into
// its own buffers. For a pipe, 100 bytes written and 30 unread give 70. The other kinds of input
// have no StdinWatch and give nullopt.
std::optional<long long> PtySession::StandardInputConsumed() const {
  const State& s = *state_;
  if (!s.StdinWatch.IsOpen()) return std::nullopt;
  if (s.Options.Input == StandardInput::File) {
    const off_t offset = ::lseek(s.StdinWatch.Get(), 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return static_cast<long long>(offset);
  }
  int unread = 0;
  if (::ioctl(s.StdinWatch.Get(), FIONREAD, &unread) != 0) return std::nullopt;
  return s.StdinWritten - unread;
}

// ControllingTerminal stays at -1, and setsid in the child cuts it off from the runner's terminal,
// so it has none at all. Standard input is /dev/null whatever options.Input says, and both outputs
// are pipes.
DetachedRun RunWithoutTerminal(const LaunchOptions& options, Milliseconds timeout) {
  ChildLaunch launch = MakeChildLaunch(options);
  UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.IsOpen()) ThrowErrno("open /dev/null");
  Pipe out = MakePipe();
  if (options.Output == StandardOutput::ClosedPipe) out.Read.Reset();
  Pipe err = MakePipe();
  launch.StandardInputFd = input.Get();
  launch.StandardOutputFd = out.Write.Get();
  launch.StandardErrorFd = err.Write.Get();
  const pid_t pid = StartChild(launch);
  // With the parent's write ends open the pipes would never reach their end, and the loop below
  // would run until the deadline.
  out.Write.Reset();
  err.Write.Reset();
  if (out.Read.IsOpen()) MakeNonBlocking(out.Read.Get());
  MakeNonBlocking(err.Read.Get());

  DetachedRun run;
  const auto deadline = Clock::now() + timeout;
  std::optional<ExitStatus> status;
  // Waits for three things: the child's end and the end of both pipes, so output still in a pipe
  // when the child ends isn't lost.
  while (!status || out.Read.IsOpen() || err.Read.IsOpen()) {
    if (Clock::now() >= deadline) {
      // If the child has already ended, only a pipe held open by another process is left to wait
      // for; that ends the loop but doesn't count as a timeout.
      if (!status) {
        run.TimedOut = true;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        // The status after the kill is stored as well, so each way out of the loop leaves one for
        // run.Status.
        status = FromWaitStatus(raw);
      }
      break;
    }
    std::array<pollfd, 2> fds{};
    // With both pipes closed and the child still running the count stays 0, and poll serves as a
    // short sleep between two looks at the child.
    nfds_t count = 0;
    if (out.Read.IsOpen()) fds[count++] = pollfd{out.Read.Get(), POLLIN, 0};
    if (err.Read.IsOpen()) fds[count++] = pollfd{err.Read.Get(), POLLIN, 0};
    ::poll(fds.data(), count, Remaining(deadline));
    ReadPipe(out.Read, run.StandardOutputText);
    ReadPipe(err.Read, run.StandardErrorText);
    if (!status) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) status = FromWaitStatus(raw);
    }
  }
  // After a timeout this picks up what was written before the kill; on a pipe already closed it
  // does nothing.
  ReadPipe(out.Read, run.StandardOutputText);
  ReadPipe(err.Read, run.StandardErrorText);
  run.Status = *status;
  return run;
}

// Opens a fresh terminal pair just to read the modes the system gives it before a program has
// touched them. Both ends close on return.
termios NewTerminalModes() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.IsOpen()) ThrowErrno("posix_openpt");
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) ThrowErrno("grantpt");
  char slaveName[128];
  if (::ptsname_r(master.Get(), slaveName, sizeof slaveName) != 0) ThrowErrno("ptsname");
  UniqueFd slave(::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.IsOpen()) ThrowErrno(std::string("open ") + slaveName);
  termios modes{};
  if (::tcgetattr(slave.Get(), &modes) != 0) ThrowErrno("tcgetattr");
  return modes;
}

::testing::AssertionResult OnlyModeChanges(std::string_view bytes) {
  // Each pass has to use up one whole sequence. For "ESC [ ? 2 5 l" end moves from 3 past the
  // digits to the 'l' at 5, and i becomes 6, the length, which ends the loop. Empty input passes.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    if (bytes.substr(i, 3) == "\x1b[?") {
      end = i + 3;
      while (end < bytes.size() &&
             (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
        ++end;
      }
    }
    // Rejects, in this order: no "ESC [ ?" at this place, no parameters after it, input that stops
    // in the middle, and a final letter other than h or l.
    if (end == i || end == i + 3 || end >= bytes.size() ||
        (bytes[end] != 'h' && bytes[end] != 'l')) {
      return ::testing::AssertionFailure()
             << "not a mode change at byte " << i << " of \"" << Escape(bytes) << "\"";
    }
    i = end + 1;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult NoColourSet(std::string_view bytes) {
  // Looks at each "ESC [" in turn and passes over text and other sequences between them.
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 ||
                                  bytes[end] == ';' || bytes[end] == ':')) {
      ++end;
    }
    // Only sequences ending in m set colours. One such as "ESC [ ? 2 5 h" stops at the '?' and is
    // skipped here.
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    std::istringstream fields(std::string(bytes.substr(at + 2, end - at - 2)));
    for (std::string field; std::getline(fields, field, ';');) {
      // An empty parameter means 0, a reset, which sets no colour. atoi stops at a colon, so
      // "38:5:1" counts as 38.
      const int p = field.empty() ? 0 : std::atoi(field.c_str());
      // The ranges take in foreground and background, the bright variants, and also 39 and 49,
      // which choose the default colours. In "ESC [ 1 ; 3 1 m" the 1 for bold passes and the 31 is
      // reported.
      if ((p >= 30 && p <= 49) || (p >= 90 && p <= 97) || (p >= 100 && p <= 107)) {
        return ::testing::AssertionFailure()
               << "colour " << field << " set at byte " << at << " of \"" << Escape(bytes) << "\"";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ModesEqual(const termios& expected, const termios& actual) {
  std::ostringstream differences;
  // The exclusive or leaves just the bits that differ: 0xB expected and 0x3 found gives 0x8. The
  // stream is set back to decimal because the lines added later share it.
  const auto flags = [&](const char* name, tcflag_t want, tcflag_t got) {
    if (want != got) {
      differences << "  " << name << ": expected 0x" << std::hex << want << ", got 0x" << got
                  << " (changed bits 0x" << (want ^ got) << ")" << std::dec << "\n";
    }
  };
  flags("c_iflag", expected.c_iflag, actual.c_iflag);
  flags("c_oflag", expected.c_oflag, actual.c_oflag);
  flags("c_cflag", expected.c_cflag, actual.c_cflag);
  flags("c_lflag", expected.c_lflag, actual.c_lflag);
  if (expected.c_line != actual.c_line) {
    differences << "  c_line: expected " << int{expected.c_line} << ", got " << int{actual.c_line}
                << "\n";
  }
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i]) {
      // The control characters are written as numbers, since many of them can't be printed.
      differences << "  c_cc[" << i << "]: expected " << int{expected.c_cc[i]} << ", got "
                  << int{actual.c_cc[i]} << "\n";
    }
  }
  if (::cfgetispeed(&expected) != ::cfgetispeed(&actual) ||
      ::cfgetospeed(&expected) != ::cfgetospeed(&actual)) {
    differences << "  speeds differ\n";
  }
  // Differences are collected first, so one failure names each field that differs; no text means
  // the modes are equal.
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal modes differ:\n" << differences.str();
}

std::string DescribeModes(const termios& modes) {
  std::ostringstream out;
  out << std::hex << "iflag=0x" << modes.c_iflag << " oflag=0x" << modes.c_oflag << " cflag=0x"
      << modes.c_cflag << " lflag=0x" << modes.c_lflag << std::dec << " cc=[";
  // The control characters go out as decimal numbers in index order, with a space before each but
  // the first.
  for (std::size_t i = 0; i < NCCS; ++i) out << (i ? " " : "") << int{modes.c_cc[i]};
  out << "]";
  return out.str();
}

}  // namespace testsupport
