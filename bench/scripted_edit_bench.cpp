#include "bench/scripted_edit_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "bench/editor_run.h"
#include "playerfile/player_record.h"

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Arguments = std::vector<std::string>;

constexpr int LargestFile = 32767;
constexpr int SmallFile = 1000;
// Reads and writes at least this large are the ones allowed to grow with
// the file.
constexpr long long LargeTransfer = 64 * 1024;

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

RunResult RunOnce(const Arguments& command, const std::string& output, const std::string& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY, 0);
  }
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  RunResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int raw = 0;
    if (::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) result.Status = WEXITSTATUS(raw);
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

namespace {

// A command measured: runs alternate between its two forms, so that every
// run of an edit has every record to change.
struct Timed {
  std::string Name;
  Arguments First;
  Arguments Second;
  std::vector<double> Ms;  // a run's time, one figure a round
  int Failures = 0;
  std::string Output = "/dev/null";  // where standard output goes
};

void TimeRound(Timed& timed, int runs) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    if (RunOnce(i % 2 == 0 ? timed.First : timed.Second, timed.Output).Status != 0) {
      ++timed.Failures;
    }
  }
  timed.Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                     runs);
}

}  // namespace

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// Every command, round after round, so that each meets the machine as the
// others do.
void TimeRounds(std::vector<Timed>& timed, const ScriptedEditSettings& settings) {
  for (Timed& command : timed) {
    if (command.Second.empty()) command.Second = command.First;
  }
  for (int round = 0; round < settings.Rounds; ++round) {
    for (Timed& command : timed) TimeRound(command, settings.RunsARound);
  }
}

// Each command's median and fastest round; false when a run failed.
bool PrintTimed(const std::vector<Timed>& timed) {
  bool good = true;
  for (const Timed& command : timed) {
    std::printf("  %-24s median %7.2f ms, fastest %7.2f ms\n", command.Name.c_str(),
                Median(command.Ms), *std::min_element(command.Ms.begin(), command.Ms.end()));
    if (command.Failures > 0) {
      std::printf("  note: %s failed %d times\n", command.Name.c_str(), command.Failures);
      good = false;
    }
  }
  return good;
}

// A file of the sample's miners, every one of whom has played today (turns
// used 1 to 9), so that resetting the turns changes every record.
template <typename Change>
void ChangeRecords(const std::filesystem::path& file, int records, Change change) {
  std::string bytes = ReadWholeFile(file);
  for (int i = 0; i < records; ++i) {
    playerfile::PlayerRecord record;
    const std::size_t at = static_cast<std::size_t>(i) * playerfile::PlayerRecord::Size;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), record.Bytes.size(),
                record.Bytes.begin());
    change(i, record);
    std::copy(record.Bytes.begin(), record.Bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  WriteWholeFile(file, bytes);
}

void WritePlayedFile(const std::filesystem::path& sample, const std::filesystem::path& file,
                     int records) {
  WriteTiledPlayerFile(sample, file, records);
  ChangeRecords(file, records, [](int i, playerfile::PlayerRecord& record) {
    record.SetTurnsUsed(static_cast<std::int16_t>(1 + i % 9));
  });
}

// The same, each miner under names of its own: a sound file, as --check
// finds nothing wrong in it.
void WriteSoundFile(const std::filesystem::path& sample, const std::filesystem::path& file,
                    int records) {
  WritePlayedFile(sample, file, records);
  ChangeRecords(file, records, [](int i, playerfile::PlayerRecord& record) {
    record.SetFirstName(std::string(record.FirstName()) + std::to_string(i));
  });
}

// The listing with every gold one higher: applied, it changes every record.
std::string EveryGoldChanged(const std::string& listing) {
  std::istringstream in(listing);
  std::string out;
  std::string line;
  std::getline(in, line);
  out += line + "\n";
  while (std::getline(in, line)) {
    std::size_t gold = 0;
    for (int tab = 0; tab < 3; ++tab) gold = line.find('\t', gold) + 1;
    const std::size_t end = line.find('\t', gold);
    const long long value = std::stoll(line.substr(gold, end - gold));
    out += line.substr(0, gold) + std::to_string(value + 1) + line.substr(end) + "\n";
  }
  return out;
}

