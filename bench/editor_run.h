#pragma once

// The real editor in a pseudo-terminal of 80 x 25, typed at pass by pass,
// with what each pass cost: the bytes it sent to the terminal and the system
// calls it made. Shared by the benchmark and the byte budget test.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_session.h"

namespace bench {

// Writes a player file of `records` records: record i is the sample file's
// record i mod its count, with its Slot set to i. So a file of any size
// shows the sample's miners, and a pass from one player to the next draws
// the same change on every file.
void WriteTiledPlayerFile(const std::filesystem::path& sample, const std::filesystem::path& out,
                          int records);

// Writes a journal of a few changes at `out`, as the journal of a player
// file in use has: an edit then appends to one that has lines, as it does
// day after day.
void WriteJournalWithLines(const std::filesystem::path& out);

// Runs the sample tool to write its player file at `out`; false if it fails.
bool WriteSamplePlayerFile(const std::string& tool, const std::filesystem::path& out);

enum class PassKind { NoOp, Edit, Next, Previous, Find };

const char* Describe(PassKind kind);

// One command line, typed key by key as a user types it.
struct Pass {
  PassKind Kind = PassKind::NoOp;
  std::string Keys;
  // For an edit: the Gold value the next screen must show.
  std::optional<int> Gold;
  // For a search: the player it must lead to.
  std::optional<int> Player;
};

Pass NoOpPass();             // "9", Enter
Pass EditPass(int newGold);  // "1", Enter, the new Gold value, Enter
Pass NextPass();             // "]", Enter
Pass PreviousPass();         // "[", Enter
// "/", Enter, the text (ASCII: one key answered each), Enter; to `player`.
Pass FindPass(const std::string& text, int player);

// What one pass cost, from its first key to the next command prompt.
struct PassCost {
  std::size_t Bytes = 0;
  // Read and write calls of any kind (read, pread, write, pwrite), as the
  // kernel counts them in /proc/PID/io.
  long long ReadWriteCalls = 0;
  // Every system call, from the strace log; only when run under strace.
  std::optional<long long> AllCalls;
  std::map<std::string, int> CallsByName;
  // From the pass's last key to its prompt on the emulator's screen.
  double Milliseconds = 0;
};

// Another program's write to the player file while the editor waits at its
// command prompt, and what showing it cost.
struct LiveCost {
  std::size_t Bytes = 0;
  // From just before the write to the change on the emulator's screen.
  double Milliseconds = 0;
};

// How busy the editor has been so far: the times it went to sleep and woke
// (voluntary context switches) and its CPU time in clock ticks.
struct Activity {
  long long Wakeups = 0;
  long long CpuTicks = 0;
  // The same CPU time in nanoseconds, where the kernel keeps it (schedstat).
  std::optional<long long> CpuNanoseconds;
  // Read and write calls of any kind so far (/proc/PID/io syscr, syscw).
  long long ReadCalls = 0;
  long long WriteCalls = 0;
};

// Another program rewriting one field of the player file over and over, as
// a busy game does: from a thread of its own, `perSecond` writes a second
// (0: as fast as it can), each with the next value from `first` on, until
// it is stopped.
class FloodWriter {
 public:
  FloodWriter(const std::filesystem::path& file, std::size_t offset, int perSecond,
              std::int32_t first);
  ~FloodWriter();
  FloodWriter(const FloodWriter&) = delete;
  FloodWriter& operator=(const FloodWriter&) = delete;

  // Ends the writing; what Writes and Last say is final from then on.
  void Stop();
  long long Writes() const { return writes_; }
  // The value of the last write, the one the file holds.
  std::int32_t Last() const { return first_ + static_cast<std::int32_t>(writes_) - 1; }
  bool Failed() const { return failed_; }

 private:
  void Write(int fd, std::size_t offset, int perSecond);

  std::int32_t first_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> writes_{0};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

struct RunOptions {
  std::string Editor;               // the program's path
  std::filesystem::path Directory;  // holds PLAYER.DAT
  // Where the other program's writes go in: another machine's mount of
  // the same folder; empty: Directory.
  std::filesystem::path OutsideDirectory;
  int Records = 1;  // how many the file holds
  // When set, the editor runs under this strace, logging to StraceLog.
  std::string Strace;
  std::filesystem::path StraceLog;
};

class EditorRun {
 public:
  // Starts the editor; throws std::system_error when it cannot be started.
  explicit EditorRun(const RunOptions& options);
  ~EditorRun();
  EditorRun(const EditorRun&) = delete;
  EditorRun& operator=(const EditorRun&) = delete;

  // Until player 0 waits for a command, after the start screen's pause.
  bool WaitForFirstPlayer();

  // Types the pass and waits for the screen it leads to (the player moved
  // to, an edited Gold shown, the prompt waiting with the cursor behind it)
  // and the output quiet; nullopt (and a test failure) when the editor does
  // not get there.
  std::optional<PassCost> Type(const Pass& pass);
  // The same for keys that lead elsewhere than a player's prompt (the
  // roster): each key sent whole (an arrow's bytes at once) and answered
  // before the next, then until `shown` holds and the output is quiet. The
  // player followed stays as it was.
  std::optional<PassCost> TypeUntil(const std::vector<std::string>& keys,
                                    const std::function<bool()>& shown, const std::string& what);

  int Player() const { return player_; }

  // The editor's peak resident memory so far (VmHWM), in kilobytes.
  std::optional<long> PeakMemoryKb() const;

  // "0", Enter, and the editor's end with status 0.
  bool Leave();

  // Writes `bytes` at `offset` of the player file through a handle of its
  // own, as the game does, and waits until row `row` starts with `text`,
  // the cursor back behind the prompt, and the output is quiet.
  std::optional<LiveCost> ChangeFromOutside(std::size_t offset,
                                            const std::vector<std::uint8_t>& bytes, int row,
                                            const std::string& text);
  // The same write where it changes nothing shown: the bytes sent once the
  // editor has read the record again and waits for a key once more.
  std::optional<std::size_t> RewriteFromOutside(std::size_t offset,
                                                const std::vector<std::uint8_t>& bytes);

  std::optional<Activity> ActivityNow() const;

  testsupport::PtySession& Session() { return *session_; }
  // The player file the editor edits.
  std::filesystem::path File() const { return options_.Directory / "PLAYER.DAT"; }

 private:
  bool WaitForPrompt(int player, std::optional<int> gold, testsupport::Milliseconds timeout);
  // What typing `keys` cost, until `arrived` has waited for its screen.
  std::optional<PassCost> Measure(const std::vector<std::string>& keys, const std::string& what,
                                  const std::function<bool()>& arrived);
  pid_t EditorPid() const;
  std::optional<long long> CallsLogged(std::map<std::string, int>* names);
  bool WaitForStraceIdle();

  bool WriteFromOutside(std::size_t offset, const std::vector<std::uint8_t>& bytes);

  RunOptions options_;
  std::unique_ptr<testsupport::PtySession> session_;
  int outside_ = -1;  // the other program's handle on the file
  int player_ = 0;
  std::size_t logRead_ = 0;
  // When WaitForPrompt last saw the prompt.
  std::chrono::steady_clock::time_point promptSeen_;
};

// Where a program is found on PATH; empty when it is not.
std::string FindOnPath(const std::string& name);

// VmHWM of a running process, in kilobytes.
std::optional<long> PeakMemoryKb(pid_t pid);

// The bytes of the gold field of a record holding `gold`, as another
// program writes them.
std::vector<std::uint8_t> GoldBytes(std::int32_t gold);

}  // namespace bench
