// A table of values in the listing's form, as an operator or a spreadsheet
// writes it: its header, its cells, its line ends, and everything wrong
// with it, each with its line.

#include "cli/change_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/listing_lines.h"

namespace cli {
namespace {

// A line as read, in one string: "LINE: player P [column='cell']...", or
// "LINE: error MESSAGE" for each error.
std::vector<std::string> Read(std::string_view text) {
  ChangeTable table(text);
  std::vector<std::string> lines;
  for (const TableError& error : table.HeaderErrors()) {
    lines.push_back(std::to_string(error.Line) + ": error " + error.Message);
  }
  TableLine line;
  while (table.Next(line)) {
    std::string read = std::to_string(line.Number) + ": player " +
                       (line.Player ? std::to_string(*line.Player) : "none");
    for (const miners::FieldMeaning& field : miners::Fields) {
      const std::string_view cell = line.Cells[static_cast<std::size_t>(field.Id)];
      if (!cell.empty()) read += " " + std::string(field.Column) + "='" + std::string(cell) + "'";
    }
    lines.push_back(read);
    for (const TableError& error : line.Errors) {
      lines.push_back(std::to_string(error.Line) + ": error " + error.Message);
    }
  }
  return lines;
}

struct TableCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;
  friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.Name; }
};

class ChangeTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(ChangeTableTest, ReadsEveryLineAndEveryFault) {
  EXPECT_EQ(Read(GetParam().Text), GetParam().Lines);
}

const std::string Columns =
    "; the columns are player, first_name, last_name, gold, coins_on_hand, coins_in_bank, "
    "laborers, carts, mines, turns_left, slot, date_last_played";

