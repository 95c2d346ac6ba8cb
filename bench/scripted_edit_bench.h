#pragma once

// The scripted edits measured on a player file of 32,767 records, beside dd
// copying the same file with a sync at the end (the same reading, writing
// and syncing): their time, their peak memory and their system calls.

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// One run of a program, its standard output to `output` (or /dev/null),
// its standard error to `errors` (or where the benchmark's goes); the exit
// status (-1 for none).
struct RunResult {
  int Status = -1;
};
RunResult RunOnce(const std::vector<std::string>& command, const std::string& output = "/dev/null",
                  const std::string& errors = {});

double Median(std::vector<double> values);

struct ScriptedEditSettings {
  std::string Editor;            // the program's path
  std::filesystem::path Sample;  // the sample file to tile
  std::filesystem::path Folder;  // scratch, on the file system measured
  int Rounds = 7;
  int RunsARound = 30;
  std::string Strace;          // empty: system calls are not counted
  std::string PeakMemoryTool;  // bench/peak_memory
  // dd's block size ("1M"); empty: dd's own (512 bytes).
  std::string DdBlock;
};

// Prints the figures; false when a run failed (the figures are then not
// to be trusted).
bool BenchScriptedEdits(const ScriptedEditSettings& settings);

// The tools that read the whole file as the listing does, --check and the
// JSON listing, beside the tab-separated listing of the same sound file,
// and that listing into a file beside cat copying it into one: prints the
// figures; false when a run failed.
bool BenchReadingTools(const ScriptedEditSettings& settings);

// What the other scripted benchmarks share: a program run to its end, its
// standard output to /dev/null, for its exit status (-1 for none); the
// median of some figures; a file of `records` of the sample's miners, each
// of whom has played today (turns used 1 to 9).
int RunToEnd(const std::vector<std::string>& command);
double MedianOf(std::vector<double> values);
void WritePlayedPlayerFile(const std::filesystem::path& sample, const std::filesystem::path& file,
                           int records);

}  // namespace bench
