#include "cli/change_table.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "cli/messages.h"
#include "cli/player_number.h"

namespace cli {

namespace {

constexpr std::string_view PlayerColumn = "player";

constexpr char Quote = '"';

// Where the quoted cell at the start of `line` ends (behind its closing
// quote), and whether it holds a doubled quote; none when it is not one
// whole: no closing quote, or more behind it before the tab.
struct QuotedEnd {
  std::size_t End = 0;
  bool Doubled = false;
};
std::optional<QuotedEnd> QuotedCell(std::string_view line) {
  QuotedEnd quoted;
  for (std::size_t at = 1;;) {
    const std::size_t quote = line.find(Quote, at);
    if (quote == std::string_view::npos) return std::nullopt;
    if (quote + 1 < line.size() && line[quote + 1] == Quote) {
      quoted.Doubled = true;
      at = quote + 2;
      continue;
    }
    if (quote + 1 < line.size() && line[quote + 1] != '\t') return std::nullopt;
    quoted.End = quote + 1;
    return quoted;
  }
}

}  // namespace

void ChangeTable::SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  quoted_.clear();
  // Room for every cell unquoted, made before the first: the cells point
  // into it.
  unquoted_.clear();
  unquoted_.reserve(line.size());
  for (;;) {
    // A spreadsheet quotes a cell that holds a quote or a tab, doubling
    // each quote inside. A quote that does not open such a cell whole is
    // the cell's own character, as the listing shows it.
    const std::optional<QuotedEnd> quoted =
        line.starts_with(Quote) ? QuotedCell(line) : std::nullopt;
    std::size_t end = 0;
    quoted_.push_back(quoted ? line.substr(0, quoted->End) : std::string_view());
    if (quoted && !quoted->Doubled) {
      cells.push_back(line.substr(1, quoted->End - 2));
      end = quoted->End;
    } else if (quoted) {
      const std::size_t at = unquoted_.size();
      for (std::size_t i = 1; i + 1 < quoted->End; ++i) {
        unquoted_.push_back(line[i]);
        if (line[i] == Quote) ++i;
      }
      cells.push_back(std::string_view(unquoted_).substr(at));
      end = quoted->End;
    } else {
      end = line.find('\t');
      cells.push_back(line.substr(0, end));
    }
    if (end >= line.size()) return;
    line.remove_prefix(end + 1);
  }
}

namespace {

std::string ColumnNames() {
  std::string names(PlayerColumn);
  for (const miners::FieldMeaning& field : miners::Fields)
    names += ", " + std::string(field.Column);
  return names;
}

}  // namespace

bool CellListedAs(const TableLine& line, const playerfile::PlayerRecord& record,
                  const miners::FieldMeaning& field) {
  const auto at = static_cast<std::size_t>(field.Id);
  return ListedAs(record, field, line.Cells[at]) ||
         (!line.Quoted[at].empty() && ListedAs(record, field, line.Quoted[at]));
}

std::string TooLargeTable() {
  return "larger than any listing (more than " + std::to_string(LargestTable) +
         " bytes); nothing was written";
}

ChangeTable::ChangeTable(std::string_view text) : rest_(text) {
  if (rest_.starts_with(ByteOrderMark)) rest_.remove_prefix(ByteOrderMark.size());

  std::string_view header;
  do {
    if (!NextLine(header)) {
      headerErrors_.push_back({1, "no header line: the first line names the columns"});
      return;
    }
  } while (header.empty());

  // A spreadsheet's default export: said as what it is, not as one column
  // of an odd name.
  if (header.find(',') != std::string_view::npos && header.find('\t') == std::string_view::npos) {
    headerErrors_.push_back({lineNumber_,
                             "the header holds commas but no tab: a table is tab-separated (save "
                             "it as tab-separated text)"});
    return;
  }

  std::vector<std::string_view> cells;
  SplitCells(header, cells);
  bool player = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view name = cells[i];
    const miners::FieldMeaning* field = miners::FieldForColumn(name);
    const bool again = std::find(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(i),
                                 name) != cells.begin() + static_cast<std::ptrdiff_t>(i);
    if (again) {
      headerErrors_.push_back({lineNumber_, "column " + Quoted(name) + " is named twice"});
    } else if (name == PlayerColumn) {
      player = true;
      playerCell_ = i;
    } else if (field == nullptr) {
      headerErrors_.push_back({lineNumber_, "no column is named " + Quoted(name) +
                                                "; the columns are " + ColumnNames()});
    }
    columns_.push_back(field);
  }
  if (!player) {
    headerErrors_.push_back({lineNumber_, "no column is named 'player', and the table needs one"});
  }
}

bool ChangeTable::NextLine(std::string_view& line) {
  if (rest_.empty()) return false;
  ++lineNumber_;
  const std::size_t end = rest_.find('\n');
  line = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  // A spreadsheet's CR LF: the CR belongs to the line end, not to the cell.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return true;
}

bool ChangeTable::Next(TableLine& line) {
  if (!headerErrors_.empty()) return false;
  std::string_view text;
  do {
    if (!NextLine(text)) return false;
  } while (text.empty());

  line.Number = lineNumber_;
  line.Player.reset();
  line.Cells = {};
  line.Quoted = {};
  line.Errors.clear();
  const auto fail = [&](std::string message) {
    line.Errors.push_back({lineNumber_, std::move(message)});
  };

  std::vector<std::string_view>& cells = cells_;
  SplitCells(text, cells);
  if (cells.size() != columns_.size()) {
    const auto count = [](std::size_t n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    fail(count(cells.size(), "cell") + "; the header has " + count(columns_.size(), "column"));
    return true;
  }
  const std::variant<std::int32_t, std::string> player = ReadPlayerNumber(cells[playerCell_]);
  if (const std::int32_t* number = std::get_if<std::int32_t>(&player)) {
    line.Player = *number;
  } else {
    fail("player: " + std::get<std::string>(player));
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (const miners::FieldMeaning* field = columns_[i]) {
      line.Cells[static_cast<std::size_t>(field->Id)] = cells[i];
      line.Quoted[static_cast<std::size_t>(field->Id)] = quoted_[i];
    }
  }
  return true;
}

}  // namespace cli
