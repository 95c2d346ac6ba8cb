#include "bench/editor_run.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "playerfile/journal_file.h"
#include "playerfile/player_record.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view PromptText = "Enter # you want to edit: ";
constexpr int HeaderRow = 3;
constexpr int GoldRow = 6;
constexpr int PromptRow = 17;
constexpr int PromptColumn = static_cast<int>(PromptText.size()) + 1;

// The start screen stands three seconds; a loaded machine may take longer.
constexpr testsupport::Milliseconds FirstPlayerTimeout{20000};
constexpr testsupport::Milliseconds KeyTimeout{10000};
// The editor has drawn what it will draw once nothing more comes for this
// long while it waits for a key.
constexpr testsupport::Milliseconds Quiet{30};

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The read and the write calls of a process so far.
std::optional<std::pair<long long, long long>> CallsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  std::optional<long long> reads;
  std::optional<long long> writes;
  while (in >> name >> value) {
    if (name == "syscr:") reads = value;
    if (name == "syscw:") writes = value;
  }
  if (!reads || !writes) return std::nullopt;
  return std::make_pair(*reads, *writes);
}

std::optional<long long> ReadWriteCallsOf(pid_t pid) {
  const auto calls = CallsOf(pid);
  if (!calls) return std::nullopt;
  return calls->first + calls->second;
}

// The call a line of an strace log records: "PID name(args) = result",
// the PID padded with blanks to a width. Signals, exits and the second half
// of a call split by another process are not calls of their own.
std::optional<std::string> CallName(std::string_view line) {
  const std::size_t name = line.find_first_not_of(' ', line.find_first_not_of("0123456789"));
  if (name == std::string_view::npos) return std::nullopt;
  line.remove_prefix(name);
  const std::size_t paren = line.find('(');
  if (paren == std::string_view::npos || paren == 0) return std::nullopt;
  const std::string_view call = line.substr(0, paren);
  for (const char c : call) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(call);
}

}  // namespace

void WriteTiledPlayerFile(const std::filesystem::path& sample, const std::filesystem::path& out,
                          int records) {
  const std::string bytes = ReadWholeFile(sample);
  const std::size_t count = bytes.size() / playerfile::PlayerRecord::Size;
  if (count == 0) throw std::runtime_error("no records in " + sample.string());
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < records; ++i) {
    playerfile::PlayerRecord record;
    const std::size_t from = static_cast<std::size_t>(i) % count * playerfile::PlayerRecord::Size;
    for (std::size_t b = 0; b < playerfile::PlayerRecord::Size; ++b) {
      record.Bytes[b] = static_cast<std::uint8_t>(bytes[from + b]);
    }
    record.SetSlot(static_cast<std::int16_t>(i));
    file.write(reinterpret_cast<const char*>(record.Bytes.data()),
               static_cast<std::streamsize>(record.Bytes.size()));
  }
  file.close();
  if (!file) throw std::runtime_error("cannot write " + out.string());
}

void WriteJournalWithLines(const std::filesystem::path& out) {
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  std::string text(playerfile::JournalHeader);
  for (int change = 1; change <= 3; ++change) {
    const std::string lead = std::to_string(change) + "\t2026-12-19T03:12:4" +
                             std::to_string(change) + "Z\tsysop\tset\t";
    playerfile::AppendChecked(text, lead + "0\tRen\xC3\xA9\tDubois\tturns_left\t0\t10");
    playerfile::AppendChecked(text, lead + "\t\t\tlanded\t1\t");
  }
  file << text;
  file.close();
  if (!file) throw std::runtime_error("cannot write " + out.string());
}

bool WriteSamplePlayerFile(const std::string& tool, const std::filesystem::path& out) {
  testsupport::LaunchOptions options;
  options.Program = tool;
  options.Arguments = {out.string()};
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options);
  return run.Status.IsCode(0);
}

const char* Describe(PassKind kind) {
  switch (kind) {
    case PassKind::NoOp:
      return "no-op";
    case PassKind::Edit:
      return "edit";
    case PassKind::Next:
      return "next";
    case PassKind::Previous:
      return "previous";
    case PassKind::Find:
      return "find";
  }
  return "?";
}

