#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/field_value.h"
#include "editor/field_table.h"

namespace cli {

// What is wrong with a line of a table: its number (from 1) and why.
struct TableError {
  std::int64_t Line = 0;
  std::string Message;
  friend bool operator==(const TableError&, const TableError&) = default;
};

// A line of a table, read: the player it names and the values of its cells.
struct TableLine {
  std::int64_t Number = 0;
  // None when the player cell holds no player number (an error says so).
  std::optional<std::int64_t> Player;
  // The slot cell, when it holds one: a check, for the slot is set by nobody.
  std::optional<std::int32_t> Slot;
  FieldValues Values;
  std::vector<TableError> Errors;
};

// A table of values in the listing's form, as a spreadsheet may have saved
// it: tab-separated cells, the first line naming the columns ("player", and
// any of the listing's other columns, in any order), then a line a player.
// An empty cell keeps the player's value. Line ends may be LF or CR LF, a
// UTF-8 byte-order mark may open the table, and blank lines are passed over.
// Reading is done in place: `text` must outlive the table.
class ChangeTable {
 public:
  explicit ChangeTable(std::string_view text);

  // What is wrong with the header; the lines can be read only when nothing.
  const std::vector<TableError>& HeaderErrors() const { return headerErrors_; }

  // The next line that is not blank, into `line` (its errors, if any, with
  // it); false at the end of the table.
  bool Next(TableLine& line);

 private:
  // The next line of the text without its line end; false at the end.
  bool NextLine(std::string_view& line);

  std::string_view rest_;
  std::int64_t lineNumber_ = 0;
  // The field of each cell, by its place; null for the player cell.
  std::vector<const editor::FieldMeaning*> columns_;
  std::size_t playerCell_ = 0;
  std::vector<TableError> headerErrors_;
  // Reused from line to line: a large table makes no allocation a line.
  std::vector<std::string_view> cells_;
};

}  // namespace cli