INSTANTIATE_TEST_SUITE_P(
    Headers, ChangeTableTest,
    ::testing::Values(
        TableCase{"Empty", "", {"1: error no header line: the first line names the columns"}},
        TableCase{"BlankLinesOnly",
                  "\n\r\n",
                  {"1: error no header line: the first line names the columns"}},
        TableCase{"HeaderAlone", "player\tgold\n", {}},
        TableCase{"ColumnsInAnyOrder", "carts\tplayer\n7\t2\n", {"2: player 2 carts='7'"}},
        TableCase{
            "BlankLinesBeforeTheHeader", "\n\nplayer\tgold\n1\t5\n", {"4: player 1 gold='5'"}},
        TableCase{"UnknownColumn",
                  "player\tsilver\tGold\n1\t2\t3\n",
                  {"1: error no column is named 'silver'" + Columns,
                   "1: error no column is named 'Gold'" + Columns}},
        // A column name of a megabyte (a wrong file, say): its message
        // stays a line a person reads.
        TableCase{"LongUnknownColumnIsCut",
                  "player\t" + std::string(1 << 20, 'g') + "\n",
                  {"1: error no column is named '" + std::string(40, 'g') + "\u2026'" + Columns}},
        TableCase{"ColumnTwice", "player\tgold\tgold\n", {"1: error column 'gold' is named twice"}},
        TableCase{"NoPlayerColumn",
                  "gold\tcarts\n1\t2\n",
                  {"1: error no column is named 'player', and the table needs one"}},
        TableCase{
            "PlayerColumnTwice", "player\tplayer\n", {"1: error column 'player' is named twice"}},
        // A spreadsheet's comma-separated export: told what a table is.
        TableCase{"CommasButNoTab",
                  "\xEF\xBB\xBFplayer,gold\r\n1,5\r\n",
                  {"1: error the header holds commas but no tab: a table is tab-separated (save "
                   "it as tab-separated text)"}},
        // A comma inside a tab-separated header is an odd column name, no more.
        TableCase{"CommaBesideATab",
                  "player\tgold,carts\n",
                  {"1: error no column is named 'gold,carts'" + Columns}}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Lines, ChangeTableTest,
    ::testing::Values(
        // A spreadsheet's export: a byte-order mark, CR LF, blank lines,
        // no line end at the very end.
        TableCase{
            "SpreadsheetExport",
            "\xEF\xBB\xBFplayer\tgold\tfirst_name\r\n1\t5\tAnn\r\n\r\n3\t-2\tBo\r\n\r\n4\t7\t",
            {"2: player 1 first_name='Ann' gold='5'", "4: player 3 first_name='Bo' gold='-2'",
             "6: player 4 gold='7'"}},
        TableCase{"EmptyCellsKeepTheirValues",
                  "player\tgold\tcarts\tdate_last_played\n1\t\t4\t\n2\t9\t\t\n",
                  {"2: player 1 carts='4'", "3: player 2 gold='9'"}},
        TableCase{"TheListingItself",
                  std::string(testing::ListingHeaderLine) + testing::SampleLine(7),
                  {"2: player 7 first_name='Cora' last_name='Quarry' gold='1007' "
                   "coins_on_hand='207' coins_in_bank='30007' laborers='19' carts='10' mines='8' "
                   "turns_left='3' slot='7' date_last_played='03/17/1994'"}},
        // What a cell's value means is the field's: the cell as it stands.
        TableCase{"CellsAreTakenAsTheyStand",
                  "player\tgold\tcarts\tfirst_name\tslot\n1\t12x\t 4\t\x1b\t$FFFF\n",
                  {"2: player 1 first_name='\x1b' gold='12x' carts=' 4' slot='$FFFF'"}},
        TableCase{"ALoneCarriageReturnStaysInItsCell",
                  "player\tlast_name\n1\ta\rb\n",
                  {"2: player 1 last_name='a\rb'"}},
        // A spreadsheet quotes a cell that holds a quote or a tab, and
        // may quote any other; each quote inside is doubled.
        TableCase{"QuotedCells",
                  "\"player\"\t\"first_name\"\tlast_name\tgold\r\n"
                  "\"1\"\t\"Bo \"\"Ace\"\"\"\t\"\"\"\"\t\"5\"\r\n"
                  "2\t\"a\tb\"\t\"\"\t\r\n",
                  {"2: player 1 first_name='Bo \"Ace\"' last_name='\"' gold='5'",
                   "3: player 2 first_name='a\tb'"}},
        // A quote that opens no whole quoted cell is the cell's own, as the
        // listing shows a name that holds one.
        TableCase{"QuotesOfTheListingsOwnForm",
                  "player\tfirst_name\tlast_name\n"
                  "1\t\"Bo\t\"A\"ce\n"
                  "2\tO\"Neil\t\"x\"\"\n",
                  {"2: player 1 first_name='\"Bo' last_name='\"A\"ce'",
                   "3: player 2 first_name='O\"Neil' last_name='\"x\"\"'"}},
        // Quoted cells of one line leave those of the next as they were.
        TableCase{"DoubledQuotesLineAfterLine",
                  "player\tfirst_name\tlast_name\n"
                  "1\t\"a\"\"\"\t\"b\"\"\"\n"
                  "2\t\"\"\"c\"\t\"\"\"d\"\n",
                  {"2: player 1 first_name='a\"' last_name='b\"'",
                   "3: player 2 first_name='\"c' last_name='\"d'"}},
        TableCase{"TooFewCells",
                  "player\tgold\tcarts\n1\t5\n",
                  {"2: player none", "2: error 2 cells; the header has 3 columns"}},
        TableCase{"TooManyCells",
                  "player\tgold\n1\t5\t\n",
                  {"2: player none", "2: error 3 cells; the header has 2 columns"}},
        TableCase{"OneCell",
                  "player\tgold\n7\n",
                  {"2: player none", "2: error 1 cell; the header has 2 columns"}},
        TableCase{"EmptyPlayer",
                  "player\tgold\n\t5\n",
                  {"2: player none gold='5'",
                   "2: error player: a player number is needed (0 to 22605091)"}},
        TableCase{"PlayerNotANumber",
                  "player\tgold\n-1\t5\n+2\t5\n 3\t5\n",
                  {"2: player none gold='5'",
                   "2: error player: '-1' is not a player number: decimal digits, 0 to 22605091",
                   "3: player none gold='5'",
                   "3: error player: '+2' is not a player number: decimal digits, 0 to 22605091",
                   "4: player none gold='5'",
                   "4: error player: ' 3' is not a player number: decimal digits, 0 to 22605091"}},
        TableCase{"PlayerWithLeadingZeros", "player\tgold\n007\t5\n", {"2: player 7 gold='5'"}},
        // The same players as -p takes: to the last place the file's
        // positions reach.
        TableCase{"HighestPlayer", "player\n22605091\n", {"2: player 22605091"}},
        TableCase{
            "PlayerPastEveryFile",
            "player\n22605092\n1234567890123456789\n",
            {"2: player none", "2: error player: '22605092' is past every player: 0 to 22605091",
             "3: player none",
             "3: error player: '1234567890123456789' is past every player: 0 to 22605091"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace cli