Pass NoOpPass() { return {PassKind::NoOp, "9\r", std::nullopt, std::nullopt}; }
Pass EditPass(int newGold) {
  return {PassKind::Edit, "1\r" + std::to_string(newGold) + "\r", newGold, std::nullopt};
}
Pass NextPass() { return {PassKind::Next, "]\r", std::nullopt, std::nullopt}; }
Pass PreviousPass() { return {PassKind::Previous, "[\r", std::nullopt, std::nullopt}; }
Pass FindPass(const std::string& text, int player) {
  return {PassKind::Find, "/\r" + text + "\r", std::nullopt, player};
}

EditorRun::EditorRun(const RunOptions& options) : options_(options) {
  testsupport::LaunchOptions launch;
  launch.WorkingDirectory = options.Directory.string();
  launch.Columns = 80;
  launch.Rows = 25;
  if (options.Strace.empty()) {
    launch.Program = options.Editor;
  } else {
    // Every call of the editor, one line each, written as it is made.
    launch.Program = options.Strace;
    launch.Arguments = {"-f", "-qq", "-o", options.StraceLog.string(), options.Editor};
  }
  session_ = std::make_unique<testsupport::PtySession>(launch);
}

bool EditorRun::WaitForPrompt(int player, std::optional<int> gold,
                              testsupport::Milliseconds timeout) {
  testsupport::PtySession& s = *session_;
  const std::string header = "               Player " + std::to_string(player) + " ";
  const std::string prompt =
      std::string(PromptText) + std::string(static_cast<std::size_t>(80) - PromptText.size(), ' ');
  const std::string blankRow(80, ' ');
  const std::string goldLine = gold ? "  1.)  Gold: " + std::to_string(*gold) + " " : "";
  const auto ready = [&] {
    if (s.CursorColumn() != PromptColumn || s.CursorRow() != PromptRow) return false;
    if (!s.RowText(HeaderRow).starts_with(header) || s.RowText(PromptRow) != prompt) return false;
    if (gold && !s.RowText(GoldRow).starts_with(goldLine)) return false;
    for (int row = PromptRow + 1; row <= s.Rows(); ++row) {
      if (s.RowText(row) != blankRow) return false;
    }
    return true;
  };
  if (!s.WaitUntil(ready, timeout, "the command prompt of player " + std::to_string(player))) {
    return false;
  }
  promptSeen_ = std::chrono::steady_clock::now();
  return s.WaitSettled(Quiet);
}

bool EditorRun::WaitForFirstPlayer() {
  player_ = 0;
  if (!WaitForPrompt(0, std::nullopt, FirstPlayerTimeout)) return false;
  if (!options_.Strace.empty()) {
    if (!WaitForStraceIdle()) return false;
    std::map<std::string, int> ignored;
    CallsLogged(&ignored);
  }
  return true;
}

pid_t EditorRun::EditorPid() const {
  const pid_t pid = session_->Pid();
  if (options_.Strace.empty()) return pid;
  // Under strace the editor is strace's only child.
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  if (children >> child) return child;
  return -1;
}

// The log is complete up to the call the editor now waits in: its key wait.
bool EditorRun::WaitForStraceIdle() {
  return session_->WaitUntil(
      [&] {
        const std::string log = ReadWholeFile(options_.StraceLog);
        const std::size_t end = log.rfind('\n');
        const std::size_t tail = end == std::string::npos ? 0 : end + 1;
        return log.find(" poll(", tail) != std::string::npos;
      },
      KeyTimeout, "the editor to wait for a key in the strace log");
}

// The calls logged since the last look, by name; the unfinished last line
// is left for the next look.
std::optional<long long> EditorRun::CallsLogged(std::map<std::string, int>* names) {
  const std::string log = ReadWholeFile(options_.StraceLog);
  const std::size_t end = log.rfind('\n');
  if (end == std::string::npos || end + 1 < logRead_) return std::nullopt;
  long long calls = 0;
  std::istringstream lines(log.substr(logRead_, end + 1 - logRead_));
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto name = CallName(line)) {
      ++calls;
      ++(*names)[*name];
    }
  }
  logRead_ = end + 1;
  return calls;
}

