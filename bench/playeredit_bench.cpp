// playeredit_bench [--passes N] [--launches N] [--write-backs N]
//                  [--sync-dir DIR] [--live-changes N] [--flood-seconds N]
//                  [--flood-rate N] [--idle-seconds N] [--each]
//
// Runs the real editor in an 80 x 25 pseudo-terminal on generated player
// files of 1 and 32,767 records, types scripted passes (no-op, edit, next,
// previous and a mix), and prints per kind of pass the bytes sent to the
// terminal and the system calls made; then "/" passes on the 32,767
// records, to a miner a few players on and to one across the whole file,
// with their times; then, another program changing the record on screen,
// the bytes and the time the live view takes to show it; a flood of such
// writes, on the record shown and on another, with the editor's CPU and its
// key echo under it; and what an idle editor costs; then what the durable
// write-back of a pass costs (its sync above all) on the file system of the
// scratch folder; then start-up to the first full frame of the start screen
// beside a bare C program drawing the same frame, peak memory, and the time
// of a listing (playeredit -l) of the 32,767 records beside cat of the same
// file; and the scripted edits (--all --set, --apply of a whole listing) of
// those records beside dd copying the file with a sync, their peak memory
// and their system calls, and the undo of the --all --set beside it; and
// the history of one player from a journal of a million lines beside grep
// finding its lines. It prints figures and judges nothing.
//
//   --passes N       passes of each kind (5)
//   --launches N     launches of each program for the start-up, the listing and the
//                    scripted edits (30)
//   --write-backs N  write-backs timed for the sync cost (200)
//   --sync-dir DIR   time them, and the scripted edits, on a file in DIR instead
//                    (another disk)
//   --live-changes N changes from outside shown live (100)
//   --flood-seconds N how long each flood lasts (5)
//   --flood-rate N   writes a second of the flood (10000)
//   --idle-seconds N how long the editors are left idle (10)
//   --each           also every pass on its own

#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/editor_run.h"
#include "bench/history_bench.h"
#include "bench/scripted_edit_bench.h"
#include "bench/undo_bench.h"
#include "console/failure.h"
#include "playerfile/file_ops.h"
#include "playerfile/forwarding_file_ops.h"
#include "playerfile/player_file.h"
#include "playerfile/player_record.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LargestFile = 32767;

struct Settings {
  int LiveChanges = 100;
  int FloodSeconds = 5;
  int FloodRate = 10000;
  int IdleSeconds = 10;
  int Passes = 5;
  int Launches = 30;
  int WriteBacks = 200;
  std::string SyncDirectory;
  bool Each = false;
};

Settings ParseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--passes" && hasValue) {
      settings.Passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--launches" && hasValue) {
      settings.Launches = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--write-backs" && hasValue) {
      settings.WriteBacks = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--sync-dir" && hasValue) {
      settings.SyncDirectory = argv[++i];
    } else if (arg == "--live-changes" && hasValue) {
      settings.LiveChanges = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--flood-seconds" && hasValue) {
      settings.FloodSeconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--flood-rate" && hasValue) {
      settings.FloodRate = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle-seconds" && hasValue) {
      settings.IdleSeconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--each") {
      settings.Each = true;
    } else {
      std::fprintf(
          stderr,
          "usage: playeredit_bench [--passes N] [--launches N] [--write-backs N]\n"
          "                        [--sync-dir DIR] [--live-changes N] [--flood-seconds N]\n"
          "                        [--flood-rate N] [--idle-seconds N] [--each]\n");
      std::exit(2);
    }
  }
  return settings;
}

// One line of the script: the kind it is counted under ("mix" for the
// mixed part) and the pass typed.
struct Step {
  std::string Label;
  bench::Pass Pass;
};

std::vector<Step> Script(int passes) {
  std::vector<Step> steps;
  for (int i = 0; i < passes; ++i) steps.push_back({"no-op", bench::NoOpPass()});
  // Every edit changes the value, from four digits to three and back.
  for (int i = 0; i < passes; ++i) {
    steps.push_back({"edit", bench::EditPass(i % 2 == 0 ? 500 : 1200)});
  }
  for (int i = 0; i < passes; ++i) steps.push_back({"next", bench::NextPass()});
  for (int i = 0; i < passes; ++i) steps.push_back({"previous", bench::PreviousPass()});
  // From player 0: back over the start to the last player and forth again,
  // with edits and no-ops between the moves.
  const bench::Pass mix[] = {
      bench::PreviousPass(), bench::NextPass(), bench::EditPass(700),  bench::NextPass(),
      bench::NoOpPass(),     bench::NextPass(), bench::EditPass(42),   bench::PreviousPass(),
      bench::PreviousPass(), bench::NoOpPass(), bench::EditPass(1200), bench::PreviousPass(),
  };
  for (const bench::Pass& pass : mix) steps.push_back({"mix", pass});
  return steps;
}

// The editor run through the script on one file.
struct Run {
  std::string Name;
  std::string Program;
  int Records = 0;
  bool Traced = false;
  std::unique_ptr<bench::EditorRun> Editor;
  std::vector<bench::PassCost> Costs;
  std::optional<long> PeakKb;
  bool Failed = false;
};

Run MakeRun(const std::string& name, const std::string& program, int records, bool traced) {
  Run run;
  run.Name = name;
  run.Program = program;
  run.Records = records;
  run.Traced = traced;
  return run;
}

void Fail(Run& run, const std::string& what) {
  std::fprintf(stderr, "%s, %d records: %s\n%s\n", run.Name.c_str(), run.Records, what.c_str(),
               run.Editor->Session().Dump().c_str());
  run.Failed = true;
}

void RunScript(Run& run, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const std::optional<bench::PassCost> cost = run.Editor->Type(step.Pass);
    if (!cost) {
      Fail(run, std::string("no prompt after a pass of kind ") + bench::Describe(step.Pass.Kind));
      return;
    }
    run.Costs.push_back(*cost);
  }
}

void Leave(Run& run) {
  if (run.Failed) return;
  run.PeakKb = run.Editor->PeakMemoryKb();
  if (!run.Editor->Leave()) Fail(run, "no clean end after \"0\"");
}

