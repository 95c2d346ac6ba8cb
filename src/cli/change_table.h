#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/listing.h"
#include "miners/field_table.h"

namespace cli {

// A spreadsheet's UTF-8 byte-order mark, taken at the start of a table.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The most players a game's file holds: 0 to 32767, its 16-bit count.
inline constexpr std::size_t GamePlayers = 32768;

// The largest table there is any sense in reading: a listing of the game's
// largest file at its longest (the header and a line a player, each as long
// as the longest listing line, with a spreadsheet's CR and its byte-order
// mark), about 10 MB. It is read whole, so more (/dev/zero, the wrong file)
// is refused before it is. Everyday names take a fifth of that, so a listing
// of a larger file still fits.
inline constexpr std::size_t LargestTable =
    ByteOrderMark.size() + (GamePlayers + 1) * (LongestListingLine + 1);

// Why a table past LargestTable is refused, for its error line.
std::string TooLargeTable();

// What is wrong with a line of a table: its number (from 1) and why.
struct TableError {
  std::int64_t Line = 0;
  std::string Message;
  friend bool operator==(const TableError&, const TableError&) = default;
};

// A line of a table, read: the player it names and its cells, by field.
struct TableLine {
  std::int64_t Number = 0;
  // None when the player cell holds no player number (an error says so).
  std::optional<std::int64_t> Player;
  // Each field's cell, by the field's place in the field table; empty for a
  // field the table has no column for, or whose cell is empty: either way
  // the player's value is kept. The text lies in the table's own.
  std::array<std::string_view, miners::Fields.size()> Cells{};
  // The same cell as the table writes it, where a spreadsheet's quotes were
  // taken off it; empty otherwise.
  std::array<std::string_view, miners::Fields.size()> Quoted{};
  // What is wrong with the line as a line: its cells, its player.
  std::vector<TableError> Errors;
};

// Whether the line's cell for `field` shows what the listing shows for the
// record: as read, or as written with its quotes (the listing's own form of
// a value that begins and ends with one).
bool CellListedAs(const TableLine& line, const playerfile::PlayerRecord& record,
                  const miners::FieldMeaning& field);

// A table of values in the listing's form, as a spreadsheet may have saved
// it: tab-separated cells, the first line naming the columns ("player", and
// any of the listing's other columns, in any order), then a line a player.
// Line ends may be LF or CR LF, a UTF-8 byte-order mark may open the table,
// blank lines are passed over, and a cell (a column's name too) may be
// quoted, a quote inside doubled ("Bo ""Ace"" Lee"). What a cell's value means is the field
// table's (ReadFieldValue); this reads the table's form. Reading is done in
// place: `text` must outlive the table.
class ChangeTable {
 public:
  explicit ChangeTable(std::string_view text);

  // What is wrong with the header; the lines can be read only when nothing.
  const std::vector<TableError>& HeaderErrors() const { return headerErrors_; }
  // Whether the header names the field's column.
  bool HasColumn(const miners::FieldMeaning& field) const {
    return std::find(columns_.begin(), columns_.end(), &field) != columns_.end();
  }

  // The next line that is not blank, into `line` (its errors, if any, with
  // it); false at the end of the table.
  bool Next(TableLine& line);

 private:
  // The next line of the text without its line end; false at the end.
  bool NextLine(std::string_view& line);
  // The cells of a line, split at its tabs, into `cells` (reused line by
  // line); a quoted cell without its quotes, which may lie in unquoted_.
  void SplitCells(std::string_view line, std::vector<std::string_view>& cells);
  // Each cell of the line read last as written, where its quotes were
  // taken off; empty otherwise.
  std::vector<std::string_view> quoted_;

  std::string_view rest_;
  std::int64_t lineNumber_ = 0;
  // The field of each cell, by its place; null for the player cell.
  std::vector<const miners::FieldMeaning*> columns_;
  std::size_t playerCell_ = 0;
  std::vector<TableError> headerErrors_;
  // Reused from line to line: a large table makes no allocation a line.
  std::vector<std::string_view> cells_;
  // The cells of the line read last that held a doubled quote, unquoted.
  std::string unquoted_;
};

}  // namespace cli
