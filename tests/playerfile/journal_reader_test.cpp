// The journal's reader: each complete line in its columns, however the
// journal is cut into pieces; the header stepped over; a line that does not
// parse, a torn last line and a hostile long one told by their numbers and
// left out; each change told landed only when closed with the count of its
// lines, each whole with its check (or, in a journal written before checks,
// as it stands).

#include "playerfile/journal_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playerfile/journal_file.h"

namespace playerfile {
namespace {

struct Read {
  std::vector<std::string> Lines;  // change, player, field, from, to of each
  std::vector<std::string> Bad;    // number: why
  std::string Ended;               // each change, + landed or - not
};

Read ReadInPieces(const std::string& text, std::size_t piece) {
  Read read;
  JournalReader reader(
      [&](const JournalLine& line) {
        read.Lines.push_back(std::to_string(line.Number) + ":" + std::to_string(line.Change) + " " +
                             std::to_string(line.Player) + " " + std::string(line.Field) + " " +
                             std::string(line.From) + ">" + std::string(line.To) + " " +
                             std::string(line.User) + "/" + std::string(line.How));
      },
      [&](std::int64_t number, std::string_view why) {
        read.Bad.push_back(std::to_string(number) + ": " + std::string(why));
      },
      [&](std::int64_t change, bool landed) {
        read.Ended += (landed ? "+" : "-") + std::to_string(change) + " ";
      });
  for (std::size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
  reader.Finish();
  return read;
}

const std::string Header(UncheckedJournalHeader);
const std::string Good = "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\tRené\tDubois\tgold\t500\t900\n";

// A line as it is written now: with its check.
std::string Checked(std::string line) {
  std::string text;
  AppendChecked(text, line.substr(0, line.size() - 1));
  return text;
}

// Change `change` of the lines given, each checked, and its close.
std::string Landed(const std::string& lines, int change, int count) {
  std::string text;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    text += Checked(lines.substr(at, end + 1 - at));
    at = end + 1;
  }
  return text +
         Checked(std::to_string(change) + "\t2026-12-19T03:12:45Z\tsysop\tset\t\t\t\tlanded\t" +
                 std::to_string(count) + "\t\n");
}

struct ReaderCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Lines;
  std::vector<std::string> Bad;
  std::string Ended = "";
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(JournalReaderTest, GivesTheCompleteLinesAndTellsTheRest) {
  // Whole, a byte at a time, and in pieces that cut lines anywhere.
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}}) {
    const Read read = ReadInPieces(GetParam().Text, piece);
    EXPECT_EQ(read.Lines, GetParam().Lines) << "pieces of " << piece;
    EXPECT_EQ(read.Bad, GetParam().Bad) << "pieces of " << piece;
    EXPECT_EQ(read.Ended, GetParam().Ended) << "pieces of " << piece;
  }
}

const std::string Said = "3 12 gold 500>900 sysop/set";