// Another program changes the gold of the player on screen `changes` times
// (1201, 1202, ...: mostly one digit, now and then two or three), then
// writes it once more unchanged.
struct LiveFigures {
  std::vector<double> Ms;
  std::vector<double> Bytes;
  std::optional<std::size_t> UnchangedBytes;
};

LiveFigures MeasureLive(Run& run, int changes) {
  LiveFigures figures;
  // The record of the player the script left on screen.
  const std::size_t at =
      static_cast<std::size_t>(run.Editor->Player()) * playerfile::PlayerRecord::Size +
      playerfile::LayoutOf(playerfile::FieldId::Gold).Offset;
  for (int i = 1; i <= changes && !run.Failed; ++i) {
    const std::int32_t gold = 1200 + i;
    const std::optional<bench::LiveCost> cost = run.Editor->ChangeFromOutside(
        at, bench::GoldBytes(gold), 6, "  1.)  Gold: " + std::to_string(gold) + " ");
    if (!cost) {
      Fail(run, "a change from outside not shown");
      break;
    }
    figures.Ms.push_back(cost->Milliseconds);
    figures.Bytes.push_back(static_cast<double>(cost->Bytes));
  }
  if (!run.Failed) {
    figures.UnchangedBytes = run.Editor->RewriteFromOutside(at, bench::GoldBytes(1200 + changes));
  }
  return figures;
}

// The editor on the largest file in folder/plain and, when strace is there,
// the same under strace on folder/traced: each step is typed in both, the
// figures taken from the plain run and the calls from the traced one.
class TwinRuns {
 public:
  TwinRuns(const std::filesystem::path& folder, const std::string& strace)
      : plain_(Options(folder, "plain", {})) {
    if (!strace.empty()) traced_.emplace(Options(folder, "traced", strace));
  }

  bool Start() {
    return plain_.WaitForFirstPlayer() && (!traced_ || traced_->WaitForFirstPlayer());
  }
  std::optional<bench::PassCost> Both(
      const std::function<std::optional<bench::PassCost>(bench::EditorRun&)>& type) {
    std::optional<bench::PassCost> cost = type(plain_);
    if (!cost || !traced_) return cost;
    const std::optional<bench::PassCost> calls = type(*traced_);
    if (!calls) return std::nullopt;
    cost->AllCalls = calls->AllCalls;
    cost->CallsByName = calls->CallsByName;
    return cost;
  }
  bench::EditorRun& Plain() { return plain_; }
  bool Leave() { return plain_.Leave() && (!traced_ || traced_->Leave()); }

 private:
  static bench::RunOptions Options(const std::filesystem::path& folder, const char* run,
                                   const std::string& strace) {
    bench::RunOptions options;
    options.Editor = PLAYEREDIT_PATH;
    options.Directory = folder / run;
    options.Records = LargestFile;
    if (!strace.empty()) {
      options.Strace = strace;
      options.StraceLog = folder / run / "strace.log";
    }
    return options;
  }

  bench::EditorRun plain_;
  std::optional<bench::EditorRun> traced_;
};

// "/" on the largest file, whose last player alone is named Needle: to the
// next Mary (a few players on, or round from the last player) and to the
// Needle (across the whole file), `passes` times each, in a run traced and
// one not. The time is from the last key to the prompt of the player found.
struct FindFigures {
  std::vector<bench::PassCost> Near;
  std::vector<bench::PassCost> Far;
  std::optional<long> PeakKb;  // of the run not traced, after the searches
};

// The largest file tiled from the sample, its last player renamed Needle.
bool WriteNeedleFile(const std::filesystem::path& sample, const std::filesystem::path& file) {
  bench::WriteTiledPlayerFile(sample, file, LargestFile);
  playerfile::PlayerRecord needle;
  std::FILE* out = std::fopen(file.c_str(), "r+b");
  if (out == nullptr) return false;
  const long at = static_cast<long>(LargestFile - 1) * 95;
  const bool read =
      std::fseek(out, at, SEEK_SET) == 0 && std::fread(needle.Bytes.data(), 1, 95, out) == 95;
  needle.SetLastName("Needle");
  const bool written = read && std::fseek(out, at, SEEK_SET) == 0 &&
                       std::fwrite(needle.Bytes.data(), 1, 95, out) == 95;
  return std::fclose(out) == 0 && written;
}

std::optional<FindFigures> MeasureFind(const std::filesystem::path& sample,
                                       const std::filesystem::path& folder,
                                       const std::string& strace, int passes) {
  // Each run on a file of its own: the other's write-backs would wake its
  // live view.
  for (const char* run : {"plain", "traced"}) {
    std::filesystem::create_directories(folder / run);
    if (!WriteNeedleFile(sample, folder / run / "PLAYER.DAT")) return std::nullopt;
  }
  FindFigures figures;
  TwinRuns runs(folder, strace);
  if (!runs.Start()) return std::nullopt;
  for (int i = 0; i < passes; ++i) {
    for (const bool near : {true, false}) {
      const bench::Pass pass =
          near ? bench::FindPass("y", 3) : bench::FindPass("Needle", LargestFile - 1);
      const std::optional<bench::PassCost> cost =
          runs.Both([&](bench::EditorRun& run) { return run.Type(pass); });
      if (!cost) return std::nullopt;
      (near ? figures.Near : figures.Far).push_back(*cost);
    }
  }
  figures.PeakKb = runs.Plain().PeakMemoryKb();
  if (!runs.Leave()) return std::nullopt;
  return figures;
}

// The roster on the largest file: opened from player 0 ("*", Enter), one
// row down, one page down, one filter character ("y", the sample's Mary and
// her like), and Esc back, `passes` times in a run traced and one not; a
// player screen's pass ("9", Enter) in the same runs beside them.
struct RosterFigures {
  std::vector<bench::PassCost> Open;
  std::vector<bench::PassCost> Row;
  std::vector<bench::PassCost> Page;
  std::vector<bench::PassCost> Filter;
  std::vector<bench::PassCost> PlayerPass;
  std::optional<long> PeakKb;  // of the run not traced, the roster open
};

