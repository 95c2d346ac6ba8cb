// The command line: every form the program takes, and every fault of a line
// that cannot be run, with the exact line the user is told.

#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "miners/field_table.h"

namespace cli {

using miners::FieldValue;
namespace {

struct ParseCase {
  const char* Name;
  std::vector<const char*> Arguments;  // argv[1] onwards
  std::variant<CommandLine, UsageError> Expected;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Name; }
};

std::variant<CommandLine, UsageError> Parse(const std::vector<const char*>& arguments) {
  std::vector<const char*> argv = {"playeredit"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::string Describe(const std::variant<CommandLine, UsageError>& result) {
  if (const UsageError* error = std::get_if<UsageError>(&result)) {
    return "usage error \"" + error->Message + "\"";
  }
  const CommandLine& line = std::get<CommandLine>(result);
  std::ostringstream out;
  out << "action " << static_cast<int>(line.What) << ", file \"" << line.FileName << "\", player "
      << (line.Player ? std::to_string(*line.Player) : "none") << (line.AllPlayers ? ", all" : "")
      << ", table \"" << line.Table << "\"" << (line.DryRun ? ", dry run" : "")
      << (line.Verbose ? ", verbose" : "") << ", find \"" << line.Find << "\""
      << (line.Json ? ", json" : "") << ", wait "
      << (line.WaitSeconds ? std::to_string(*line.WaitSeconds) : "none") << ", values";
  for (const miners::FieldMeaning& field : miners::Fields) {
    if (const auto& value = line.Values[field]) {
      out << " " << field.Column << "=" << value->Number << "/'" << value->Text() << "'";
    }
  }
  return out.str();
}

using Player = std::optional<std::int32_t>;

// A file other than the game's own is named by an operand; NamedFile
// below names the game's own.
CommandLine Edit(std::string file = "PLAYER.DAT", Player player = {}) {
  CommandLine line;
  line.FileNamed = file != "PLAYER.DAT";
  line.FileName = std::move(file);
  line.Player = player;
  return line;
}
CommandLine List(std::string file = "PLAYER.DAT", Player player = {}) {
  CommandLine line = Edit(std::move(file), player);
  line.What = Action::List;
  return line;
}
// --find: the text as its code page 437 bytes.
CommandLine Find(CommandLine line, std::string text) {
  line.Find = std::move(text);
  return line;
}
CommandLine Help() { return {Action::Help}; }
CommandLine Version() { return {Action::Version}; }
UsageError Fault(std::string message) { return {std::move(message)}; }

FieldValue Number(std::int32_t number) {
  FieldValue value;
  value.Number = number;
  return value;
}
FieldValue Text(std::string_view text) {
  FieldValue value;
  value.Length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), value.Characters.begin());
  return value;
}

// --set: these values (by column), in this player or in all, of the file.
CommandLine Set(std::vector<std::pair<std::string_view, FieldValue>> values, Player player,
                std::string file = "PLAYER.DAT") {
  CommandLine line = Edit(std::move(file), player);
  line.What = Action::Set;
  line.AllPlayers = !player;
  for (const auto& [column, value] : values) line.Values[*miners::FieldForColumn(column)] = value;
  return line;
}
CommandLine Apply(std::string table, std::string file = "PLAYER.DAT") {
  CommandLine line = Edit(std::move(file));
  line.What = Action::Apply;
  line.Table = std::move(table);
  return line;
}
CommandLine DryRun(CommandLine line) {
  line.DryRun = true;
  return line;
}
CommandLine Verbose(CommandLine line) {
  line.Verbose = true;
  return line;
}
CommandLine Check(std::string file = "PLAYER.DAT") {
  CommandLine line = Edit(std::move(file));
  line.What = Action::Check;
  return line;
}
CommandLine Json(CommandLine line) {
  line.Json = true;
  return line;
}
CommandLine Wait(int seconds, CommandLine line) {
  line.WaitSeconds = seconds;
  return line;
}

CommandLine History(std::string file = "PLAYER.DAT", Player player = {}) {
  CommandLine line = Edit(std::move(file), player);
  line.What = Action::History;
  return line;
}
CommandLine Since(std::string moment, CommandLine line) {
  line.Since = std::move(moment);
  return line;
}
CommandLine JournalAt(std::string path, CommandLine line) {
  line.JournalPath = std::move(path);
  return line;
}
CommandLine NoJournal(CommandLine line) {
  line.NoJournal = true;
  return line;
}

CommandLine Undo(std::optional<std::int64_t> change = {}, std::string file = "PLAYER.DAT") {
  CommandLine line = Edit(std::move(file));
  line.What = Action::Undo;
  line.Change = change;
  return line;
}
CommandLine NamedFile(CommandLine line) {
  line.FileNamed = true;
  return line;
}
// The editor's gentler choices, and --force.
CommandLine Gentle(CommandLine line, bool askAgain, bool readOnly, bool quick, bool force = false) {
  line.AskAgain = askAgain;
  line.ReadOnly = readOnly;
  line.Quick = quick;
  line.Force = force;
  return line;
}
CommandLine KeepNewer(CommandLine line) {
  line.KeepNewer = true;
  return line;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The cases run one after another in one process, so each also shows that
// a parse starts afresh after the one before (getopt_long keeps state).
TEST_P(ParseTest, GivesTheExpectedResult) {
  const auto result = Parse(GetParam().Arguments);
  EXPECT_EQ(result, GetParam().Expected)
      << "got " << Describe(result) << ", want " << Describe(GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    ::testing::Values(
        ParseCase{"NoArguments", {}, Edit()}, ParseCase{"History", {"--history"}, History()},
        ParseCase{"HistoryOfAPlayerPastTheEditor",
                  {"--history", "-p", "40000", "x.dat"},
                  History("x.dat", 40000)},
        ParseCase{"HistoryAsJson", {"--history", "--json"}, Json(History())},
        ParseCase{"HistorySinceADate",
                  {"--history", "--since=2026-12-19"},
                  Since("2026-12-19T00:00:00Z", History())},
        ParseCase{"HistorySinceAMinute",
                  {"--history", "--since", "2026-12-19 03:12"},
                  Since("2026-12-19T03:12:00Z", History())},
        ParseCase{"HistorySinceASecondInUtc",
                  {"--history", "--since=2026-12-19T03:12:45Z"},
                  Since("2026-12-19T03:12:45Z", History())},
        ParseCase{"UndoTheLatest", {"--undo"}, Undo()},
        ParseCase{"UndoAChangeByItsOperand", {"--undo", "12", "x.dat"}, Undo(12, "x.dat")},
        ParseCase{"UndoAChangeGivenWithTheOption", {"--undo=12", "x.dat"}, Undo(12, "x.dat")},
        // Change 0 is a number, which no journal holds: never a FILE.
        ParseCase{"UndoChangeZero", {"--undo", "0"}, Undo(0, "PLAYER.DAT")},
        ParseCase{"UndoChangeZeroWithTheOption", {"--undo=0", "x.dat"}, Undo(0, "x.dat")},
        ParseCase{"UndoOfAFileNamedInDigits", {"--undo", "./12"}, Undo({}, "./12")},
        ParseCase{"UndoOperandsAfterTheOptions",
                  {"12", "--undo", "--keep-newer", "-v"},
                  Verbose(KeepNewer(Undo(12)))},
        ParseCase{"UndoDryRunAsJson", {"--undo", "-n", "--json"}, Json(DryRun(Undo()))},
        ParseCase{"UndoWithAWaitAndAJournalElsewhere",
                  {"--undo", "--wait=0", "--journal=j"},
                  JournalAt("j", Wait(0, Undo()))},
        ParseCase{"HistoryOfAJournalElsewhere",
                  {"--history", "--journal=/var/log/j"},
                  JournalAt("/var/log/j", History())},
        ParseCase{"EditorWithAJournalElsewhere", {"--journal", "j"}, JournalAt("j", Edit())},
        ParseCase{"SetWithoutAJournal",
                  {"--no-journal", "-s", "gold=1", "-a"},
                  NoJournal(Set({{"gold", Number(1)}}, {}))},
        ParseCase{"FileOperand", {"backup/old.dat"}, Edit("backup/old.dat")},
        ParseCase{"TheGamesFileNamed", {"PLAYER.DAT"}, NamedFile(Edit())},
        ParseCase{"AskAgain", {"--ask-again"}, Gentle(Edit(), true, false, false)},
        ParseCase{"ReadOnlyAndQuickClustered",
                  {"-rq", "-p", "3", "x.dat"},
                  Gentle(Edit("x.dat", 3), false, true, true)},
        ParseCase{"EveryGentleChoiceLong",
                  {"--read-only", "--quick", "--ask-again", "--force", "x.dat"},
                  Gentle(Edit("x.dat"), true, true, true, true)},
        ParseCase{"ReadOnlyWithoutAJournal",
                  {"-r", "--no-journal"},
                  NoJournal(Gentle(Edit(), false, true, false))},
        ParseCase{"ForceASet",
                  {"--force", "-s", "gold=1", "-a", "x.dat"},
                  Gentle(Set({{"gold", Number(1)}}, {}, "x.dat"), false, false, false, true)},
        ParseCase{"ForceAnUndo", {"--undo", "--force"}, Gentle(Undo(), false, false, false, true)},
        ParseCase{"DashIsAPlainFileName", {"-"}, Edit("-")},
        ParseCase{"ShortPlayer", {"-p", "2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"ShortPlayerJoined", {"-p2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayer", {"--player", "2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayerWithEquals", {"--player=2"}, Edit("PLAYER.DAT", 2)},
        ParseCase{"LongPlayerShortened", {"--pl=7"}, Edit("PLAYER.DAT", 7)},
        ParseCase{"HighestPlayer", {"-p", "32767"}, Edit("PLAYER.DAT", 32767)},
        ParseCase{"PlayerZero", {"-p", "0"}, Edit("PLAYER.DAT", 0)},
        ParseCase{"LeadingZeros", {"-p", "0000000000000000000000007"}, Edit("PLAYER.DAT", 7)},
        ParseCase{"PlayerTwiceLastCounts", {"-p", "1", "--player=5"}, Edit("PLAYER.DAT", 5)},
        ParseCase{"OptionBehindTheFile", {"other.dat", "-p", "3"}, Edit("other.dat", 3)},
        ParseCase{"PlayerAndFile", {"--player", "4", "other.dat"}, Edit("other.dat", 4)},
        ParseCase{"ShortFind", {"-f", "Smith"}, Find(Edit(), "Smith")},
        ParseCase{"LongFindWithEquals", {"--find=J\xC3\xB6rg"}, Find(Edit(), "J\x94rg")},
        ParseCase{
            "FindFromAPlayer", {"-p", "3", "--find", "a b"}, Find(Edit("PLAYER.DAT", 3), "a b")},
        ParseCase{"FindTwiceLastCounts", {"-f", "x", "-f", "y"}, Find(Edit(), "y")},
        ParseCase{
            "ListFound", {"-l", "-f", "\xC3\x89lodie", "x.dat"}, Find(List("x.dat"), "\x90lodie")},
        ParseCase{"DoubleDashThenDashFile", {"--", "-odd.dat"}, Edit("-odd.dat")},
        ParseCase{"DoubleDashThenHelpIsAFile", {"--", "--help"}, Edit("--help")},
        ParseCase{"PlayerThenDoubleDash", {"-p", "3", "--", "-p"}, Edit("-p", 3)},
        ParseCase{"ShortList", {"-l"}, List()},
        ParseCase{"LongListWithFile", {"--list", "game/PLAYER.DAT"}, List("game/PLAYER.DAT")},
        ParseCase{"ListTwice", {"-l", "x.dat", "--list"}, List("x.dat")},
        ParseCase{"ListOnePlayer", {"-l", "-p", "1"}, List("PLAYER.DAT", 1)},
        // Past the editor's 32767: the listing and --set reach what --apply
        // reaches, up to the last place the file's positions reach.
        ParseCase{"ListAPlayerPastTheEditors", {"-l", "-p", "39999"}, List("PLAYER.DAT", 39999)},
        ParseCase{"ListTheHighestPlayer", {"-l", "-p", "22605091"}, List("PLAYER.DAT", 22605091)},
        ParseCase{"SetInAPlayerPastTheEditors",
                  {"-s", "gold=1", "-p", "39999"},
                  Set({{"gold", Number(1)}}, 39999)},
        ParseCase{
            "ListOnePlayerBehindTheFile", {"--player=0", "x.dat", "--list"}, List("x.dat", 0)},
        ParseCase{"SetInOnePlayer",
                  {"--set", "gold=500", "--player", "3"},
                  Set({{"gold", Number(500)}}, 3)},
        ParseCase{"SetInAll", {"-s", "gold=500", "-a"}, Set({{"gold", Number(500)}}, {})},
        ParseCase{"SetJoinedAndLong",
                  {"-sgold=1", "--set=carts=2", "--all", "x.dat"},
                  Set({{"gold", Number(1)}, {"carts", Number(2)}}, {}, "x.dat")},
        ParseCase{"SetEveryField",
                  {"-a",
                   "-s",
                   "first_name=Ann",
                   "-s",
                   "last_name=Lee",
                   "-s",
                   "gold=$FFFFFFFF",
                   "-s",
                   "coins_on_hand=-5",
                   "-s",
                   "coins_in_bank=+7",
                   "-s",
                   "laborers=-32768",
                   "-s",
                   "carts=32767",
                   "-s",
                   "mines=$7fff",
                   "-s",
                   "turns_left=10",
                   "-s",
                   "date_last_played=01/02/1993"},
                  Set({{"first_name", Text("Ann")},
                       {"last_name", Text("Lee")},
                       {"gold", Number(-1)},
                       {"coins_on_hand", Number(-5)},
                       {"coins_in_bank", Number(7)},
                       {"laborers", Number(-32768)},
                       {"carts", Number(32767)},
                       {"mines", Number(32767)},
                       {"turns_left", Number(10)},
                       {"date_last_played", Text("01/02/1993")}},
                      {})},
        ParseCase{"SetAnEmptyDate",
                  {"-s", "date_last_played=", "-p", "0"},
                  Set({{"date_last_played", Text("")}}, 0)},
        ParseCase{"SetAValueHoldingAnEqualsSign",
                  {"-s", "first_name=a=b", "-a"},
                  Set({{"first_name", Text("a=b")}}, {})},
        ParseCase{
            "SetDryRun", {"-n", "-s", "gold=1", "-a"}, DryRun(Set({{"gold", Number(1)}}, {}))},
        ParseCase{"SetVerbose",
                  {"-s", "gold=1", "--verbose", "-a"},
                  Verbose(Set({{"gold", Number(1)}}, {}))},
        ParseCase{"Apply", {"--apply", "changes.tsv"}, Apply("changes.tsv")},
        ParseCase{"ApplyStandardInputToAFile", {"--apply=-", "x.dat"}, Apply("-", "x.dat")},
        ParseCase{"ApplyDryRun", {"--dry-run", "--apply", "t.tsv"}, DryRun(Apply("t.tsv"))},
        ParseCase{"ApplyVerbose", {"--apply", "t.tsv", "-v"}, Verbose(Apply("t.tsv"))},
        ParseCase{"Check", {"--check"}, Check()},
        ParseCase{"CheckAFile", {"backup.dat", "--check"}, Check("backup.dat")},
        ParseCase{"CheckAsJson", {"--check", "--json"}, Json(Check())},
        ParseCase{"ListAsJson", {"--json", "-l", "-p", "3"}, Json(List("PLAYER.DAT", 3))},
        ParseCase{"DryRunAsJson",
                  {"-n", "--json", "-s", "gold=1", "-a"},
                  Json(DryRun(Set({{"gold", Number(1)}}, {})))},
        ParseCase{"VerboseApplyAsJson",
                  {"--apply", "t.tsv", "-v", "--json"},
                  Json(Verbose(Apply("t.tsv")))},
        ParseCase{"WaitForASet",
                  {"--wait=2", "-s", "gold=1", "-a"},
                  Wait(2, Set({{"gold", Number(1)}}, {}))},
        ParseCase{
            "WaitZeroTriesOnce", {"--apply", "t.tsv", "--wait", "0"}, Wait(0, Apply("t.tsv"))},
        ParseCase{"WaitADay", {"--wait=86400", "--apply", "t.tsv"}, Wait(86400, Apply("t.tsv"))},
        ParseCase{"ShortHelp", {"-h"}, Help()}, ParseCase{"LongHelp", {"--help"}, Help()},
        ParseCase{"ShortVersion", {"-V"}, Version()},
        ParseCase{"LongVersion", {"--version"}, Version()},
        ParseCase{"HelpAnswersAnUnknownOption", {"-x", "--help"}, Help()},
        ParseCase{"HelpAnswersABadValue", {"--help", "-p", "x"}, Help()},
        ParseCase{"HelpAnswersTwoFiles", {"a", "b", "-h"}, Help()},
        ParseCase{"HelpBeforeVersion", {"--version", "--help"}, Help()},
        ParseCase{"VersionAnswersListWithPlayer", {"-l", "-p", "1", "-V"}, Version()}),
    [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Faults, ParseTest,
    ::testing::Values(
        ParseCase{"UnknownShort", {"-x"}, Fault("unknown option '-x'")},
        ParseCase{"AskAgainWithTheListing",
                  {"--ask-again", "-l"},
                  Fault("--ask-again goes with the editor, not with --list")},
        ParseCase{"ReadOnlyWithASet",
                  {"-r", "-s", "gold=1", "-a"},
                  Fault("--read-only goes with the editor, not with --set")},
        ParseCase{"QuickWithTheCheck",
                  {"--check", "-q"},
                  Fault("--quick goes with the editor, not with --check")},
        ParseCase{"ReadOnlyWithAnUndo",
                  {"--undo", "--read-only"},
                  Fault("--read-only goes with the editor, not with --undo")},
        ParseCase{"ForceWithTheHistory",
                  {"--history", "--force"},
                  Fault("--force goes with the editor, --set, --apply or --undo, not with "
                        "--history, which writes nothing")},
        ParseCase{"ReadOnlyWithAJournal",
                  {"-r", "--journal=j"},
                  Fault("--journal does not go with --read-only: nothing is written")},
        ParseCase{"ReadOnlyTakesNoValue", {"--read-only=1"}, Fault("--read-only takes no value")},
        ParseCase{"UnknownShortInACluster", {"-lx"}, Fault("unknown option '-x'")},
        ParseCase{"UnknownShortStartingACluster", {"--list", "-xl"}, Fault("unknown option '-x'")},
        ParseCase{"UnknownLong", {"--bogus"}, Fault("unknown option '--bogus'")},
        ParseCase{"UnknownLongWithValue", {"--bogus=1"}, Fault("unknown option '--bogus'")},
        ParseCase{"UnknownBehindTheFile", {"f.dat", "--bogus"}, Fault("unknown option '--bogus'")},
        ParseCase{"FirstFaultIsTold", {"-x", "-y", "-p"}, Fault("unknown option '-x'")},
        ParseCase{"ShortPlayerMissing", {"-p"}, Fault("-p needs a player number")},
        ParseCase{"ShortPlayerMissingInACluster", {"-lp"}, Fault("-p needs a player number")},
        ParseCase{"LongPlayerMissing", {"--player"}, Fault("--player needs a player number")},
        ParseCase{"PlayerNotANumber",
                  {"-p", "abc"},
                  Fault("-p: 'abc' is not a player number: decimal digits, 0 to 22605091")},
        ParseCase{"LongPlayerNotANumber",
                  {"--player", "1x"},
                  Fault("--player: '1x' is not a player number: decimal digits, 0 to 22605091")},
        ParseCase{"LongPlayerEmpty",
                  {"--player="},
                  Fault("--player: a player number is needed (0 to 22605091)")},
        ParseCase{"PlayerPastEveryFile",
                  {"-l", "-p", "22605092"},
                  Fault("-p: '22605092' is past every player: 0 to 22605091")},
        ParseCase{"PlayerFarTooHigh",
                  {"-p", "99999999999999999999"},
                  Fault("-p: '99999999999999999999' is past every player: 0 to 22605091")},
        ParseCase{"PlayerNegative",
                  {"-p", "-1"},
                  Fault("-p: '-1' is not a player number: decimal digits, 0 to 22605091")},
        // The editor's own player number has 16 bits.
        ParseCase{"EditorPlayerPastItsCount",
                  {"-p", "32768"},
                  Fault("the editor shows players 0 to 32767, not 32768 (-l, --set and --apply "
                        "reach every player)")},
        ParseCase{"FindMissing", {"-f"}, Fault("-f needs a TEXT to look for in the miners' names")},
        ParseCase{"FindEmpty",
                  {"--find="},
                  Fault("--find needs a TEXT to look for in the miners' names")},
        ParseCase{
            "FindNotInTheCodePage",
            {"-f", "\xE2\x82\xAC"},
            Fault("--find: '\xE2\x82\xAC': character 1, U+20AC, is not in the game's character "
                  "set (code page 437)")},
        ParseCase{"FindControlCharacter",
                  {"-f", "a\tb"},
                  Fault("--find: 'a\tb': character 2 is a control character")},
        ParseCase{"FindWithSet",
                  {"-f", "x", "-s", "gold=1", "-a"},
                  Fault("--set does not go with --find: --find is for the editor and --list")},
        ParseCase{"FindWithApply",
                  {"--apply", "t.tsv", "-f", "x"},
                  Fault("--apply does not go with --find: --find is for the editor and --list")},
        ParseCase{"ListFindWithPlayer",
                  {"-l", "-f", "x", "-p", "1"},
                  Fault("--list --find lists every player that matches; it takes no --player")},
        ParseCase{"HelpWithValue", {"--help=yes"}, Fault("--help takes no value")},
        ParseCase{"ListWithValue", {"--list=x.dat"}, Fault("--list takes no value")},
        ParseCase{
            "TwoFiles", {"a.dat", "b.dat"}, Fault("one FILE at most, not 2: 'a.dat', 'b.dat'")},
        ParseCase{"TwoFilesAfterDoubleDash",
                  {"a.dat", "--", "-b"},
                  Fault("one FILE at most, not 2: 'a.dat', '-b'")},
        ParseCase{"SetMissing", {"-a", "-s"}, Fault("-s needs FIELD=VALUE")},
        ParseCase{"ApplyMissing",
                  {"--apply"},
                  Fault("--apply needs a TABLE (a file, or - for standard input)")},
        ParseCase{"ApplyEmpty",
                  {"--apply="},
                  Fault("--apply needs a TABLE (a file, or - for standard input)")},
        ParseCase{"ApplyTwice", {"--apply", "a", "--apply", "b"}, Fault("one --apply at most")},
        ParseCase{
            "SetWithoutEquals", {"-s", "gold", "-a"}, Fault("--set takes FIELD=VALUE, not 'gold'")},
        ParseCase{"SetUnknownField",
                  {"-s", "silver=1", "-a"},
                  Fault("--set: no field is named 'silver'; the fields are first_name, last_name, "
                        "gold, coins_on_hand, coins_in_bank, laborers, carts, mines, turns_left, "
                        "date_last_played")},
        ParseCase{"SetPlayer",
                  {"-s", "player=1", "-a"},
                  Fault("--set cannot set player: it is the record's place in the file")},
        ParseCase{"SetSlot",
                  {"-s", "slot=1", "-a"},
                  Fault("--set cannot set slot: it is the game's own record number")},
        ParseCase{"SetAFieldTwice",
                  {"-s", "gold=1", "-s", "carts=1", "-s", "gold=1", "-a"},
                  Fault("--set gives gold twice")},
        ParseCase{
            "SetNotANumber", {"-s", "gold=12x", "-a"}, Fault("--set gold: '12x' is not a number")},
        ParseCase{"SetOutOfRange",
                  {"-s", "carts=32768", "-a"},
                  Fault("--set carts: '32768' is out of range: -32768 to 32767")},
        ParseCase{"SetNameTooLong",
                  {"-s", "date_last_played=01/02/19933", "-a"},
                  Fault("--set date_last_played: '01/02/19933' is 11 characters; the field holds "
                        "10")},
        ParseCase{"SetWithoutPlayer",
                  {"-s", "gold=1"},
                  Fault("--set needs the player to set: --player N, or --all")},
        ParseCase{"AllWithPlayer",
                  {"-s", "gold=1", "-a", "-p", "1"},
                  Fault("--all sets every player; it takes no --player")},
        ParseCase{"AllWithoutSet", {"-a"}, Fault("--all goes with --set")},
        ParseCase{"SetWithApply",
                  {"-s", "gold=1", "-a", "--apply", "t.tsv"},
                  Fault("--set does not go with --apply: the table holds the values")},
        ParseCase{"SetWithList",
                  {"-l", "-s", "gold=1", "-p", "1"},
                  Fault("--set does not go with --list")},
        ParseCase{
            "ApplyWithList", {"--apply", "t.tsv", "-l"}, Fault("--apply does not go with --list")},
        ParseCase{"ApplyWithPlayer",
                  {"--apply", "t.tsv", "-p", "1"},
                  Fault("--apply takes its players from the table; it takes no --player")},
        ParseCase{"ApplyWithAll",
                  {"--apply", "t.tsv", "-a"},
                  Fault("--apply takes its players from the table; it takes no --all")},
        ParseCase{
            "DryRunAlone", {"-n", "x.dat"}, Fault("--dry-run goes with --set, --apply or --undo")},
        ParseCase{
            "VerboseWithList", {"-l", "-v"}, Fault("--verbose goes with --set, --apply or --undo")},
        ParseCase{"DryRunWithAValue", {"--dry-run=yes"}, Fault("--dry-run takes no value")},
        ParseCase{"CheckWithList", {"--check", "-l"}, Fault("--check does not go with --list")},
        ParseCase{"CheckWithSet",
                  {"--check", "-s", "gold=1", "-a"},
                  Fault("--check does not go with --set")},
        ParseCase{"CheckWithApply",
                  {"--apply=t.tsv", "--check"},
                  Fault("--check does not go with --apply")},
        ParseCase{"CheckWithPlayer",
                  {"--check", "-p", "3"},
                  Fault("--check checks every player; it takes no --player")},
        ParseCase{"JsonForTheEditor",
                  {"--json"},
                  Fault("--json goes with --list, --check, --history, --dry-run or --verbose")},
        ParseCase{"JsonForAQuietSet",
                  {"--json", "-s", "gold=1", "-a"},
                  Fault("--json goes with --list, --check, --history, --dry-run or --verbose")},
        ParseCase{"JsonWithAValue", {"--json=1", "-l"}, Fault("--json takes no value")},
        ParseCase{"HistoryWithSet",
                  {"--history", "-s", "gold=1", "-a"},
                  Fault("--history does not go with --set")},
        ParseCase{
            "HistoryWithList", {"--history", "-l"}, Fault("--history does not go with --list")},
        ParseCase{"UndoNotANumber",
                  {"--undo=x"},
                  Fault("--undo takes a change number of the journal, not 'x'")},
        ParseCase{"UndoOfTwoChanges",
                  {"--undo=12", "13"},
                  Fault("--undo takes one change, not 12 and '13' (a FILE named so is given as "
                        "./13)")},
        ParseCase{"UndoOfAChangeAndTwoFiles",
                  {"--undo", "12", "a", "b"},
                  Fault("one FILE at most, not 2: 'a', 'b'")},
        ParseCase{"UndoWithSet",
                  {"--undo", "-s", "gold=1", "-a"},
                  Fault("--undo does not go with --set")},
        ParseCase{
            "UndoWithHistory", {"--undo", "--history"}, Fault("--undo does not go with --history")},
        ParseCase{"UndoOfAPlayer",
                  {"--undo", "-p", "3"},
                  Fault("--undo puts back a whole change; it takes no --player")},
        ParseCase{"UndoWithoutAJournal",
                  {"--undo", "--no-journal"},
                  Fault("--undo does not go with --no-journal: it reads the journal")},
        ParseCase{"KeepNewerWithoutUndo",
                  {"--keep-newer", "-s", "gold=1", "-a"},
                  Fault("--keep-newer goes with --undo")},
        ParseCase{"HistoryWithoutAJournal",
                  {"--history", "--no-journal"},
                  Fault("--history does not go with --no-journal: it reads the journal")},
        ParseCase{"HistoryWithDryRun",
                  {"--history", "-n"},
                  Fault("--history does not go with --dry-run")},
        ParseCase{
            "SinceWithoutHistory", {"--since=2026-12-19"}, Fault("--since goes with --history")},
        ParseCase{"SinceNotADate",
                  {"--history", "--since=yesterday"},
                  Fault("--since takes an ISO date or date and time (2026-12-19T03:12), not "
                        "'yesterday'")},
        ParseCase{"SinceAMonthThatIsNone",
                  {"--history", "--since=2026-13-01"},
                  Fault("--since takes an ISO date or date and time (2026-12-19T03:12), not "
                        "'2026-13-01'")},
        ParseCase{"SinceADayThatIsNone",
                  {"--history", "--since=2026-02-30"},
                  Fault("--since takes an ISO date or date and time (2026-12-19T03:12), not "
                        "'2026-02-30'")},
        ParseCase{"SinceTheLeapDayOfAYearWithout",
                  {"--history", "--since=2026-02-29T10:00"},
                  Fault("--since takes an ISO date or date and time (2026-12-19T03:12), not "
                        "'2026-02-29T10:00'")},
        ParseCase{"SinceTheLeapDayOfALeapYear",
                  {"--history", "--since=2028-02-29"},
                  Since("2028-02-29T00:00:00Z", History())},
        ParseCase{"SinceAnHourThatIsNone",
                  {"--history", "--since=2026-12-01T24:00"},
                  Fault("--since takes an ISO date or date and time (2026-12-19T03:12), not "
                        "'2026-12-01T24:00'")},
        ParseCase{"JournalAndNoJournal",
                  {"--journal=j", "--no-journal"},
                  Fault("--journal does not go with --no-journal")},
        ParseCase{"JournalWithAListing",
                  {"-l", "--journal=j"},
                  Fault("--journal goes with the editor, --set, --apply, --history or --undo")},
        ParseCase{"JournalEmpty", {"--journal="}, Fault("--journal needs a PATH for the journal")},
        ParseCase{
            "WaitForTheEditor", {"--wait=5"}, Fault("--wait goes with --set, --apply or --undo")},
        ParseCase{"WaitForAListing",
                  {"-l", "--wait=5"},
                  Fault("--wait goes with --set, --apply or --undo")},
        ParseCase{"WaitNegative",
                  {"--wait=-1", "--apply", "t.tsv"},
                  Fault("--wait takes a number of seconds from 0 to 86400, not '-1'")},
        ParseCase{"WaitPastADay",
                  {"--wait=86401", "--apply", "t.tsv"},
                  Fault("--wait takes a number of seconds from 0 to 86400, not '86401'")},
        ParseCase{"WaitNotANumber",
                  {"--wait=10s", "--apply", "t.tsv"},
                  Fault("--wait takes a number of seconds from 0 to 86400, not '10s'")},
        ParseCase{"WaitWithoutItsValue",
                  {"--apply", "t.tsv", "--wait"},
                  Fault("--wait needs a number of seconds")}),
    [](const auto& info) { return std::string(info.param.Name); });

// getopt_long reorders what it is given; the caller's argv stays as it was.
TEST(ParseCommandLine, LeavesArgvAsItWas) {
  const std::vector<const char*> argv = {"playeredit", "file.dat", "-p", "3", nullptr};
  std::vector<const char*> copy = argv;
  const auto result = ParseCommandLine(4, copy.data());
  EXPECT_EQ(result, (std::variant<CommandLine, UsageError>(Edit("file.dat", 3))));
  EXPECT_EQ(copy, argv);
}

// As GNU tools do, with POSIXLY_CORRECT set the options end at the first
// operand: what follows FILE is a second FILE.
TEST(ParseCommandLine, PosixlyCorrectEndsTheOptionsAtTheFile) {
  ASSERT_EQ(::setenv("POSIXLY_CORRECT", "1", 1), 0);
  const auto posix = Parse({"-p", "2", "x.dat", "-l"});
  ::unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(
      posix,
      (std::variant<CommandLine, UsageError>(Fault("one FILE at most, not 2: 'x.dat', '-l'"))))
      << Describe(posix);
  const auto gnu = Parse({"-p", "2", "x.dat", "-l"});
  EXPECT_EQ(gnu, (std::variant<CommandLine, UsageError>(List("x.dat", 2)))) << Describe(gnu);
}

TEST(UsageErrorLine, IsOneLineNamingTheProgramAndPointingToHelp) {
  EXPECT_EQ(UsageErrorLine(Fault("unknown option '-x'")),
            "playeredit: unknown option '-x' (see 'playeredit --help')\n");
}

// The bytes of the command line come back in the line as they were, but a
// line end stays in the line and an escape never reaches the terminal.
TEST(UsageErrorLine, ShowsControlBytesOfTheCommandLineEscaped) {
  const auto result = Parse({"--b\nogus\x1b]0;x\a", "--"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << Describe(result);
  EXPECT_EQ(UsageErrorLine(std::get<UsageError>(result)),
            "playeredit: unknown option '--b\\nogus\\033]0;x\\007' (see 'playeredit --help')\n");
}

TEST(UsageText, BeginsWithTheUsageLineAndFitsTheTerminal) {
  const std::string_view text = UsageText();
  EXPECT_TRUE(text.starts_with("Usage: playeredit [OPTION]... [FILE]\n")) << text;
  ASSERT_TRUE(text.ends_with("\n"));
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    start = end + 1;
  }
  for (const char* option :
       {"-p, --player=N", "-f, --find=TEXT", "-l, --list", "-s, --set FIELD=VALUE", "-a, --all",
        "--apply=TABLE", "-n, --dry-run", "-v, --verbose", "-h, --help", "-V, --version",
        "--wait=SECONDS", "--check", "--json", "--undo [CHANGE]", "--keep-newer", " 64 ", " 65 ",
        " 66 ", " 75 "}) {
    EXPECT_NE(text.find(option), std::string_view::npos) << option << " is not described";
  }
}

// An option's description reads on as one sentence: each of its lines but
// the last is filled, so none breaks off short in the middle of a phrase
// ("JSON Lines, an object" / "a line").
TEST(UsageText, FillsEachOptionsLinesToItsLast) {
  const std::string_view text = UsageText();
  const std::string continued(25, ' ');
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const bool described = lines[i].starts_with("  -") || lines[i].starts_with(continued);
    if (!described || !lines[i + 1].starts_with(continued)) continue;
    EXPECT_GE(lines[i].size(), 62u) << "broken off short: \"" << lines[i] << "\" / \""
                                    << lines[i + 1].substr(continued.size()) << "\"";
  }
}

}  // namespace
}  // namespace cli
