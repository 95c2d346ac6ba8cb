#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace playerfile {

// One complete line of the journal, in its columns (journal_file.h names
// them); the views last until the next line is read.
struct JournalLine {
  std::int64_t Number = 0;  // the line's place in the journal, from 1
  std::int64_t Change = 0;
  std::string_view Time;
  std::string_view User;
  std::string_view How;
  std::int64_t Player = 0;
  std::string_view FirstName;
  std::string_view LastName;
  std::string_view Field;
  std::string_view From;
  std::string_view To;
  // The line's ten columns, without its check and its line end.
  std::string_view Text;
  // The line carried its check, and the check held.
  bool Checked = false;
  // The line closes change Change, which has Count lines: its player, names
  // and `to` empty, its field `landed`.
  bool Close = false;
  std::int64_t Count = 0;
};

// The journal read a piece at a time, however it was cut: each complete
// line of a change that parses to `line`, in the journal's order; the
// header, where it is the first line, to neither; any other line, and a
// last line without its line end (torn by a power loss during an append),
// to `bad` with its line number and what is wrong with it. Once a line with
// its check has been read (or the header names the check), a line without
// one is bad: it may be a torn line's part.
//
// After each change's lines, `ended` tells whether it landed: closed by its
// `landed` line with the count of its lines, each of them whole with its
// check; or, written before lines had checks, with none of them checked and
// no close. A close whose count is not the lines read is told to `bad`.
class JournalReader {
 public:
  using Visit = std::function<void(const JournalLine& line)>;
  using Bad = std::function<void(std::int64_t number, std::string_view why)>;
  using Ended = std::function<void(std::int64_t change, bool landed)>;

  // A line longer than this is no journal's: told, and not held in memory.
  static constexpr std::size_t LongestLine = 65536;

  JournalReader(Visit line, Bad bad, Ended ended = {});
  void Feed(std::string_view piece);
  // The end of the journal.
  void Finish();

 private:
  // `clean`: the line is known to hold no control character but its tabs.
  void Take(std::string_view text, bool clean);
  // The change being read is over; `landed` unless it is an unchecked one.
  void EndChange(bool landed);

  Visit line_;
  Bad bad_;
  Ended ended_;
  // Lines carry checks in this journal.
  bool checked_ = false;
  // The change being read: its number (0: none), its lines, and whether
  // any was checked.
  std::int64_t change_ = 0;
  std::int64_t changeLines_ = 0;
  bool changeChecked_ = false;
  std::string pending_;
  bool overlong_ = false;
  // The pieces pending_ came from held no control character but tabs.
  bool pendingClean_ = true;
  std::int64_t number_ = 0;
};

// The columns of one line (without its line end), with its check or
// without (as written before lines had checks), or what is wrong with it.
bool ParseJournalLine(std::string_view text, JournalLine& line, std::string& why);

}  // namespace playerfile