std::optional<RosterFigures> MeasureRoster(const std::filesystem::path& sample,
                                           const std::filesystem::path& folder,
                                           const std::string& strace, int passes) {
  for (const char* run : {"plain", "traced"}) {
    std::filesystem::create_directories(folder / run);
    bench::WriteTiledPlayerFile(sample, folder / run / "PLAYER.DAT", LargestFile);
  }
  TwinRuns runs(folder, strace);
  if (!runs.Start()) return std::nullopt;
  RosterFigures figures;
  const auto step = [&](std::vector<bench::PassCost>& into, const std::vector<std::string>& keys,
                        const std::function<bool(testsupport::PtySession&)>& shown,
                        const std::string& what) {
    const std::optional<bench::PassCost> cost = runs.Both([&](bench::EditorRun& run) {
      return run.TypeUntil(
          keys, [&] { return shown(run.Session()); }, what);
    });
    if (cost) into.push_back(*cost);
    return cost.has_value();
  };
  const auto highlightOn = [](int row, int topPlace) {
    return [=](testsupport::PtySession& s) {
      return s.RowText(row).starts_with(">") &&
             s.RowText(3).substr(2, 5) ==
                 std::string(5 - std::to_string(topPlace).size(), ' ') + std::to_string(topPlace);
    };
  };
  const auto opened = [](testsupport::PtySession& s) {
    return s.RowText(1).starts_with("Filter: ") &&
           s.RowText(1).find("32,767 miners") != std::string::npos && s.RowText(3).starts_with(">");
  };
  const auto filtered = [](testsupport::PtySession& s) {
    return s.RowText(1).starts_with("Filter: y ") &&
           s.RowText(1).find(" of 32,767 miners") != std::string::npos;
  };
  for (int i = 0; i < passes; ++i) {
    const bool ok = step(figures.Open, {"*", "\r"}, opened, "the roster") &&
                    step(figures.Row, {"\x1b[B"}, highlightOn(4, 0), "one row down") &&
                    step(figures.Page, {"\x1b[6~"}, highlightOn(4, 22), "one page down") &&
                    step(figures.Filter, {"y"}, filtered, "the filter");
    if (!ok) return std::nullopt;
    if (i == passes - 1) figures.PeakKb = runs.Plain().PeakMemoryKb();
    // Esc: the player screen of player 0 again, its prompt waiting.
    const auto back = [](testsupport::PtySession& s) {
      return s.RowText(3).starts_with("               Player 0 ") && s.CursorRow() == 17;
    };
    std::vector<bench::PassCost> ignored;
    if (!step(ignored, {"\x1b"}, back, "back")) return std::nullopt;
    const std::optional<bench::PassCost> pass =
        runs.Both([](bench::EditorRun& run) { return run.Type(bench::NoOpPass()); });
    if (!pass) return std::nullopt;
    figures.PlayerPass.push_back(*pass);
  }
  if (!runs.Leave()) return std::nullopt;
  return figures;
}

// One writer rewriting a gold field `rate` times a second for `seconds`,
// while keys are typed at the prompt and erased again, and what the editor
// spent on it.
struct FloodFigures {
  double Seconds = 0;
  long long Writes = 0;
  double CoreShare = 0;  // of one core's time
  long long ReadCalls = 0;
  long long WriteCalls = 0;
  std::size_t Bytes = 0;
  std::vector<double> EchoMs;  // from a key's sending to its echo on screen
  bool LastShown = false;
};

FloodFigures MeasureFlood(Run& run, int player, int seconds, int rate) {
  constexpr auto Echoes = 40;
  FloodFigures figures;
  bench::EditorRun& editor = *run.Editor;
  testsupport::PtySession& s = editor.Session();
  const std::size_t at = static_cast<std::size_t>(player) * playerfile::PlayerRecord::Size +
                         playerfile::LayoutOf(playerfile::FieldId::Gold).Offset;
  const std::string prompt = "Enter # you want to edit: ";
  const auto echoed = [&](const std::string& typed) {
    const auto sent = Clock::now();
    if (!s.Send(typed == "5" ? "5" : "\x08")) return false;
    const bool shown = s.WaitUntil(
        [&] {
          const std::string row = s.RowText(17);
          return row.starts_with(prompt + (typed == "5" ? "5" : " ")) &&
                 s.CursorColumn() == static_cast<int>(prompt.size() + typed.size()) + 1;
        },
        10s, "the echo under the flood");
    figures.EchoMs.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    return shown;
  };
  s.ResetReceived();
  const std::optional<bench::Activity> before = editor.ActivityNow();
  const auto start = Clock::now();
  bench::FloodWriter flood(editor.File(), at, rate, 500000);
  const auto end = start + std::chrono::seconds(seconds);
  s.Pump(200ms);
  for (int i = 0; i < Echoes && Clock::now() < end; ++i) {
    if (!echoed("5") || !echoed("")) {
      Fail(run, "a key not echoed under the flood");
      return figures;
    }
    s.Pump(std::chrono::milliseconds(1000 * seconds / (2 * Echoes)));
  }
  while (Clock::now() < end) s.Pump(50ms);
  flood.Stop();
  const std::optional<bench::Activity> after = editor.ActivityNow();
  figures.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.Writes = flood.Writes();
  figures.Bytes = s.BytesReceived();
  if (before && after) {
    const double cpu =
        before->CpuNanoseconds && after->CpuNanoseconds
            ? static_cast<double>(*after->CpuNanoseconds - *before->CpuNanoseconds) / 1e9
            : static_cast<double>(after->CpuTicks - before->CpuTicks) /
                  static_cast<double>(::sysconf(_SC_CLK_TCK));
    figures.CoreShare = cpu / figures.Seconds;
    figures.ReadCalls = after->ReadCalls - before->ReadCalls;
    figures.WriteCalls = after->WriteCalls - before->WriteCalls;
  }
  figures.LastShown = player != editor.Player() ||
                      s.WaitForText("  1.)  Gold: " + std::to_string(flood.Last()) + " ", 6, 10s);
  // The frame held back at the flood's end, before whatever comes next.
  s.Pump(100ms);
  return figures;
}