// The system calls of one run, from strace's log: by name, and the sizes of
// its reads and writes.
struct Calls {
  long long All = 0;
  std::map<std::string, int> ByName;
  int SmallTransfers = 0;  // reads and writes under 64 KiB
  int LargeTransfers = 0;
};

std::optional<Calls> Traced(const std::string& strace, const Arguments& command,
                            const std::filesystem::path& log) {
  Arguments traced = {strace, "-f", "-qq", "-o", log.string()};
  traced.insert(traced.end(), command.begin(), command.end());
  if (RunOnce(traced).Status != 0) return std::nullopt;
  std::istringstream in(ReadWholeFile(log));
  Calls calls;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ', line.find_first_not_of("0123456789"));
    const std::size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos) continue;
    const std::string name = line.substr(start, paren - start);
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;
    }
    ++calls.All;
    ++calls.ByName[name];
    const bool transfer =
        name == "read" || name == "pread64" || name == "write" || name == "pwrite64";
    const std::size_t equals = line.rfind(" = ");
    if (transfer && equals != std::string::npos) {
      const long long bytes = std::atoll(line.c_str() + equals + 3);
      (bytes >= LargeTransfer ? calls.LargeTransfers : calls.SmallTransfers) += 1;
    }
  }
  return calls;
}

// A run's peak memory, in kilobytes, through the peak_memory tool.
std::optional<long> PeakKb(const ScriptedEditSettings& settings, const Arguments& command) {
  const std::filesystem::path out = settings.Folder / "peak.txt";
  Arguments measured = {settings.PeakMemoryTool, out.string()};
  measured.insert(measured.end(), command.begin(), command.end());
  if (RunOnce(measured).Status != 0) return std::nullopt;
  return std::atol(ReadWholeFile(out).c_str());
}

std::string Describe(const Calls& calls) {
  std::string text;
  for (const auto& [name, count] : calls.ByName) {
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  }
  return text;
}

}  // namespace