std::optional<PassCost> EditorRun::Type(const Pass& pass) {
  std::vector<std::string> keys;
  for (const char key : pass.Keys) keys.emplace_back(1, key);
  return Measure(keys, pass.Keys, [&] {
    const int last = options_.Records - 1;
    if (pass.Kind == PassKind::Next) player_ = player_ == last ? 0 : player_ + 1;
    if (pass.Kind == PassKind::Previous) player_ = player_ == 0 ? last : player_ - 1;
    if (pass.Kind == PassKind::Find) player_ = pass.Player.value_or(player_);
    return WaitForPrompt(player_, pass.Gold, KeyTimeout);
  });
}

std::optional<PassCost> EditorRun::TypeUntil(const std::vector<std::string>& keys,
                                             const std::function<bool()>& shown,
                                             const std::string& what) {
  return Measure(keys, what, [&] {
    if (!session_->WaitUntil(shown, KeyTimeout, what)) return false;
    promptSeen_ = std::chrono::steady_clock::now();
    return session_->WaitSettled(Quiet);
  });
}

std::optional<PassCost> EditorRun::Measure(const std::vector<std::string>& keys,
                                           const std::string& what,
                                           const std::function<bool()>& arrived) {
  testsupport::PtySession& s = *session_;
  const pid_t pid = EditorPid();
  const std::optional<long long> callsBefore = ReadWriteCallsOf(pid);
  s.ResetReceived();
  std::chrono::steady_clock::time_point lastKey;
  for (const std::string& key : keys) {
    // Each key is answered (echo, prompt or frame) before the next goes in,
    // as when a person types: so each key takes a read of its own.
    const std::size_t before = s.BytesReceived();
    lastKey = std::chrono::steady_clock::now();
    if (!s.Send(key)) return std::nullopt;
    if (!s.WaitUntil([&] { return s.BytesReceived() > before; }, KeyTimeout,
                     "the editor's answer to a key of \"" + what + "\"")) {
      return std::nullopt;
    }
  }
  if (!arrived()) return std::nullopt;

  PassCost cost;
  cost.Milliseconds = std::chrono::duration<double, std::milli>(promptSeen_ - lastKey).count();
  cost.Bytes = s.BytesReceived();
  if (!options_.Strace.empty()) {
    if (!WaitForStraceIdle()) return std::nullopt;
    cost.AllCalls = CallsLogged(&cost.CallsByName);
    // A pass reads keys at the least; none found means the log was misread.
    if (cost.AllCalls.value_or(0) == 0) {
      ADD_FAILURE() << "no calls found in " << options_.StraceLog;
      return std::nullopt;
    }
  }
  const std::optional<long long> callsAfter = ReadWriteCallsOf(pid);
  if (!callsBefore || !callsAfter) {
    ADD_FAILURE() << "no counters in /proc/" << pid << "/io";
    return std::nullopt;
  }
  cost.ReadWriteCalls = *callsAfter - *callsBefore;
  return cost;
}

EditorRun::~EditorRun() {
  if (outside_ >= 0) ::close(outside_);
}

bool EditorRun::WriteFromOutside(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
  if (outside_ < 0) {
    const std::filesystem::path through =
        options_.OutsideDirectory.empty() ? File() : options_.OutsideDirectory / "PLAYER.DAT";
    outside_ = ::open(through.c_str(), O_WRONLY | O_CLOEXEC);
  }
  return outside_ >= 0 &&
         ::pwrite(outside_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
             static_cast<ssize_t>(bytes.size());
}

std::optional<LiveCost> EditorRun::ChangeFromOutside(std::size_t offset,
                                                     const std::vector<std::uint8_t>& bytes,
                                                     int row, const std::string& text) {
  testsupport::PtySession& s = *session_;
  s.ResetReceived();
  const auto start = std::chrono::steady_clock::now();
  if (!WriteFromOutside(offset, bytes)) {
    ADD_FAILURE() << "cannot write the player file from outside";
    return std::nullopt;
  }
  const auto shown = [&] {
    return s.RowText(row).starts_with(text) && s.CursorRow() == PromptRow &&
           s.CursorColumn() == PromptColumn;
  };
  if (!s.WaitUntil(shown, KeyTimeout, "\"" + text + "\" on row " + std::to_string(row))) {
    return std::nullopt;
  }
  LiveCost cost;
  cost.Milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!s.WaitSettled(Quiet)) return std::nullopt;
  cost.Bytes = s.BytesReceived();
  return cost;
}