INSTANTIATE_TEST_SUITE_P(
    Journals, JournalReaderTest,
    ::testing::Values(
        ReaderCase{"Empty", "", {}, {}}, ReaderCase{"HeaderAlone", Header, {}, {}},
        ReaderCase{
            "LinesUnderTheHeader", Header + Good + Good, {"2:" + Said, "3:" + Said}, {}, "+3 "},
        ReaderCase{"WithoutAHeader", Good, {"1:" + Said}, {}, "+3 "},
        ReaderCase{"HeaderAgainLater",
                   Header + Good + Header,
                   {"2:" + Said},
                   {"3: the change is not a number from 1"},
                   "+3 "},
        ReaderCase{"CarriageReturns",
                   Header + "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\tA\tB\tgold\t500\t900\r\n",
                   {"2:" + Said},
                   {},
                   "+3 "},
        ReaderCase{"EmptyValuesKept",
                   "1\t2026-12-19T03:12:45Z\tu\tedit\t0\t\t\tfirst_name\t\tAnn\n",
                   {"1:1 0 first_name >Ann u/edit"},
                   {},
                   "+1 "},
        ReaderCase{"TooFewColumns",
                   Header + "4\tx\n" + Good,
                   {"3:" + Said},
                   {"2: 2 columns, not 11"},
                   "+3 "},
        ReaderCase{"TooManyColumns",
                   Good.substr(0, Good.size() - 1) + "\textra\tmore\n",
                   {},
                   {"1: 12 columns, not 11"}},
        ReaderCase{
            "ChangeZero", "0" + Good.substr(1), {}, {"1: the change is not a number from 1"}},
        ReaderCase{"TimeNotUtc",
                   "3\t2026-12-19 03:12:45\tsysop\tset\t12\tA\tB\tgold\t1\t2\n",
                   {},
                   {"1: the time is not UTC as 2026-12-19T03:12:45Z"}},
        // No record has a field "landed": a line without its check naming
        // it is a close that lost its check, whatever its other columns.
        ReaderCase{"UncheckedLineOfTheFieldLanded",
                   "1\t2026-12-19T03:12:45Z\tsysop\tset\t3\tAnn\tLee\tlanded\tfrom\tto\n",
                   {},
                   {"1: a close without its check"}},
        ReaderCase{"PlayerNotANumber",
                   "3\t2026-12-19T03:12:45Z\tsysop\tset\t-1\tA\tB\tgold\t1\t2\n",
                   {},
                   {"1: the player is not a number"}},
        ReaderCase{"TornLast",
                   Header + Good + "4\t2026-12",
                   {"2:" + Said},
                   {"3: a line without its end (torn by a crash)"},
                   "+3 "},
        ReaderCase{"TornThenMore",
                   Header + "4\t2026-12\n" + Good,
                   {"3:" + Said},
                   {"2: 2 columns, not 11"},
                   "+3 "},
        ReaderCase{"HugeLine",
                   Header + std::string(200000, 'x') + "\n" + Good,
                   {"3:" + Said},
                   {"2: a line longer than 65536 bytes"},
                   "+3 "},
        // Zeros a power loss left where an append did not reach the disk
        // join two lines' halves into one of ten columns.
        ReaderCase{"ZerosJoiningTwoLines",
                   Header + "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\tA" + std::string(600, '\0') +
                       "ne\tgold\t500\t900\n" + Good,
                   {"3:" + Said},
                   {"2: a control character at byte 38"},
                   "+3 "},
        ReaderCase{"EscapeInAName",
                   "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\t\x1b[2J\tB\tgold\t1\t2\n",
                   {},
                   {"1: a control character at byte 37"}},
        ReaderCase{"C1ControlInAName",
                   "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\t\xc2\x9b"
                   "2J\tB\tgold\t1\t2\n",
                   {},
                   {"1: a control character at byte 37"}},
        ReaderCase{"CarriageReturnInside",
                   "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\tA\rB\tB\tgold\t1\t2\n",
                   {},
                   {"1: a control character at byte 38"}},
        // Glyphs of the code page that UTF-8 writes from the same lead byte.
        ReaderCase{"GlyphsKept",
                   "3\t2026-12-19T03:12:45Z\tsysop\tset\t12\t\xc2\xbd\xc2\xb2\tB\tgold\t500\t900\n",
                   {"1:" + Said},
                   {},
                   "+3 "},
        ReaderCase{"HugeLastLine",
                   Header + Good + std::string(70000, '\t'),
                   {"2:" + Said},
                   {"3: a line longer than 65536 bytes"},
                   "+3 "},
        // Lines with their checks, and the close.
        ReaderCase{"ClosedWithItsCount",
                   std::string(JournalHeader) + Landed(Good + Good, 3, 2),
                   {"2:" + Said, "3:" + Said},
                   {},
                   "+3 "},
        ReaderCase{"NoClose", std::string(JournalHeader) + Checked(Good), {"2:" + Said}, {}, "-3 "},
        ReaderCase{"CloseCountingALineNotThere",
                   std::string(JournalHeader) + Landed(Good, 3, 2),
                   {"2:" + Said},
                   {"3: change 3 closed with 2 lines, of which 1 are whole (a cut change)"},
                   "-3 "},
        // A line of the change torn, mended by the next append's line end:
        // its columns may parse, its check does not.
        ReaderCase{"TornLineMendedByTheNextAppend",
                   std::string(JournalHeader) + Checked(Good) +
                       Checked(Good).substr(0, Checked(Good).size() - 4) + "\n" +
                       Landed("4" + Good.substr(1), 4, 1),
                   {"2:" + Said, "4:4" + Said.substr(1)},
                   {"3: its check does not hold (a torn or altered line)"},
                   "-3 +4 "},
        ReaderCase{"TornCloseMended",
                   std::string(JournalHeader) + Checked(Good) +
                       "3\t2026-12-19T03:12:45Z\tsysop\tset\t\t\t\tlanded\t1\t\n" +
                       Landed("4" + Good.substr(1), 4, 1),
                   {"2:" + Said, "4:4" + Said.substr(1)},
                   {"3: a close without its check"},
                   "-3 +4 "},
        // Lines appended to a journal of before: the old as they stand.
        ReaderCase{"CheckedAfterUnchecked",
                   Header + Good + Landed("4" + Good.substr(1), 4, 1),
                   {"2:" + Said, "3:4" + Said.substr(1)},
                   {},
                   "+3 +4 "},
        ReaderCase{"UncheckedAfterChecked",
                   std::string(JournalHeader) + Landed(Good, 3, 1) + "4" + Good.substr(1),
                   {"2:" + Said},
                   {"4: no check, where the lines before have one"},
                   "+3 "},
        ReaderCase{"CloseOfAnotherChange",
                   std::string(JournalHeader) + Checked(Good) +
                       Landed("", 5, 0),
                   {"2:" + Said},
                   {"3: change 5 closed with 0 lines, of which 0 are whole (a cut change)"},
                   "-3 "},
        ReaderCase{"AlteredValue",
                   [] {
                     std::string text = std::string(JournalHeader) + Landed(Good, 3, 1);
                     text[text.find("\t900\t") + 1] = '8';
                     return text;
                   }(),
                   {},
                   {"2: its check does not hold (a torn or altered line)",
                    "3: change 3 closed with 1 lines, of which 0 are whole (a cut change)"},
                   ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace playerfile