bool BenchScriptedEdits(const ScriptedEditSettings& settings) {
  const std::filesystem::path file = settings.Folder / "PLAYER.DAT";
  const std::filesystem::path copy = settings.Folder / "COPY";
  const std::filesystem::path changed = settings.Folder / "every-gold.tsv";
  const std::filesystem::path kept = settings.Folder / "backup.tsv";
  WritePlayedFile(settings.Sample, file, LargestFile);
  if (RunOnce({settings.Editor, "-l", file.string()}, kept.string()).Status != 0) {
    std::printf("\nnote: the listing for the scripted edits failed\n");
    return false;
  }
  WriteWholeFile(changed, EveryGoldChanged(ReadWholeFile(kept)));
  const auto size = static_cast<double>(std::filesystem::file_size(file));

  Arguments copying = {FindOnPath("dd"), "if=" + file.string(), "of=" + copy.string(),
                       "conv=fdatasync", "status=none"};
  if (!settings.DdBlock.empty()) copying.push_back("bs=" + settings.DdBlock);
  std::vector<Timed> timed = {
      {settings.DdBlock.empty() ? "dd conv=fdatasync"
                                : "dd bs=" + settings.DdBlock + " conv=fdatasync",
       copying,
       {},
       {},
       0},
      {"playeredit -l", {settings.Editor, "-l", file.string()}, {}, {}, 0},
      {"--all --set turns_left",
       {settings.Editor, "--all", "--set", "turns_left=10", file.string()},
       {settings.Editor, "--all", "--set", "turns_left=9", file.string()},
       {},
       0},
      {"--apply every gold",
       {settings.Editor, "--apply", changed.string(), file.string()},
       {settings.Editor, "--apply", kept.string(), file.string()},
       {},
       0},
      // What the journal costs the --set: the same without it.
      {"--set, no journal",
       {settings.Editor, "--no-journal", "--all", "--set", "turns_left=10", file.string()},
       {settings.Editor, "--no-journal", "--all", "--set", "turns_left=9", file.string()},
       {},
       0},
      // dd without bs= moves 512 bytes a call, which no careful writer
      // does: the copy in megabyte blocks is the fair measure.
      {"dd bs=1M conv=fdatasync",
       {FindOnPath("dd"), "if=" + file.string(), "of=" + copy.string(), "bs=1M", "conv=fdatasync",
        "status=none"},
       {},
       {},
       0},
  };
  TimeRounds(timed, settings);

  std::printf("\nScripted edits of the %d-record file (%.0f bytes), every record changed by each\n",
              LargestFile, size);
  std::printf("run, beside dd copying the same file with one sync (the same reading, writing\n");
  std::printf("and syncing); %d rounds of %d runs each, the median round, by the run:\n",
              settings.Rounds, settings.RunsARound);
  bool failed = !PrintTimed(timed);
  const double dd = Median(timed[0].Ms);
  const double list = Median(timed[1].Ms);
  const double ddWhole = Median(timed[5].Ms);
  std::printf("  --set / dd: %.2f with its journal, %.2f without\n", Median(timed[2].Ms) / dd,
              Median(timed[4].Ms) / dd);
  std::printf(
      "  --set / dd bs=1M: %.2f with its journal (target: within 2), %.2f without (target: "
      "within 1.2)\n",
      Median(timed[2].Ms) / ddWhole, Median(timed[4].Ms) / ddWhole);
  std::printf("  --apply / (-l + dd): %.2f (target: within 2)\n",
              Median(timed[3].Ms) / (list + dd));

  // Each changing one field of every record, with the journal and without:
  // the --set its turns, the --apply its gold (the file's turns first put
  // back as the table has them, which the --set runs changed).
  const auto plain = [](Arguments command) {
    command.insert(command.begin() + 1, "--no-journal");
    return command;
  };
  const std::optional<long> set = PeakKb(settings, timed[2].First);
  const std::optional<long> setPlain = PeakKb(settings, timed[4].Second);
  RunOnce(plain(timed[3].Second));
  const std::optional<long> apply = PeakKb(settings, timed[3].First);
  const std::optional<long> applyPlain = PeakKb(settings, plain(timed[3].Second));
  // Then an --apply that changes two fields of every record (its gold, and
  // its turns as the --set left them), as the timed runs after a --set do:
  // twice the journal's lines.
  RunOnce(plain(timed[2].First));
  const std::optional<long> applyTwo = PeakKb(settings, timed[3].First);
  RunOnce(plain(timed[3].Second));
  const double mb = 1024.0 * 1024.0;
  const auto in = [](const std::optional<long>& kb) {
    return static_cast<double>(kb.value_or(0)) / 1024.0;
  };
  std::printf(
      "Peak memory (ru_maxrss; target: within 2 x the file + 2 MB = %.2f MB), a field of\n"
      "every record changed: --set %.2f MB, --apply %.2f MB with the journal; %.2f and %.2f "
      "MB\nwithout; --apply of two fields of every record, with the journal: %.2f MB\n",
      (2 * size + 2 * mb) / mb, in(set), in(apply), in(setPlain), in(applyPlain), in(applyTwo));
  failed = failed || !set || !apply || !setPlain || !applyPlain || !applyTwo;

  if (settings.Strace.empty()) {
    std::printf("System calls: - (strace is not installed)\n");
    return !failed;
  }
  std::printf("System calls (strace -f), on files of %d and %d records:\n", SmallFile, LargestFile);
  for (const bool applied : {false, true}) {
    std::optional<Calls> byRecords[2];
    for (int i = 0; i < 2; ++i) {
      const int records = i == 0 ? SmallFile : LargestFile;
      const std::filesystem::path traced = settings.Folder / "TRACED.DAT";
      WritePlayedFile(settings.Sample, traced, records);
      Arguments command = {settings.Editor, "--all", "--set", "turns_left=10", traced.string()};
      if (applied) {
        const std::filesystem::path listing = settings.Folder / "traced.tsv";
        RunOnce({settings.Editor, "-l", traced.string()}, listing.string());
        WriteWholeFile(listing, EveryGoldChanged(ReadWholeFile(listing)));
        command = {settings.Editor, "--apply", listing.string(), traced.string()};
      }
      byRecords[i] = Traced(settings.Strace, command, settings.Folder / "strace.log");
    }
    const char* name = applied ? "--apply every gold" : "--all --set turns_left";
    if (!byRecords[0] || !byRecords[1]) {
      std::printf("  note: %s failed under strace\n", name);
      failed = true;
      continue;
    }
    std::printf(
        "  %-24s %lld / %lld calls; reads and writes under 64 KiB: %d / %d, of 64 KiB "
        "or more: %d / %d\n",
        name, byRecords[0]->All, byRecords[1]->All, byRecords[0]->SmallTransfers,
        byRecords[1]->SmallTransfers, byRecords[0]->LargeTransfers, byRecords[1]->LargeTransfers);
    std::printf("    %d records: %s\n", LargestFile, Describe(*byRecords[1]).c_str());
    std::string differ;
    for (const auto& [call, count] : byRecords[1]->ByName) {
      const auto small = byRecords[0]->ByName.find(call);
      const int before = small == byRecords[0]->ByName.end() ? 0 : small->second;
      if (before == count) continue;
      differ += (differ.empty() ? "" : ", ") + call + " " + std::to_string(before) + " / " +
                std::to_string(count);
    }
    for (const auto& [call, count] : byRecords[0]->ByName) {
      if (byRecords[1]->ByName.count(call) == 0) {
        differ += (differ.empty() ? "" : ", ") + call + " " + std::to_string(count) + " / 0";
      }
    }
    std::printf("    unlike with %d records: %s\n", SmallFile,
                differ.empty() ? "none" : differ.c_str());
  }
  return !failed;
}