// "n" when every pass of the kind cost the same, else "low-high (mean m)".
std::string Spread(const Run* run, const std::vector<Step>& steps, const std::string& label,
                   const std::function<long long(const bench::PassCost&)>& figure) {
  if (run == nullptr) return "-";
  long long low = 0;
  long long high = 0;
  long long total = 0;
  int count = 0;
  for (std::size_t i = 0; i < steps.size() && i < run->Costs.size(); ++i) {
    if (steps[i].Label != label) continue;
    const long long v = figure(run->Costs[i]);
    low = count == 0 ? v : std::min(low, v);
    high = count == 0 ? v : std::max(high, v);
    total += v;
    ++count;
  }
  if (count == 0) return "-";
  char text[64];
  if (low == high) {
    std::snprintf(text, sizeof text, "%lld", low);
  } else {
    std::snprintf(text, sizeof text, "%lld-%lld (mean %.1f)", low, high,
                  static_cast<double>(total) / count);
  }
  return text;
}

std::string CallNames(const bench::PassCost& cost) {
  std::string out;
  for (const auto& [name, count] : cost.CallsByName) {
    if (!out.empty()) out += ", ";
    out += name + " " + std::to_string(count);
  }
  return out;
}

std::string Megabytes(std::optional<long> kb) {
  if (!kb) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(*kb) / 1024.0);
  return text;
}

// What the start screen looks like when it is all there, cursor included.
struct Frame {
  std::string Text;
  int Column = 0;
  int Row = 0;
};

std::optional<Frame> BareFrame(const std::filesystem::path& directory) {
  testsupport::LaunchOptions options;
  options.Program = BARE_FRAME_PATH;
  options.WorkingDirectory = directory.string();
  testsupport::PtySession session(options);
  if (!session.TryWaitUntil([&] { return session.ScreenContains("Player Editor v1.0"); }, 10s) ||
      !session.WaitSettled(100ms)) {
    return std::nullopt;
  }
  return Frame{session.ScreenText(), session.CursorColumn(), session.CursorRow()};
}

struct Startup {
  std::string Name;
  std::string Program;
  std::vector<double> Ms;
  std::optional<long> PeakKb;
  int Mismatches = 0;
};

// From the launch in a new pseudo-terminal to the first moment the whole
// frame is on the emulator; the program is then killed in its start pause.
void Launch(Startup& startup, const std::filesystem::path& directory, const Frame& frame) {
  testsupport::LaunchOptions options;
  options.Program = startup.Program;
  options.WorkingDirectory = directory.string();
  const Clock::time_point start = Clock::now();
  testsupport::PtySession session(options);
  const bool shown = session.TryWaitUntil(
      [&] {
        return session.CursorColumn() == frame.Column && session.CursorRow() == frame.Row &&
               session.ScreenText() == frame.Text;
      },
      10s);
  const Clock::time_point end = Clock::now();
  if (!shown) {
    ++startup.Mismatches;
    return;
  }
  startup.Ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  const std::optional<long> peak = bench::PeakMemoryKb(session.Pid());
  if (peak && (!startup.PeakKb || *peak > *startup.PeakKb)) startup.PeakKb = peak;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value below which `percent` in a hundred lie.
double Percentile(std::vector<double> v, int percent) {
  std::sort(v.begin(), v.end());
  const std::size_t rank = (v.size() * static_cast<std::size_t>(percent) + 99) / 100;
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double Percentile90(std::vector<double> v) { return Percentile(std::move(v), 90); }

// The host's file calls, each sync timed.
class TimedSyncs final : public playerfile::ForwardingFileOps {
 public:
  playerfile::FileResult Open(const char* name, playerfile::Access access) override {
    return host_.Open(name, access);
  }
  playerfile::FileResult Seekable(int handle) override { return host_.Seekable(handle); }
  playerfile::FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    return host_.Read(handle, buffer, count);
  }
  playerfile::FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                                std::int64_t offset) override {
    return host_.ReadAt(handle, buffer, count, offset);
  }
  playerfile::FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    return host_.WriteAt(handle, data, count, offset);
  }
  playerfile::FileResult Length(int handle) override { return host_.Length(handle); }
  playerfile::FileResult Sync(int handle) override {
    const Clock::time_point start = Clock::now();
    const playerfile::FileResult synced = host_.Sync(handle);
    SyncMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return synced;
  }
  playerfile::FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    return host_.Lock(handle, offset, count);
  }
  playerfile::FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    return host_.LockShared(handle, offset, count);
  }
  playerfile::FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    return host_.Unlock(handle, offset, count);
  }
  playerfile::FileIdentity Identify(int handle) override { return host_.Identify(handle); }
  playerfile::FileIdentity IdentifyName(const char* name) override {
    return host_.IdentifyName(name);
  }
  playerfile::FileResult Close(int handle) override { return host_.Close(handle); }
  playerfile::FileResult WatchStart() override { return host_.WatchStart(); }
  playerfile::FileResult WatchAdd(int watcher, const char* path, std::uint32_t events) override {
    return host_.WatchAdd(watcher, path, events);
  }
  playerfile::FileResult WatchRemove(int watcher, int watch) override {
    return host_.WatchRemove(watcher, watch);
  }
  playerfile::FileResult WatchRead(int watcher, std::uint8_t* buffer, std::size_t count) override {
    return host_.WatchRead(watcher, buffer, count);
  }

  std::vector<double> SyncMs;

 private:
  playerfile::FileOps& host_ = playerfile::HostFileOps();
};

// The file system a folder lies on, by the kinds a player file may sit on.
std::string FileSystemOf(const std::filesystem::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext2/ext3/ext4";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x01021994:
      return "tmpfs (memory: no disk to sync)";
    case 0x794C7630:
      return "overlayfs";
    case 0x6969:
      return "nfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "type 0x%lX", static_cast<unsigned long>(info.f_type));
      return text;
    }
  }
}

