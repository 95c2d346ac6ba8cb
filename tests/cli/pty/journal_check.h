#pragma once

// The journal of a file that several programs changed at once, held against
// the file: the change numbers 1, 2, ... in the journal's order, each line
// its change's or the next, each change closed once after its lines (every
// change of these tests lands); each field's lines a chain (each from the to
// before it) from the value the file held first to the value it holds at
// the end. For the sharing tests on one machine and on two.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/pty/cli_run.h"

namespace cli::testing {

using Line = std::vector<std::string>;

// Every value of the listing, by player and column name.
using Values = std::map<std::pair<std::string, std::string>, std::string>;

inline Values ListedValues(const std::string& listing) {
  const std::vector<Line> lines = TabCells(listing);
  Values values;
  if (lines.empty()) return values;
  const Line& header = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    for (std::size_t c = 1; c < header.size() && c < lines[i].size(); ++c) {
      values[{lines[i][0], header[c]}] = lines[i][c];
    }
  }
  return values;
}

// A shell loop of scripted edits, from the file "go" until the file "stop"
// (in its working folder): the editor ($0) run with `arguments` and a
// value of `assignment` followed by the run's number, -v to `log`, a "run"
// line before each run's output.
inline std::string BatchLoop(const std::string& log, const std::string& arguments,
                             const std::string& assignment) {
  return "(i=1\n"
         " while [ ! -e stop ]; do\n"
         "   echo run >> " +
         log +
         "\n"
         "   \"$editor\" -v " +
         arguments + " \"" + assignment + "$i\" >> " + log +
         " || exit 1\n"
         "   i=$((i + 1)); sleep 0.02\n"
         " done)";
}

// A shell script running the loops side by side once "go" is there, ending
// when all have, failing when any failed.
inline std::string BatchLoops(const std::vector<std::string>& loops) {
  std::string script =
      "editor=\"$0\"\n"
      "while [ ! -e go ]; do sleep 0.01; done\n";
  for (std::size_t i = 0; i < loops.size(); ++i) {
    script += loops[i] + " & p" + std::to_string(i) + "=$!\n";
  }
  script += "status=0\n";
  for (std::size_t i = 0; i < loops.size(); ++i) {
    script += "wait $p" + std::to_string(i) + " || status=1\n";
  }
  return script + "exit $status\n";
}

// What one batch loop ran.
struct BatchLog {
  int Changes = 0;  // runs that changed bytes
  int Lines = 0;    // the changed values they printed
};

inline BatchLog ReadBatchLog(const std::filesystem::path& path) {
  BatchLog log;
  bool counted = true;
  for (const Line& line : TabCells(FileText(path))) {
    if (line == Line{"run"}) {
      counted = false;
    } else if (line != Line{"player", "field", "from", "to"}) {
      if (!counted) ++log.Changes;
      counted = true;
      ++log.Lines;
    }
  }
  return log;
}

// What the journal holds, counted by how each change was made ("edit",
// "set", "undo" for every "undo N").
struct JournalCount {
  std::int64_t LastChange = 0;
  std::map<std::string, int> ChangesBy;
  std::map<std::string, int> LinesBy;
  // (player, to) of each edit's line.
  std::multiset<std::pair<std::string, std::string>> Edited;

  // What breaks the numbering or a chain, a line each; empty when nothing
  // does. A number that is not the one before it or the next (a number
  // given twice, or one skipped); a change whose from is not what the last
  // change of that field left (a value some writer undid), or a file
  // holding another value than the last change left.
  std::vector<std::string> Problems;
  int NumberBreaks = 0;
  int ChainBreaks = 0;

  int Changes(const std::string& how) const { return Of(ChangesBy, how); }
  int Lines(const std::string& how) const { return Of(LinesBy, how); }

 private:
  static int Of(const std::map<std::string, int>& counts, const std::string& how) {
    const auto found = counts.find(how);
    return found == counts.end() ? 0 : found->second;
  }
};

// Checks the numbering and the chains of `journal` from the values `first`
// to the values `now` (the fields named in both: a field no change of
// playeredit's touches, which another writer changes, is left out of
// both), and counts it.
inline JournalCount CheckJournal(const std::string& journal, const Values& first,
                                 const Values& now) {
  JournalCount count;
  std::vector<Line> lines = TabCells(journal);
  if (lines.empty()) {
    count.Problems.push_back("no journal");
    return count;
  }
  lines.erase(lines.begin());
  // Each change's close follows its lines; its lines are left out of the
  // chains below.
  std::vector<Line> changes;
  bool closed = true;
  for (const Line& line : lines) {
    if (line.size() != 11u) {
      count.Problems.push_back("a line of " + std::to_string(line.size()) + " cells");
      return count;
    }
    const std::int64_t number = std::stoll(line[0]);
    if (line[7] == "landed") {
      if (number != count.LastChange || closed) {
        count.Problems.push_back("a close of change " + line[0] + " after change " +
                                 std::to_string(count.LastChange) +
                                 (closed ? ", closed already" : ""));
      }
      closed = true;
      continue;
    }
    if (number != count.LastChange) {
      if (!closed)
        count.Problems.push_back("change " + std::to_string(count.LastChange) +
                                 " without its close");
      closed = false;
    }
    changes.push_back(line);
    if (number != count.LastChange && number != count.LastChange + 1) {
      ++count.NumberBreaks;
      count.Problems.push_back("change " + std::to_string(number) + " after change " +
                               std::to_string(count.LastChange));
    }
    // "undo 12": counted as an undo.
    const std::string how = line[3].substr(0, line[3].find(' '));
    if (number != count.LastChange) ++count.ChangesBy[how];
    ++count.LinesBy[how];
    count.LastChange = number;
    if (line[3] == "edit") count.Edited.insert({line[4], line[9]});
  }
  if (!closed) {
    count.Problems.push_back("change " + std::to_string(count.LastChange) + " without its close");
  }
  Values chained = first;
  for (const Line& line : changes) {
    std::string& value = chained[{line[4], line[7]}];
    if (line[8] != value) {
      ++count.ChainBreaks;
      count.Problems.push_back("player " + line[4] + " " + line[7] + " in change " + line[0] +
                               " from " + line[8] + ", but the change before it left " + value);
    }
    value = line[9];
  }
  for (const auto& [where, value] : now) {
    const auto found = chained.find(where);
    if (found != chained.end() && found->second != value) {
      ++count.ChainBreaks;
      count.Problems.push_back("player " + where.first + " " + where.second + " is " + value +
                               " in the file, but the journal's last change left " + found->second);
    }
  }
  return count;
}

// The problems as a failure tells them.
inline std::string JournalProblems(const JournalCount& count) {
  std::string lines;
  for (const std::string& problem : count.Problems) lines += problem + "\n";
  return lines;
}

}  // namespace cli::testing
