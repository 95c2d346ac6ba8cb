#include "playerfile/journal_reader.h"

#include <array>
#include <utility>

#include "console/text_form.h"
#include "playerfile/journal_file.h"

namespace playerfile {

namespace {

constexpr std::size_t Columns = 10;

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

// The columns of a line known to hold no control character but its tabs.
bool ParseColumns(std::string_view text, JournalLine& line, std::string& why) {
  std::array<std::string_view, Columns> cells;
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    const std::size_t tab = text.find('\t', at);
    if (count < Columns) cells[count] = text.substr(at, tab - at);
    ++count;
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (count != Columns) {
    why = std::to_string(count) + (count == 1 ? " column" : " columns") + ", not " +
          std::to_string(Columns);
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
  if (!Decimal(cells[4], line.Player)) {
    why = "the player is not a number";
    return false;
  }
  if (cells[7].empty()) {
    why = "no field";
    return false;
  }
  line.Time = cells[1];
  line.User = cells[2];
  line.How = cells[3];
  line.FirstName = cells[5];
  line.LastName = cells[6];
  line.Field = cells[7];
  line.From = cells[8];
  line.To = cells[9];
  line.Text = text;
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

JournalReader::JournalReader(Visit line, Bad bad) : line_(std::move(line)), bad_(std::move(bad)) {}

void JournalReader::Take(std::string_view text, bool clean) {
  ++number_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (number_ == 1 && text == JournalHeader.substr(0, JournalHeader.size() - 1)) return;
  JournalLine line;
  std::string why;
  const bool parsed = clean ? ParseColumns(text, line, why) : ParseJournalLine(text, line, why);
  if (!parsed) return bad_(number_, why);
  line.Number = number_;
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
  pending_.clear();
  pendingClean_ = true;
  overlong_ = false;
}

}  // namespace playerfile
