// Starts the editor the way a fault or a signal test needs it:
//
//   reliability_launcher [OPTIONS] PROGRAM [ARGUMENTS...]
//
//   --no-core              no core dump when it dies by a crash signal
//   --open-files-left N    with only N file handles to open beyond standard
//                          input, output and error (every other handle closed)
//   --file-size-limit N    writes past byte N of any file fail
//   --ignore-file-size-signal
//                          ... and fail with an error only, not by a signal
//   --job PIDFILE          as a job of a job-control shell: the program in a
//                          process group of its own that has the terminal,
//                          this launcher waiting as its parent in the same
//                          session (so a stop from outside really stops it);
//                          a hangup of the terminal reaches the launcher, as
//                          it would the shell, and the program only sees its
//                          terminal end. The program's pid goes to PIDFILE.
//                          SIGUSR1 to the launcher takes the terminal back
//                          from the job, which runs on in the background;
//                          SIGUSR2 gives it to the job again (what a shell's
//                          bg and fg do with the terminal; the signals to the
//                          job are the test's to send). Nothing repairs the
//                          terminal's modes while the job is stopped. The
//                          launcher then ends as the program did.
//
// Without --job the program replaces the launcher.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Distinct from every status the editor ends with.
constexpr int CannotLaunch = 250;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "reliability_launcher: %s: %s\n", what, std::strerror(errno));
  std::exit(CannotLaunch);
}

struct Options {
  bool NoCore = false;
  long OpenFilesLeft = -1;
  long FileSizeLimit = -1;
  bool IgnoreFileSizeSignal = false;
  const char* PidFile = nullptr;
  char** Program = nullptr;
};

long Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "reliability_launcher: not a count: %s\n", text);
    std::exit(CannotLaunch);
  }
  return value;
}

Options Parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--no-core") {
      options.NoCore = true;
    } else if (option == "--open-files-left" && hasValue) {
      options.OpenFilesLeft = Number(argv[++i]);
    } else if (option == "--file-size-limit" && hasValue) {
      options.FileSizeLimit = Number(argv[++i]);
    } else if (option == "--ignore-file-size-signal") {
      options.IgnoreFileSizeSignal = true;
    } else if (option == "--job" && hasValue) {
      options.PidFile = argv[++i];
    } else {
      std::fprintf(stderr, "reliability_launcher: unknown option %s\n", argv[i]);
      std::exit(CannotLaunch);
    }
  }
  if (i >= argc) {
    std::fputs("usage: reliability_launcher [OPTIONS] PROGRAM [ARGUMENTS...]\n", stderr);
    std::exit(CannotLaunch);
  }
  options.Program = argv + i;
  return options;
}

void SetLimit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  if (::setrlimit(resource, &limit) != 0) Fail("setrlimit");
}

[[noreturn]] void Run(char** program) {
  ::execv(program[0], program);
  Fail(program[0]);
}

void WritePid(const char* file, pid_t pid) {
  const std::string text = std::to_string(pid) + "\n";
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    Fail(file);
  }
  ::close(fd);
}

// Forks the program as a foreground job and ends as it ended.
[[noreturn]] void RunAsJob(const Options& options) {
  // A hangup is the shell's to hear; the program keeps the default.
  ::signal(SIGHUP, SIG_IGN);
  // Handing the terminal to the job from the background must not stop us.
  ::signal(SIGTTOU, SIG_IGN);
  const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (terminal < 0) Fail("/dev/tty");
  // Waited for one by one: the requests to move the terminal, and the
  // job's end.
  sigset_t awaited;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGUSR1);
  sigaddset(&awaited, SIGUSR2);
  sigaddset(&awaited, SIGCHLD);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &awaited, &before);
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::tcsetpgrp(terminal, ::getpgrp()) != 0) Fail("tcsetpgrp");
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGTTOU, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    Run(options.Program);
  }
  // Both sides set the group, so neither races the other.
  ::setpgid(pid, pid);
  WritePid(options.PidFile, pid);
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) Fail("waitpid");
    const int request = ::sigwaitinfo(&awaited, nullptr);
    if (request == SIGUSR1 && ::tcsetpgrp(terminal, ::getpgrp()) != 0) Fail("tcsetpgrp");
    if (request == SIGUSR2 && ::tcsetpgrp(terminal, pid) != 0) Fail("tcsetpgrp");
  }
  if (WIFEXITED(status)) std::exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::exit(CannotLaunch);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  if (options.NoCore) SetLimit(RLIMIT_CORE, 0);
  if (options.FileSizeLimit >= 0)
    SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(options.FileSizeLimit));
  if (options.IgnoreFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
  if (options.OpenFilesLeft >= 0) {
    // Handles leaked into the launcher must not change the count.
    ::close_range(3, ~0u, 0);
    SetLimit(RLIMIT_NOFILE, static_cast<rlim_t>(3 + options.OpenFilesLeft));
  }
  if (options.PidFile != nullptr) RunAsJob(options);
  Run(options.Program);
}
