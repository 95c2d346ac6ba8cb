#include "cli/change_table.h"

#include <algorithm>
#include <variant>

#include "cli/messages.h"
#include "cli/player_number.h"

namespace cli {

namespace {

constexpr std::string_view PlayerColumn = "player";

// The cells of a line, split at its tabs, into `cells` (reused line by line).
void SplitCells(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  for (;;) {
    const std::size_t tab = line.find('\t');
    cells.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return;
    line.remove_prefix(tab + 1);
  }
}

std::string ColumnNames() {
  std::string names(PlayerColumn);
  for (const miners::FieldMeaning& field : miners::Fields)
    names += ", " + std::string(field.Column);
  return names;
}

}  // namespace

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
    }
  }
  return true;
}

}  // namespace cli
