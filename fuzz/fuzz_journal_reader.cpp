// The journal's reader on any bytes: fed whole and fed in pieces cut where
// the input says, it must give the same lines and tell the same bad ones,
// each as the journal's own splitting into lines says (a line end ends a
// line; a line longer than LongestLine is told, never given; a last line
// without its end is told as torn). Each piece is a copy of its own, freed
// as soon as it is fed, so a view the reader kept into it shows up at once
// (the address sanitizer). A line given holds no control character but the
// tab, its columns are views into it, and they join back into it. Each
// change is told landed exactly when it is closed by a line that counts its
// whole lines, each with its check, or when none of them had one and no
// close came (a journal of before checks); a line without a check after one
// with it is never given.
//
// The input: a first byte whose low four bits are how many cuts follow and
// whose bit 4 asks for a long run of letters at the first cut (to reach
// LongestLine, whose edge the second byte then picks); each cut two bytes
// (little-endian, taken modulo the text's length); then the text.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playerfile/journal_file.h"
#include "playerfile/journal_reader.h"

namespace {

using playerfile::JournalLine;
using playerfile::JournalReader;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_journal_reader: %s: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(detail.size(), 200)), detail.data());
  std::abort();
}

bool Within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// A line given, checked while its views are alive, kept as text.
std::string Given(const JournalLine& line) {
  const std::string_view text = line.Text;
  if (text.size() > JournalReader::LongestLine) Fail("a line past LongestLine given", text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // C0 but the tab, DEL, and C1 as UTF-8 writes it.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F ||
        (byte == 0xC2 && next >= 0x80 && next < 0xA0)) {
      Fail("a control character given", text);
    }
  }
  const std::string_view columns[] = {line.Time,     line.User,  line.How,  line.FirstName,
                                      line.LastName, line.Field, line.From, line.To};
  for (const std::string_view column : columns) {
    if (!Within(column, text)) Fail("a column outside its line", text);
  }
  // The columns are the line's, split at its tabs.
  std::vector<std::string_view> cells;
  for (std::size_t from = 0;;) {
    const std::size_t tab = text.find('\t', from);
    cells.push_back(text.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  if (cells.size() != 10) Fail("a line given without ten columns", text);
  std::int64_t change = 0;
  std::int64_t player = 0;
  std::from_chars(cells[0].begin(), cells[0].end(), change);
  std::from_chars(cells[4].begin(), cells[4].end(), player);
  const std::string_view split[] = {cells[1], cells[2], cells[3], cells[5],
                                    cells[6], cells[7], cells[8], cells[9]};
  if (change != line.Change || change < 1 || player != line.Player ||
      !std::equal(std::begin(split), std::end(split), std::begin(columns))) {
    Fail("the columns given are not the line's", text);
  }
  return std::to_string(line.Number) + ":" + std::string(text);
}

struct Read {
  std::vector<std::string> Lines;
  std::vector<std::string> Bad;
  // Each change as it ended: "+N" landed, "-N" not.
  std::vector<std::string> Ended;
  bool operator==(const Read&) const = default;
};

std::string EndOf(std::int64_t change, bool landed) {
  return (landed ? "+" : "-") + std::to_string(change);
}

Read ReadCut(std::string_view text, const std::vector<std::size_t>& cuts) {
  Read read;
  JournalReader reader(
      [&](const JournalLine& line) { read.Lines.push_back(Given(line)); },
      [&](std::int64_t number, std::string_view why) {
        if (why.empty()) Fail("a bad line told without why", "");
        read.Bad.push_back(std::to_string(number) + ": " + std::string(why));
      },
      [&](std::int64_t change, bool landed) { read.Ended.push_back(EndOf(change, landed)); });
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    cut = std::max(cut, from);
    const std::size_t size = cut - from;
    // Its own copy, gone once fed.
    auto piece = std::make_unique<char[]>(size + 1);
    std::copy_n(text.data() + from, size, piece.get());
    reader.Feed({piece.get(), size});
    piece.reset();
    from = cut;
  }
  reader.Feed(text.substr(from));
  reader.Finish();
  return read;
}

