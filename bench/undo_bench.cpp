/*
 * Times a scripted set and the undo that reverts it as whole program runs, then measures the
 * undo's peak memory. One player file is written at the start and reused: each undo must restore
 * it for the next set, and its bytes are compared with the starting copy after every round. The
 * times are averaged by round and reported as medians, and failed pairs, mismatched rounds or a
 * failed memory run make the result false.
 */
#include "bench/undo_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Records = 32767;

// A file that cannot be opened reads as an empty string, with no error raised.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One run's time in milliseconds, or none when it failed.
std::optional<double> TimedRun(const std::vector<std::string>& command) {
  // The span covers starting the program and waiting for its exit, not just its edit.
  const Clock::time_point start = Clock::now();
  if (RunToEnd(command) != 0) return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

bool BenchUndo(const ScriptedEditSettings& settings) {
  const std::filesystem::path file = settings.Folder / "UNDO.DAT";
  const std::filesystem::path journal = settings.Folder / "UNDO.DAT.journal";
  WritePlayedPlayerFile(settings.Sample, file, Records);
  const std::string before = ReadWholeFile(file);
  const std::vector<std::string> set = {settings.Editor, "--all", "--set", "turns_left=10",
                                        file.string()};
  const std::vector<std::string> undo = {settings.Editor, "--undo", file.string()};

  // Each pair on a journal of its own change alone, so that every undo
  // reads what a night's undo reads; a round's figure is its mean.
  std::vector<double> setMs;
  std::vector<double> undoMs;
  int failures = 0;
  int notBack = 0;
  for (int round = 0; round < settings.Rounds; ++round) {
    double setTotal = 0;
    double undoTotal = 0;
    for (int run = 0; run < settings.RunsARound; ++run) {
      std::filesystem::remove(journal);
      const std::optional<double> changed = TimedRun(set);
      const std::optional<double> undone = TimedRun(undo);
      if (!changed || !undone) {
        // Counts pairs, not runs: the undo is tried even after a failed set, and two failures in
        // one pair add one.
        ++failures;
        continue;
      }
      setTotal += *changed;
      undoTotal += *undone;
    }
    // Checked outside the timed spans. Nothing rewrites the file between rounds, so a difference
    // that persists is counted again in each later round.
    if (ReadWholeFile(file) != before) ++notBack;
    setMs.push_back(setTotal / settings.RunsARound);
    undoMs.push_back(undoTotal / settings.RunsARound);
  }

  std::printf("\nThe undo of --all --set turns_left=10 on the %d-record file, each with its\n",
              Records);
  std::printf("journal (of that change alone); %d rounds of %d pairs, the median round, by the\n",
              settings.Rounds, settings.RunsARound);
  std::printf("run:\n");
  const double setMedian = MedianOf(setMs);
  const double undoMedian = MedianOf(undoMs);
  std::printf("  %-24s median %7.2f ms, fastest %7.2f ms\n", "--all --set turns_left", setMedian,
              *std::min_element(setMs.begin(), setMs.end()));
  std::printf("  %-24s median %7.2f ms, fastest %7.2f ms\n", "--undo", undoMedian,
              *std::min_element(undoMs.begin(), undoMs.end()));
  // A set of 8 ms and an undo of 12 ms print 1.50; the target is only printed and does not affect
  // the result.
  std::printf("  --undo / --set: %.2f (target: within 2)\n", undoMedian / setMedian);

  // The undo's peak memory, with every record to put back.
  std::filesystem::remove(journal);
  const std::filesystem::path peak = settings.Folder / "undo-peak.txt";
  std::vector<std::string> measured = {settings.PeakMemoryTool, peak.string()};
  measured.insert(measured.end(), undo.begin(), undo.end());
  // The set must come first to give the undo a journal; if it fails, the measured undo is not run.
  const bool peakFailed = RunToEnd(set) != 0 || RunToEnd(measured) != 0;
  std::printf("Peak memory of --undo (ru_maxrss): %.2f MB\n",
              peakFailed ? 0.0 : std::atof(ReadWholeFile(peak).c_str()) / 1024.0);

  if (failures > 0) std::printf("  note: a set or an undo failed %d times\n", failures);
  if (notBack > 0) std::printf("  note: the undo did not give the file back %d times\n", notBack);
  return failures == 0 && notBack == 0 && !peakFailed;
}

}  // namespace bench