struct WriteBackCost {
  std::vector<double> SyncMs;
  std::vector<double> WholeMs;  // lock, name, fresh read, write, sync, news, unlock
  bool Failed = false;
};

// Write-backs of an edit, as the editor's passes make them, one record after
// another of a file of `records` in `folder`.
WriteBackCost TimeWriteBacks(const std::filesystem::path& sample,
                             const std::filesystem::path& folder, int records, int count) {
  const std::filesystem::path file = folder / "PLAYER.DAT";
  bench::WriteTiledPlayerFile(sample, file, records);
  TimedSyncs ops;
  console::PendingFailure failure;
  playerfile::PlayerFile players(failure, ops, file.string());
  players.OpenPlayerFile();
  // As the editor has it: each write-back also takes its own news from the
  // file's change notification.
  players.Watch();
  WriteBackCost cost;
  playerfile::PlayerRecord record;
  for (int i = 0; i < count && !failure.IsSet(); ++i) {
    const int at = i % records;
    players.SeekRecord(at);
    players.ReadRecord(record);
    record.SetGold(record.Gold() + 1);
    players.SeekRecord(at);
    const Clock::time_point start = Clock::now();
    players.WriteBackRecord(record, playerfile::FieldId::Gold);
    cost.WholeMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  players.ClosePlayerFile();
  cost.SyncMs = ops.SyncMs;
  cost.Failed = failure.IsSet() || cost.SyncMs.size() != cost.WholeMs.size();
  std::filesystem::remove(file);
  return cost;
}

// A program that reads the whole player file and writes it out in some form
// to standard output, with the output going to /dev/null, so the figure is
// its own cost and not a reader's. A shell runs it `runs` times in a row and
// the time of a run is the round's time divided by that: so what the launch
// through the harness costs (and the harness only sees the end at its next
// poll) is spread over the round, and every program pays the same shell.
struct Listing {
  std::string Name;
  std::string Program;
  std::vector<std::string> Arguments;
  std::vector<double> Ms;  // a run's time, one figure a round
  int Failures = 0;
};

constexpr int ListingRounds = 7;

void TimeListing(Listing& listing, int runs) {
  testsupport::LaunchOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {"-c",
                       "n=$1; shift; while [ $n -gt 0 ]; do \"$0\" \"$@\" > /dev/null || exit 1; "
                       "n=$((n - 1)); done",
                       listing.Program, std::to_string(runs)};
  options.Arguments.insert(options.Arguments.end(), listing.Arguments.begin(),
                           listing.Arguments.end());
  const Clock::time_point start = Clock::now();
  const testsupport::DetachedRun run = testsupport::RunWithoutTerminal(options, 60s);
  const Clock::time_point end = Clock::now();
  if (run.TimedOut || !run.Status.IsCode(0)) {
    ++listing.Failures;
    return;
  }
  listing.Ms.push_back(std::chrono::duration<double, std::milli>(end - start).count() / runs);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ParseArguments(argc, argv);
  const std::vector<Step> steps = Script(settings.Passes);
  const std::string strace = bench::FindOnPath("strace");

  testsupport::ScratchDir scratch;
  const std::filesystem::path sample = scratch.Path / "sample.dat";
  if (!bench::WriteSamplePlayerFile(SAMPLE_TOOL_PATH, sample)) {
    std::fprintf(stderr, "cannot write the sample player file with %s\n", SAMPLE_TOOL_PATH);
    return 1;
  }

  // Each run on its own copy of the file, since edits are written back; all
  // start at once and sit out the start pause together.
  std::vector<Run> runs;
  for (const int records : {1, LargestFile}) {
    runs.push_back(MakeRun(EDITOR_NAME, PLAYEREDIT_PATH, records, false));
    if (!strace.empty()) runs.push_back(MakeRun(EDITOR_NAME, PLAYEREDIT_PATH, records, true));
    runs.push_back(MakeRun(OTHER_RUNTIME_NAME, OTHER_RUNTIME_PATH, records, false));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    const std::filesystem::path folder = scratch.Path / ("run" + std::to_string(i));
    std::filesystem::create_directory(folder);
    bench::WriteTiledPlayerFile(sample, folder / "PLAYER.DAT", run.Records);
    // Edits append to a journal with lines, as on a board in use.
    bench::WriteJournalWithLines(folder / "PLAYER.DAT.journal");
    bench::RunOptions options;
    options.Editor = run.Program;
    options.Directory = folder;
    options.Records = run.Records;
    if (run.Traced) {
      options.Strace = strace;
      options.StraceLog = folder / "strace.log";
    }
    run.Editor = std::make_unique<bench::EditorRun>(options);
  }
  for (Run& run : runs) {
    if (!run.Editor->WaitForFirstPlayer()) Fail(run, "no first player screen");
  }
  for (Run& run : runs) {
    if (!run.Failed) RunScript(run, steps);
  }
  // The live view, on the editor as built, not traced; then every run left
  // idle side by side.
  std::vector<std::pair<Run*, LiveFigures>> live;
  for (Run& run : runs) {
    if (!run.Failed && !run.Traced && run.Program == PLAYEREDIT_PATH) {
      live.emplace_back(&run, MeasureLive(run, settings.LiveChanges));
    }
  }
  // Floods, one at a time: on the record on screen, and, with players
  // enough, on another.
  struct Flood {
    Run* On;
    bool Shown;
    FloodFigures Figures;
  };
  std::vector<Flood> floods;
  for (auto& [run, figures] : live) {
    for (const bool shown : {true, false}) {
      const int other = run->Editor->Player() == 0 ? 1 : 0;
      if (!shown && run->Records < 2) continue;
      if (run->Failed) break;
      floods.push_back({run, shown,
                        MeasureFlood(*run, shown ? run->Editor->Player() : other,
                                     settings.FloodSeconds, settings.FloodRate)});
    }
  }
  std::vector<std::pair<Run*, std::optional<bench::Activity>>> idle;
  for (Run& run : runs) {
    if (!run.Failed && !run.Traced) idle.emplace_back(&run, run.Editor->ActivityNow());
  }
  const Clock::time_point idleStart = Clock::now();
  while (!idle.empty() && Clock::now() - idleStart < std::chrono::seconds(settings.IdleSeconds)) {
    // Reads what the editors send, which is nothing.
    idle.front().first->Editor->Session().Pump(100ms);
  }
  std::vector<std::pair<Run*, std::optional<bench::Activity>>> idleEnd;
  for (auto& [run, before] : idle) idleEnd.emplace_back(run, run->Editor->ActivityNow());
  for (Run& run : runs) Leave(run);

  const auto find = [&](int records, bool traced, const std::string& program) -> const Run* {
    for (const Run& run : runs) {
      if (run.Records == records && run.Traced == traced && run.Program == program && !run.Failed) {
        return &run;
      }
    }
    return nullptr;
  };

  std::printf("playeredit_bench: %s (%s),\n", EDITOR_NAME, PLAYEREDIT_PATH);
  std::printf("in an 80 x 25 pseudo-terminal, in the locale %s (so in UTF-8); each key is typed\n",
              testsupport::LaunchOptions{}.Locale.c_str());
  std::printf("when the one before has been answered, as a person types. Per pass, from its\n");
  std::printf("first key to the next prompt:\n");
  std::printf("  bytes       everything the editor sent to the terminal\n");
  if (strace.empty()) {
    std::printf("  calls       - (strace is not installed)\n");
  } else {
    std::printf("  calls       every system call, from the log of %s -f\n", strace.c_str());
  }
  std::printf("  read/write  read and write calls of any kind, /proc/PID/io syscr + syscw\n");
  std::printf("%d passes of each kind, then a mix of %zu; files of 1 and %d records tiled\n",
              settings.Passes, steps.size() - 4 * static_cast<std::size_t>(settings.Passes),
              LargestFile);
  std::printf("from the sample file (make_sample_players).\n\n");

  struct Kind {
    const char* Label;
    const char* Keys;
    const char* Target;
  };
  const Kind kinds[] = {
      {"no-op", "\"9\" Enter", "<= 16 / <= 13"},
      {"edit", "\"1\" Enter Gold Enter", "<= 90 / <= 28 + 9 + 1"},
      {"next", "\"]\" Enter", "<= 140 / <= 14"},
      {"previous", "\"[\" Enter", "<= 140 / <= 14"},
      {"mix", "all of these", "-"},
  };
  const auto bytes = [](const bench::PassCost& c) { return static_cast<long long>(c.Bytes); };
  const auto calls = [](const bench::PassCost& c) { return c.AllCalls.value_or(-1); };
  const auto readWrite = [](const bench::PassCost& c) { return c.ReadWriteCalls; };
  std::printf("%-9s %-21s %7s  %-22s %-20s %-20s %s\n", "pass", "keys", "records", "bytes", "calls",
              "read/write", "target bytes / calls");
  for (const Kind& kind : kinds) {
    for (const int records : {1, LargestFile}) {
      const Run* plain = find(records, false, PLAYEREDIT_PATH);
      const Run* traced = find(records, true, PLAYEREDIT_PATH);
      std::printf("%-9s %-21s %7d  %-22s %-20s %-20s %s\n", kind.Label, kind.Keys, records,
                  Spread(plain, steps, kind.Label, bytes).c_str(),
                  Spread(traced, steps, kind.Label, calls).c_str(),
                  Spread(plain, steps, kind.Label, readWrite).c_str(), kind.Target);
    }
  }
  std::printf(
      "With one record \"]\" and \"[\" stay on player 0, whose screen comes back as it "
      "was.\n");

  // Strace and the linked-in runtime must change no byte; if they do, the
  // figures above are suspect.
  for (const Run& run : runs) {
    const Run* reference = find(run.Records, false, PLAYEREDIT_PATH);
    if (reference == nullptr || reference == &run) continue;
    for (std::size_t i = 0; i < run.Costs.size() && i < reference->Costs.size(); ++i) {
      if (run.Costs[i].Bytes == reference->Costs[i].Bytes) continue;
      std::printf("note: %s%s, %d records, pass %zu: %zu bytes, not %zu\n", run.Name.c_str(),
                  run.Traced ? " under strace" : "", run.Records, i + 1, run.Costs[i].Bytes,
                  reference->Costs[i].Bytes);
    }
  }

  if (const Run* traced = find(LargestFile, true, PLAYEREDIT_PATH)) {
    std::printf("\nThe calls of the first pass of each kind, %d records:\n", LargestFile);
    for (const char* label : {"no-op", "edit", "next", "previous"}) {
      for (std::size_t i = 0; i < steps.size() && i < traced->Costs.size(); ++i) {
        if (steps[i].Label != label) continue;
        std::printf("  %-9s %s\n", label, CallNames(traced->Costs[i]).c_str());
        break;
      }
    }
  }

  if (settings.Each) {
    std::printf("\nEvery pass (bytes / calls / read-write calls):\n");
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::printf("  %3zu %-9s %-12s", i + 1, steps[i].Label.c_str(),
                  bench::Describe(steps[i].Pass.Kind));
      for (const int records : {1, LargestFile}) {
        const Run* plain = find(records, false, PLAYEREDIT_PATH);
        const Run* traced = find(records, true, PLAYEREDIT_PATH);
        if (plain == nullptr || i >= plain->Costs.size()) continue;
        const long long all =
            traced != nullptr && i < traced->Costs.size() ? calls(traced->Costs[i]) : -1;
        std::printf("   %5d records: %4zu / %3lld / %3lld", records, plain->Costs[i].Bytes, all,
                    plain->Costs[i].ReadWriteCalls);
      }
      std::printf("\n");
    }
  }

  const std::optional<FindFigures> found =
      MeasureFind(sample, scratch.Path / "find", strace, settings.Passes);
  std::printf("\n\"/\" on the %d records (the sample tiled, its last player alone named\n",
              LargestFile);
  std::printf("Needle), %d passes each; from the last key to the prompt of the player found\n",
              settings.Passes);
  std::printf("(target: within 5 ms and 28 calls):\n");
  if (!found) std::printf("  note: the search passes failed\n");
  const auto describeFind = [](const char* label, const std::vector<bench::PassCost>& costs) {
    if (costs.empty()) return;
    std::vector<double> ms;
    std::size_t lowBytes = costs[0].Bytes, highBytes = costs[0].Bytes;
    long long lowCalls = costs[0].AllCalls.value_or(-1), highCalls = lowCalls;
    for (const bench::PassCost& cost : costs) {
      ms.push_back(cost.Milliseconds);
      lowBytes = std::min(lowBytes, cost.Bytes);
      highBytes = std::max(highBytes, cost.Bytes);
      lowCalls = std::min(lowCalls, cost.AllCalls.value_or(-1));
      highCalls = std::max(highCalls, cost.AllCalls.value_or(-1));
    }
    std::printf("  %-44s median %.2f ms, slowest %.2f ms; bytes %zu-%zu, calls %lld-%lld\n", label,
                Median(ms), *std::max_element(ms.begin(), ms.end()), lowBytes, highBytes, lowCalls,
                highCalls);
    std::printf("    %s\n", CallNames(costs.back()).c_str());
  };
  if (found) {
    describeFind("\"/\" Enter \"y\" Enter (Mary, a few on)", found->Near);
    describeFind("\"/\" Enter \"Needle\" Enter (across the file)", found->Far);
    std::printf("  peak memory after the searches (VmHWM): %s\n", Megabytes(found->PeakKb).c_str());
  }

  const std::optional<RosterFigures> roster =
      MeasureRoster(sample, scratch.Path / "roster", strace, settings.Passes);
  std::printf("\nThe roster (\"*\") on the %d records, %d passes each, beside a player\n",
              LargestFile, settings.Passes);
  std::printf("screen's pass (\"9\" Enter) in the same run; from the last key to the screen:\n");
  if (!roster) std::printf("  note: the roster passes failed\n");
  if (roster) {
    describeFind("open (\"*\" Enter)", roster->Open);
    describeFind("one row (Down)", roster->Row);
    describeFind("one page (Page Down)", roster->Page);
    describeFind("one filter character (\"y\")", roster->Filter);
    describeFind("the player screen's pass (\"9\" Enter)", roster->PlayerPass);
    std::printf("  peak memory with the roster open (VmHWM; target: within 2.5 MB): %s\n",
                Megabytes(roster->PeakKb).c_str());
  }

  std::printf("\nAnother program changes the gold on screen while the editor waits at its\n");
  std::printf("prompt (%d changes, then one rewrite of the same value); from the write to\n",
              settings.LiveChanges);
  std::printf("the change on the emulator's screen (target: median <= 10 ms, 99th <= 50 ms;\n");
  std::printf("bytes <= 24):\n");
  for (const auto& [run, figures] : live) {
    if (figures.Ms.empty()) continue;
    std::vector<double> sorted = figures.Bytes;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "  %5d records: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms; bytes %.0f-%.0f "
        "(median %.0f); unchanged: %s bytes\n",
        run->Records, Median(figures.Ms), Percentile(figures.Ms, 99),
        *std::max_element(figures.Ms.begin(), figures.Ms.end()), sorted.front(), sorted.back(),
        Median(figures.Bytes),
        figures.UnchangedBytes ? std::to_string(*figures.UnchangedBytes).c_str() : "-");
  }
  std::printf("\nOne writer rewrites a gold field %d times a second for %d s while keys are\n",
              settings.FloodRate, settings.FloodSeconds);
  std::printf("typed at the prompt and erased (the view reads and draws at most once in 10 ms;\n");
  std::printf("target: within 25 %% of a core, key echo within 5 ms):\n");
  for (const Flood& flood : floods) {
    const FloodFigures& f = flood.Figures;
    if (f.EchoMs.empty() || f.Seconds <= 0) continue;
    std::printf(
        "  %5d records, %-15s %.0f writes/s: %4.1f %% of a core; %5.0f reads, %5.0f writes and "
        "%6.0f bytes a second; echo median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms%s\n",
        flood.On->Records, flood.Shown ? "the one shown," : "another one,",
        static_cast<double>(f.Writes) / f.Seconds, 100 * f.CoreShare,
        static_cast<double>(f.ReadCalls) / f.Seconds, static_cast<double>(f.WriteCalls) / f.Seconds,
        static_cast<double>(f.Bytes) / f.Seconds, Median(f.EchoMs), Percentile(f.EchoMs, 99),
        *std::max_element(f.EchoMs.begin(), f.EchoMs.end()),
        f.LastShown ? "" : "; note: the last value was not shown");
  }

  std::printf("\nLeft idle for %d s, the view on (target: no CPU, no wakeup):\n",
              settings.IdleSeconds);
  for (std::size_t i = 0; i < idle.size() && i < idleEnd.size(); ++i) {
    const auto& before = idle[i].second;
    const auto& after = idleEnd[i].second;
    if (!before || !after) continue;
    std::printf("  %-31s %5d records: %lld clock ticks of CPU, %lld wakeups\n",
                idle[i].first->Name.c_str(), idle[i].first->Records,
                after->CpuTicks - before->CpuTicks, after->Wakeups - before->Wakeups);
  }

  // The sync of each write-back waits for the disk: the one cost of a pass
  // that the disk, not the editor, decides.
  const std::filesystem::path syncFolder =
      settings.SyncDirectory.empty() ? scratch.Path : std::filesystem::path(settings.SyncDirectory);
  std::printf(
      "\nThe durable write-back of an edit (lock, the name's file, fresh read, write,\n"
      "fdatasync, its own news from the change notification, unlock),\n");
  std::printf("%d times, on %s (%s):\n", settings.WriteBacks, syncFolder.c_str(),
              FileSystemOf(syncFolder).c_str());
  for (const int records : {1, LargestFile}) {
    const WriteBackCost cost = TimeWriteBacks(sample, syncFolder, records, settings.WriteBacks);
    if (cost.Failed || cost.SyncMs.empty()) {
      std::printf("  note: the write-backs failed on a file of %d records\n", records);
      continue;
    }
    std::printf(
        "  %5d records: fdatasync median %.3f ms (90%% within %.3f ms), the whole write-back "
        "median %.3f ms (90%% within %.3f ms)\n",
        records, Median(cost.SyncMs), Percentile90(cost.SyncMs), Median(cost.WholeMs),
        Percentile90(cost.WholeMs));
  }

  // Start-up: the programs are launched in turn, so that whatever else the
  // machine does falls on all of them alike.
  const std::filesystem::path startFolder = scratch.Path / "start";
  std::filesystem::create_directory(startFolder);
  bench::WriteTiledPlayerFile(sample, startFolder / "PLAYER.DAT", LargestFile);
  std::vector<Startup> startups = {
      {"bare C program (bare_frame)", BARE_FRAME_PATH, {}, {}, 0},
      {EDITOR_NAME, PLAYEREDIT_PATH, {}, {}, 0},
      {OTHER_RUNTIME_NAME, OTHER_RUNTIME_PATH, {}, {}, 0},
  };
  const std::optional<Frame> frame = BareFrame(startFolder);
  if (!frame) std::printf("\nnote: the bare program showed no frame\n");
  for (int i = 0; frame && i < settings.Launches; ++i) {
    for (Startup& startup : startups) Launch(startup, startFolder, *frame);
  }

  std::printf("\nStart-up to the first full frame of the start screen, from the launch in a new\n");
  std::printf("pseudo-terminal (%d launches each; target: within 1 ms of the bare C program):\n",
              settings.Launches);
  const double bare = startups[0].Ms.empty() ? 0 : Median(startups[0].Ms);
  for (const Startup& startup : startups) {
    if (startup.Mismatches > 0) {
      std::printf("  note: %s did not show the bare program's frame %d times\n",
                  startup.Name.c_str(), startup.Mismatches);
    }
    if (startup.Ms.empty()) continue;
    const double median = Median(startup.Ms);
    std::printf("  %-31s median %5.2f ms, fastest %5.2f ms", startup.Name.c_str(), median,
                *std::min_element(startup.Ms.begin(), startup.Ms.end()));
    if (&startup != &startups[0]) std::printf(", %+.2f ms", median - bare);
    std::printf("\n");
  }

  std::printf("\nPeak memory, VmHWM (target: no more than 2.5 MB):\n");
  for (const Startup& startup : startups) {
    std::printf("  %-31s %s at the start screen", startup.Name.c_str(),
                Megabytes(startup.PeakKb).c_str());
    for (const int records : {1, LargestFile}) {
      if (const Run* run = find(records, false, startup.Program)) {
        std::printf(", %s after the passes (%d records)", Megabytes(run->PeakKb).c_str(), records);
      }
    }
    std::printf("\n");
  }

  // The listing, launched in turn with cat of the same file, as the
  // start-ups are.
  const std::filesystem::path listed = startFolder / "PLAYER.DAT";
  std::vector<Listing> listings;
  const std::string cat = bench::FindOnPath("cat");
  if (!cat.empty()) listings.push_back({"cat", cat, {listed.string()}, {}, 0});
  listings.push_back({"playeredit -l", PLAYEREDIT_PATH, {"-l", listed.string()}, {}, 0});
  for (int i = 0; i < ListingRounds; ++i) {
    for (Listing& listing : listings) TimeListing(listing, settings.Launches);
  }
  // Once more into a pipe, to see that it is all there.
  testsupport::LaunchOptions whole;
  whole.Program = PLAYEREDIT_PATH;
  whole.Arguments = {"-l", listed.string()};
  const testsupport::DetachedRun shown = testsupport::RunWithoutTerminal(whole, 10s);
  const std::string& text = shown.StandardOutputText;
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

  std::printf("\nListing of the %d-record file (%ju bytes): %zu lines, %zu bytes out. From the\n",
              LargestFile, static_cast<std::uintmax_t>(std::filesystem::file_size(listed)), lines,
              text.size());
  std::printf("launch to the end, standard output to /dev/null (%d rounds of %d runs each;\n",
              ListingRounds, settings.Launches);
  std::printf("the median and the fastest round, by the run):\n");
  bool listingFailed =
      !shown.Status.IsCode(0) || lines != static_cast<std::size_t>(LargestFile) + 1;
  if (listingFailed) std::printf("  note: the listing is not a header and a line a record\n");
  const double catMedian =
      listings.size() > 1 && !listings[0].Ms.empty() ? Median(listings[0].Ms) : 0;
  for (const Listing& listing : listings) {
    if (listing.Failures > 0) {
      std::printf("  note: %s failed %d times\n", listing.Name.c_str(), listing.Failures);
      listingFailed = true;
    }
    if (listing.Ms.empty()) continue;
    const double median = Median(listing.Ms);
    std::printf("  %-15s median %6.2f ms, fastest %6.2f ms", listing.Name.c_str(), median,
                *std::min_element(listing.Ms.begin(), listing.Ms.end()));
    if (&listing != &listings[0] && catMedian > 0) std::printf(", %+.2f ms", median - catMedian);
    std::printf("\n");
  }

  // The scripted edits, on the file system of the write-backs above.
  const std::filesystem::path editFolder = syncFolder / "scripted-edits";
  std::filesystem::create_directories(editFolder);
  bench::ScriptedEditSettings edits;
  edits.Editor = PLAYEREDIT_PATH;
  edits.Sample = sample;
  edits.Folder = editFolder;
  edits.Rounds = ListingRounds;
  edits.RunsARound = settings.Launches;
  edits.Strace = strace;
  edits.PeakMemoryTool = PEAK_MEMORY_PATH;
  std::printf("\nOn %s (%s):", editFolder.c_str(), FileSystemOf(editFolder).c_str());
  const bool editsFailed = !bench::BenchScriptedEdits(edits) || !bench::BenchReadingTools(edits) ||
                           !bench::BenchUndo(edits) || !bench::BenchHistory(edits);
  std::filesystem::remove_all(editFolder);

  for (const Run& run : runs) {
    if (run.Failed) return 1;
  }
  return listingFailed || editsFailed ? 1 : 0;
}