// The journal split into lines as its format says, each told as the parse
// of one line tells it, and its changes as its closes and checks say.
Read Expected(std::string_view text) {
  Read read;
  const std::string header(
      playerfile::JournalHeader.substr(0, playerfile::JournalHeader.size() - 1));
  const std::string unchecked(
      playerfile::UncheckedJournalHeader.substr(0, playerfile::UncheckedJournalHeader.size() - 1));
  bool checks = false;
  // The change whose lines are being read: its number (0: none), how many,
  // whether any had its check.
  std::int64_t change = 0;
  std::int64_t count = 0;
  bool anyChecked = false;
  const auto endChange = [&](bool landed) {
    if (change != 0) read.Ended.push_back(EndOf(change, landed));
    change = 0;
    count = 0;
    anyChecked = false;
  };
  const std::string overlong =
      "a line longer than " + std::to_string(JournalReader::LongestLine) + " bytes";
  std::int64_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    const std::string place = std::to_string(number) + ": ";
    if (line.size() > JournalReader::LongestLine) {
      read.Bad.push_back(place + overlong);
      continue;
    }
    if (end == std::string_view::npos) {
      read.Bad.push_back(place + "a line without its end (torn by a crash)");
      continue;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (number == 1 && line == header) {
      checks = true;
      continue;
    }
    if (number == 1 && line == unchecked) continue;
    JournalLine parsed;
    std::string why;
    if (!playerfile::ParseJournalLine(line, parsed, why)) {
      read.Bad.push_back(place + why);
      continue;
    }
    if (!parsed.Checked && checks) {
      read.Bad.push_back(place + "no check, where the lines before have one");
      continue;
    }
    checks = checks || parsed.Checked;
    if (parsed.Change != change) endChange(!anyChecked);
    if (parsed.Close) {
      if (parsed.Change != change || parsed.Count != count) {
        read.Bad.push_back(place + "change " + std::to_string(parsed.Change) + " closed with " +
                           std::to_string(parsed.Count) + " lines, of which " +
                           std::to_string(parsed.Change == change ? count : 0) +
                           " are whole (a cut change)");
        endChange(false);
      } else {
        endChange(true);
      }
      continue;
    }
    change = parsed.Change;
    ++count;
    anyChecked = anyChecked || parsed.Checked;
    // Given without its check.
    read.Lines.push_back(std::to_string(number) + ":" + std::string(parsed.Text));
  }
  endChange(!anyChecked);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t at = 1;
  const std::size_t cutCount = data[0] & 0x0F;
  const bool stretch = (data[0] & 0x10) != 0;
  std::size_t edge = 0;
  if (stretch && at < size) edge = data[at++];
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < cutCount && at + 1 < size; ++i, at += 2) {
    marks.push_back(static_cast<std::size_t>(data[at]) | static_cast<std::size_t>(data[at + 1])
                                                             << 8);
  }
  std::string text(reinterpret_cast<const char*>(data) + at, size - at);
  for (std::size_t& mark : marks) mark %= text.size() + 1;
  if (stretch) {
    // A run that takes the line it falls in to either side of LongestLine.
    const std::size_t place = marks.empty() ? 0 : marks.front();
    text.insert(place, JournalReader::LongestLine - 128 + edge, 'a');
    for (std::size_t& mark : marks)
      mark += mark > place ? JournalReader::LongestLine - 128 + edge : 0;
  }
  std::sort(marks.begin(), marks.end());

  const Read whole = ReadCut(text, {});
  const Read inPieces = ReadCut(text, marks);
  if (!(inPieces == whole)) Fail("read in pieces, not what it is whole", text);
  if (!(whole == Expected(text))) Fail("not the lines the text is split into", text);

  // A line given parses on its own, to the same columns, and so does it
  // with its check put back.
  for (const std::string& given : whole.Lines) {
    const std::string_view line = std::string_view(given).substr(given.find(':') + 1);
    JournalLine parsed;
    std::string why;
    if (!playerfile::ParseJournalLine(line, parsed, why)) Fail("a line given does not parse", line);
    if (parsed.Text.data() != line.data() || parsed.Change == 0 || parsed.Close)
      Fail("a parse not of its line", line);
    std::string checked;
    playerfile::AppendChecked(checked, line);
    checked.pop_back();
    if (!playerfile::ParseJournalLine(checked, parsed, why) || !parsed.Checked ||
        parsed.Text != line) {
      Fail("a line with its check does not parse to the same", checked);
    }
  }
  return 0;
}
