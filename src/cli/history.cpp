#include "cli/history.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "cli/journal_scan.h"
#include "cli/json_line.h"
#include "console/cp437.h"
#include "console/utf8.h"
#include "miners/field_table.h"
#include "playerfile/journal_file.h"

namespace cli {

namespace {

// `text` as valid UTF-8: a byte that begins no character (a forged line's)
// as the listing shows a record's byte, its code page glyph.
void AppendValidUtf8(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t codePoint = 0;
    std::size_t size = console::NextCharacter(text, codePoint);
    if (size == 0) {
      out += console::cp437::Glyph(static_cast<std::uint8_t>(text.front()));
      size = 1;
    } else {
      out.append(text.data(), size);
    }
    text.remove_prefix(size);
  }
}

// A value column as JSON: a number where the field is one of numbers and
// the value is one, as -n and -v give it.
void Value(JsonLine& json, std::string_view key, const miners::FieldMeaning* field,
           std::string_view value) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (field != nullptr && field->Kind != miners::ValueKind::Text && !value.empty() &&
      error == std::errc() && end == value.data() + value.size()) {
    json.Number(key, number);
  } else {
    json.String(key, value);
  }
}

// Everything but the closing brace: `landed` comes when the change ends.
void AppendJson(std::string& out, const playerfile::JournalLine& line) {
  const miners::FieldMeaning* field = miners::FieldForColumn(line.Field);
  JsonLine json(out);
  json.Number("change", line.Change)
      .String("time", line.Time)
      .String("user", line.User)
      .String("how", line.How)
      .Number("player", line.Player)
      .String("first_name", line.FirstName)
      .String("last_name", line.LastName)
      .String("field", line.Field);
  Value(json, "from", field, line.From);
  Value(json, "to", field, line.To);
}

// The lines of the change being read that the query keeps, held until it
// is known whether the change landed.
class HeldLines {
 public:
  void Hold(std::string& text) {
    ends_.push_back(text_.size() + text.size());
    text_ += text;
    text.clear();
  }
  // Each held line to `out`, ended by `end`.
  void Give(OutputStream& out, std::string_view end) {
    std::size_t from = 0;
    for (const std::size_t to : ends_) {
      out.Buffer().append(text_, from, to - from);
      out.Buffer() += end;
      out.Commit();
      from = to;
    }
    text_.clear();
    ends_.clear();
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

}  // namespace

std::optional<RunFailure> ShowHistory(playerfile::FileOps& files, const HistoryQuery& query,
                                      OutputStream& out) {
  // Written with the first line given, or at the end of a journal read
  // through: nothing reaches standard output before a journal that cannot
  // be read is told.
  bool headed = query.Json;
  const auto head = [&] {
    if (!headed) out.Write(HistoryHeader);
    headed = true;
  };
  HeldLines held;
  std::string line;
  const auto ended = [&](std::int64_t, bool landed) {
    head();
    held.Give(out, query.Json ? (landed ? ",\"landed\":true}\n" : ",\"landed\":false}\n")
                              : (landed ? "\tyes\n" : "\tno\n"));
  };
  const JournalScan scan = ScanJournal(files, query.Path,
                                       [&](const playerfile::JournalLine& given) {
                                         if (query.Player && given.Player != *query.Player) return;
                                         if (!query.Since.empty() && given.Time < query.Since)
                                           return;
                                         if (query.Json) {
                                           AppendJson(line, given);
                                         } else {
                                           AppendValidUtf8(line, given.Text);
                                         }
                                         held.Hold(line);
                                       },
                                       {.Ended = ended, .PlayerFile = query.FileName});
  if (scan.Failure) return scan.Failure;
  // A journal not made yet is an empty history: the header alone.
  head();
  return std::nullopt;
}

}  // namespace cli