std::optional<std::size_t> EditorRun::RewriteFromOutside(std::size_t offset,
                                                         const std::vector<std::uint8_t>& bytes) {
  testsupport::PtySession& s = *session_;
  const pid_t pid = EditorPid();
  const std::optional<long long> before = ReadWriteCallsOf(pid);
  s.ResetReceived();
  if (!before || !WriteFromOutside(offset, bytes)) return std::nullopt;
  // Its news and the record read again, then back in the key wait.
  const auto done = [&] {
    const std::optional<long long> now = ReadWriteCallsOf(pid);
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    in >> call;
#ifdef SYS_poll
    if (call == SYS_poll) call = SYS_ppoll;
#endif
    return now && *now >= *before + 2 && call == SYS_ppoll;
  };
  if (!s.WaitUntil(done, KeyTimeout, "the editor to read the record again and wait")) {
    return std::nullopt;
  }
  if (!s.WaitSettled(Quiet)) return std::nullopt;
  return s.BytesReceived();
}

std::optional<Activity> EditorRun::ActivityNow() const {
  const pid_t pid = EditorPid();
  Activity activity;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool found = false;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) {
      activity.Wakeups = std::strtoll(line.c_str() + 24, nullptr, 10);
      found = true;
    }
  }
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)),
                         std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (!found || close == std::string::npos) return std::nullopt;
  // Fields 14 and 15, utime and stime, counted from the state (field 3).
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  long long user = 0;
  long long system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  activity.CpuTicks = user + system;
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long onCpu = 0;
  if (schedstat >> onCpu) activity.CpuNanoseconds = onCpu;
  const auto calls = CallsOf(pid);
  if (!calls) return std::nullopt;
  activity.ReadCalls = calls->first;
  activity.WriteCalls = calls->second;
  return activity;
}

FloodWriter::FloodWriter(const std::filesystem::path& file, std::size_t offset, int perSecond,
                         std::int32_t first)
    : first_(first) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    failed_ = true;
    return;
  }
  thread_ = std::thread([this, fd, offset, perSecond] {
    Write(fd, offset, perSecond);
    ::close(fd);
  });
}

FloodWriter::~FloodWriter() { Stop(); }

void FloodWriter::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FloodWriter::Write(int fd, std::size_t offset, int perSecond) {
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  const long period = perSecond > 0 ? 1000000000L / perSecond : 0;
  while (!stop_) {
    const std::vector<std::uint8_t> bytes =
        GoldBytes(first_ + static_cast<std::int32_t>(writes_.load()));
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      failed_ = true;
      return;
    }
    ++writes_;
    if (period == 0) continue;
    // Paced by the clock: the rate holds on average, however long a write
    // takes.
    next.tv_nsec += period;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_sec += 1;
      next.tv_nsec -= 1000000000L;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

std::optional<long> EditorRun::PeakMemoryKb() const { return bench::PeakMemoryKb(EditorPid()); }

bool EditorRun::Leave() {
  testsupport::PtySession& s = *session_;
  if (!s.Send("0\r") || !s.WaitExit()) return false;
  const std::optional<testsupport::ExitStatus> status = s.Status();
  if (!status || !status->IsCode(0)) {
    ADD_FAILURE() << "the editor ended with " << (status ? Describe(*status) : "nothing") << "\n"
                  << s.Dump();
    return false;
  }
  return true;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::istringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::optional<long> PeakMemoryKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> GoldBytes(std::int32_t gold) {
  playerfile::PlayerRecord record;
  record.SetGold(gold);
  const auto& layout = playerfile::LayoutOf(playerfile::FieldId::Gold);
  return {record.Bytes.begin() + static_cast<std::ptrdiff_t>(layout.Offset),
          record.Bytes.begin() + static_cast<std::ptrdiff_t>(layout.Offset + layout.Size)};
}

}  // namespace bench
