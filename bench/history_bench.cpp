#include "bench/history_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/editor_run.h"
#include "playerfile/journal_file.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int JournalLines = 1000000;
constexpr int Players = 32767;
// The player asked about: a line of each reset, and the few edits that
// fell on it.
constexpr int Asked = 12;
// One night: every miner's turns reset (a change of a line a miner), then
// the day's edits, a change of one line each.
constexpr int EditsADay = 600;

// A journal as a board's nights and days make it: resets of every miner
// and single edits of miners here and there, each line in the journal's
// form with its check, each change closed.
void WriteJournal(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string text(playerfile::JournalHeader);
  static const char* const First[] = {"Ada", "Bram", "Cora", "Dunstan", "Ren\xC3\xA9"};
  static const char* const Last[] = {"Stone", "Flint", "Quarry", "Ironside", "Dubois"};
  const auto lead = [](int change, const char* how) {
    return std::to_string(change) + "\t2026-12-19T03:12:45Z\tsysop\t" + how + "\t";
  };
  const auto line = [&](int change, const char* how, int player, const char* field,
                        const std::string& from, const std::string& to) {
    playerfile::AppendChecked(text, lead(change, how) + std::to_string(player) + "\t" +
                                        First[player % 5] + std::to_string(player) + "\t" +
                                        Last[player % 5] + "\t" + field + "\t" + from + "\t" + to);
  };
  const auto close = [&](int change, const char* how, int count) {
    playerfile::AppendChecked(text,
                              lead(change, how) + "\t\t\tlanded\t" + std::to_string(count) + "\t");
  };
  unsigned seed = 1;
  int change = 0;
  for (int lines = 0; lines < JournalLines;) {
    ++change;
    int reset = 0;
    for (int player = 0; player < Players && lines < JournalLines; ++player, ++lines, ++reset) {
      line(change, "set", player, "turns_left", std::to_string(1 + player % 9), "10");
    }
    close(change, "set", reset);
    for (int edit = 0; edit < EditsADay && lines < JournalLines; ++edit, ++lines) {
      seed = seed * 1103515245u + 12345u;
      const int player = static_cast<int>((seed >> 8) % Players);
      line(++change, "edit", player, "gold", std::to_string(1000 + edit),
           std::to_string(2000 + edit));
      close(change, "edit", 1);
    }
    out << text;
    text.clear();
  }
}

struct Command {
  const char* Name;
  std::vector<std::string> Arguments;
  std::vector<double> Ms;
  int Failures = 0;
};

}  // namespace

bool BenchHistory(const ScriptedEditSettings& settings) {
  // The player file the journal is of: --history of a FILE not there says
  // so rather than read a journal.
  const std::filesystem::path file = settings.Folder / "PLAYER.DAT";
  const std::filesystem::path journal = settings.Folder / "PLAYER.DAT.journal";
  const std::filesystem::path shown = settings.Folder / "history.out";
  WritePlayedPlayerFile(settings.Sample, file, Players);
  WriteJournal(journal);
  const std::string asked = std::to_string(Asked);
  // grep -F of the player's number between tabs: it reads the same bytes,
  // finds the same lines (and any whose other columns are that number
  // alone) and writes them, without taking a line apart into its columns.
  // Both write to a file: grep stops at its first match when its output is
  // /dev/null.
  std::vector<Command> commands = {
      {"grep -F '\\t12\\t'",
       {FindOnPath("grep"), "-F", "\t" + asked + "\t", journal.string()},
       {},
       0},
      {"--history -p 12", {settings.Editor, "--history", "-p", asked, file.string()}, {}, 0},
  };
  const int runs = std::max(1, settings.RunsARound / 6);
  for (int round = 0; round < settings.Rounds; ++round) {
    for (Command& command : commands) {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < runs; ++i) {
        // grep's status is 0 when it found a line, as it must here.
        if (RunOnce(command.Arguments, shown.string()).Status != 0) ++command.Failures;
      }
      command.Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                           runs);
    }
  }

  std::printf("\nThe history of one player from a journal of %d lines (%ju bytes), output to a\n",
              JournalLines, static_cast<std::uintmax_t>(std::filesystem::file_size(journal)));
  std::printf("file; %d rounds of %d runs each, the median round, by the run:\n", settings.Rounds,
              runs);
  bool good = true;
  for (const Command& command : commands) {
    std::printf("  %-24s median %7.2f ms, fastest %7.2f ms\n", command.Name, Median(command.Ms),
                *std::min_element(command.Ms.begin(), command.Ms.end()));
    if (command.Failures > 0) {
      std::printf("  note: %s failed %d times\n", command.Name, command.Failures);
      good = false;
    }
  }
  std::printf("  --history -p / grep -F: %.2f (target: within 3)\n",
              Median(commands[1].Ms) / Median(commands[0].Ms));
  std::filesystem::remove(journal);
  std::filesystem::remove(shown);
  return good;
}

}  // namespace bench
