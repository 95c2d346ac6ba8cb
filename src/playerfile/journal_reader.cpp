#include "playerfile/journal_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/text_form.h"
#include "playerfile/journal_file.h"

namespace playerfile {

namespace {

constexpr std::size_t Columns = 10;
constexpr std::size_t CheckedColumns = Columns + 1;

// A decimal number of at most 18 digits (no sign), or false.
bool Decimal(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// 2026-12-19T03:12:45Z.
bool JournalTimeShaped(std::string_view text) {
  return console::FollowsForm(text, "9999-99-99T99:99:99Z", '9');
}

// 1 where a byte may begin a control character: C0 but the tab and the line
// end, DEL, or the lead byte of C1 in UTF-8. Without branches, so that a
// loop over it is made of vector compares.
constexpr unsigned char MayBeControl(unsigned char byte) {
  return static_cast<unsigned char>(((byte < 0x20) & (byte != '\t') & (byte != '\n')) |
                                    (byte == 0x7F) | (byte == 0xC2));
}

// Whether any byte may begin a control character, in blocks of a fixed size
// that the compiler turns into vector compares.
bool MayHoldControl(std::string_view text) {
  constexpr std::size_t Block = 64;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; i + Block <= text.size(); i += Block) {
    unsigned char found = 0;
    for (std::size_t k = 0; k < Block; ++k) found |= MayBeControl(bytes[i + k]);
    if (found != 0) return true;
  }
  unsigned char found = 0;
  for (; i < text.size(); ++i) found |= MayBeControl(bytes[i]);
  return found != 0;
}

// Where the line holds a control character (C0 but the tab, DEL, or C1 in
// UTF-8), or npos. Its writer shows every byte of a value as its glyph, so
// one is the mark of bytes it never wrote: zeros a power loss left where an
// append had not reached the disk (which could join two lines' halves into
// one that parses), or a hand's that means the terminal shown it harm.
std::size_t ControlCharacterAt(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F ||
        (byte == 0xC2 && next >= 0x80 && next < 0xA0)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The check column: 8 lowercase hex digits, the CRC-32 of what is before
// the tab that precedes it.
bool CheckHolds(std::string_view before, std::string_view check) {
  const CheckText wanted = CheckOf(Crc32(before));
  return check.size() == wanted.size() && std::equal(wanted.begin(), wanted.end(), check.begin());
}

// A change's close: `N\ttime\tuser\thow\t\t\t\tlanded\tCOUNT\t`.
bool ParseClose(const std::array<std::string_view, CheckedColumns>& cells, JournalLine& line,
                std::string& why) {
  if (!cells[4].empty() || !cells[5].empty() || !cells[6].empty() || !cells[9].empty() ||
      !Decimal(cells[8], line.Count)) {
    why = "a close that is not N, time, user, how, landed and a count";
    return false;
  }
  line.Close = true;
  return true;
}

// The columns of a line known to hold no control character but its tabs.
bool ParseColumns(std::string_view text, JournalLine& line, std::string& why) {
  std::array<std::string_view, CheckedColumns> cells;
  std::size_t count = 0;
  std::size_t lastTab = std::string_view::npos;
  for (std::size_t at = 0;;) {
    const std::size_t tab = text.find('\t', at);
    if (count < CheckedColumns) cells[count] = text.substr(at, tab - at);
    ++count;
    if (tab == std::string_view::npos) break;
    lastTab = tab;
    at = tab + 1;
  }
  if (count != Columns && count != CheckedColumns) {
    why = std::to_string(count) + (count == 1 ? " column" : " columns") + ", not " +
          std::to_string(CheckedColumns);
    return false;
  }
  line.Checked = count == CheckedColumns;
  line.Text = line.Checked ? text.substr(0, lastTab) : text;
  if (line.Checked && !CheckHolds(line.Text, cells[10])) {
    why = "its check does not hold (a torn or altered line)";
    return false;
  }
  if (!Decimal(cells[0], line.Change) || line.Change == 0) {
    why = "the change is not a number from 1";
    return false;
  }
  if (!JournalTimeShaped(cells[1])) {
    why = "the time is not UTC as 2026-12-19T03:12:45Z";
    return false;
  }
  if (cells[2].empty() || cells[3].empty()) {
    why = cells[2].empty() ? "no user" : "no how";
    return false;
  }
  line.Time = cells[1];
  line.User = cells[2];
  line.How = cells[3];
  if (cells[7] == LandedField) {
    // No record has a field of that name: a line without its check that
    // says so is a close that lost its check, never a change of a field.
    if (!line.Checked) {
      why = "a close without its check";
      return false;
    }
    return ParseClose(cells, line, why);
  }
  if (!Decimal(cells[4], line.Player)) {
    why = "the player is not a number";
    return false;
  }
  if (cells[7].empty()) {
    why = "no field";
    return false;
  }
  line.FirstName = cells[5];
  line.LastName = cells[6];
  line.Field = cells[7];
  line.From = cells[8];
  line.To = cells[9];
  return true;
}

}  // namespace

bool ParseJournalLine(std::string_view text, JournalLine& line, std::string& why) {
  if (const std::size_t at = ControlCharacterAt(text); at != std::string_view::npos) {
    why = "a control character at byte " + std::to_string(at + 1);
    return false;
  }
  return ParseColumns(text, line, why);
}

JournalReader::JournalReader(Visit line, Bad bad, Ended ended)
    : line_(std::move(line)), bad_(std::move(bad)), ended_(std::move(ended)) {}

void JournalReader::EndChange(bool landed) {
  if (change_ == 0) return;
  if (ended_) ended_(change_, landed);
  change_ = 0;
  changeLines_ = 0;
  changeChecked_ = false;
}

void JournalReader::Take(std::string_view text, bool clean) {
  ++number_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (number_ == 1) {
    if (text == JournalHeader.substr(0, JournalHeader.size() - 1)) {
      checked_ = true;
      return;
    }
    if (text == UncheckedJournalHeader.substr(0, UncheckedJournalHeader.size() - 1)) return;
  }
  JournalLine line;
  std::string why;
  const bool parsed = clean ? ParseColumns(text, line, why) : ParseJournalLine(text, line, why);
  if (!parsed) return bad_(number_, why);
  if (!line.Checked && checked_) return bad_(number_, "no check, where the lines before have one");
  checked_ = checked_ || line.Checked;
  line.Number = number_;
  if (line.Change != change_) EndChange(!changeChecked_);
  if (line.Close) {
    if (line.Change != change_ || line.Count != changeLines_) {
      bad_(number_, "change " + std::to_string(line.Change) + " closed with " +
                        std::to_string(line.Count) + " lines, of which " +
                        std::to_string(line.Change == change_ ? changeLines_ : 0) +
                        " are whole (a cut change)");
      return EndChange(false);
    }
    return EndChange(true);
  }
  change_ = line.Change;
  ++changeLines_;
  changeChecked_ = changeChecked_ || line.Checked;
  line_(line);
}

void JournalReader::Feed(std::string_view piece) {
  // Told for the whole piece in one pass: its lines are looked at one by one
  // only when it may hold a control character.
  const bool clean = !MayHoldControl(piece);
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    if (overlong_ || pending_.size() + part.size() > LongestLine) {
      // Not held: only its end is waited for.
      overlong_ = true;
      pending_.clear();
      pendingClean_ = true;
    } else if (end == std::string_view::npos) {
      pending_.append(part);
      pendingClean_ = pendingClean_ && clean;
    }
    if (end == std::string_view::npos) return;
    piece.remove_prefix(end + 1);
    if (overlong_) {
      ++number_;
      bad_(number_, "a line longer than " + std::to_string(LongestLine) + " bytes");
      overlong_ = false;
    } else if (pending_.empty()) {
      Take(part, clean);
    } else {
      pending_.append(part);
      Take(pending_, pendingClean_ && clean);
      pending_.clear();
      pendingClean_ = true;
    }
  }
}

void JournalReader::Finish() {
  if (overlong_) {
    ++number_;
    bad_(number_, "a line longer than " + std::to_string(LongestLine) + " bytes");
  } else if (!pending_.empty()) {
    ++number_;
    bad_(number_, "a line without its end (torn by a crash)");
  }
  EndChange(!changeChecked_);
  pending_.clear();
  pendingClean_ = true;
  overlong_ = false;
}

}  // namespace playerfile