bool BenchReadingTools(const ScriptedEditSettings& settings) {
  const std::filesystem::path file = settings.Folder / "SOUND.DAT";
  WriteSoundFile(settings.Sample, file, LargestFile);
  // A listing kept, as an operator keeps one: into a file, beside cat
  // copying the file into one (the same reading and writing, no lines made).
  const std::string kept = (settings.Folder / "kept.tsv").string();
  std::vector<Timed> timed = {
      {"playeredit -l", {settings.Editor, "-l", file.string()}, {}, {}, 0},
      {"playeredit --check", {settings.Editor, "--check", file.string()}, {}, {}, 0},
      {"playeredit -l --json", {settings.Editor, "-l", "--json", file.string()}, {}, {}, 0},
      {"cat > file", {FindOnPath("cat"), file.string()}, {}, {}, 0, kept},
      {"playeredit -l > file", {settings.Editor, "-l", file.string()}, {}, {}, 0, kept},
  };
  TimeRounds(timed, settings);
  std::filesystem::remove(kept);
  std::printf("\nThe check and the listings of a sound %d-record file (each miner under\n",
              LargestFile);
  std::printf("names of its own), to /dev/null but where said; %d rounds of %d runs each, the\n",
              settings.Rounds, settings.RunsARound);
  std::printf("median round, by the run:\n");
  const bool failed = !PrintTimed(timed);
  const double list = Median(timed[0].Ms);
  std::printf(
      "  --check / -l: %.2f (target: within 2); -l --json / -l: %.2f (target: within "
      "1.5)\n",
      Median(timed[1].Ms) / list, Median(timed[2].Ms) / list);
  std::printf("  -l / cat, both into a file: %.2f (target: within 2.5)\n",
              Median(timed[4].Ms) / Median(timed[3].Ms));
  const std::optional<long> check = PeakKb(settings, timed[1].First);
  std::printf("Peak memory of --check (ru_maxrss): %.2f MB (target: within 4 MB)\n",
              static_cast<double>(check.value_or(0)) / 1024.0);
  return !failed && check.has_value();
}

}  // namespace bench

namespace bench {

// What a run says on standard error (an undo names the change it put back)
// would run into the figures printed meanwhile.
int RunToEnd(const std::vector<std::string>& command) {
  return RunOnce(command, "/dev/null", "/dev/null").Status;
}

double MedianOf(std::vector<double> values) { return Median(std::move(values)); }

void WritePlayedPlayerFile(const std::filesystem::path& sample, const std::filesystem::path& file,
                           int records) {
  WritePlayedFile(sample, file, records);
}

}  // namespace bench
