#include "cli/command_line.h"

#include <getopt.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"
#include "cli/player_number.h"
#include "cli/undo.h"
#include "console/text_form.h"
#include "miners/field_table.h"

#ifndef PLAYEREDIT_VERSION
#error "the build passes the project's version as PLAYEREDIT_VERSION"
#endif

namespace cli {

using miners::CodePageText;
using miners::FieldValue;
using miners::FieldValues;
using miners::ReadCodePageText;
using miners::ReadFieldValue;

namespace {

constexpr std::string_view Usage =
    "Usage: playeredit [OPTION]... [FILE]\n"
    "  or:  playeredit -l [-p N | -f TEXT] [FILE]\n"
    "  or:  playeredit -s FIELD=VALUE [-s FIELD=VALUE]... (-p N | -a) [-n|-v] [FILE]\n"
    "  or:  playeredit --apply TABLE [-n|-v] [FILE]\n"
    "  or:  playeredit --check [FILE]\n"
    "  or:  playeredit --history [-p N] [--since=TIME] [FILE]\n"
    "  or:  playeredit --undo [CHANGE] [--keep-newer] [-n|-v] [FILE]\n"
    "Edit the miners of a mining game's player file, one player a screen; or\n"
    "list them, or set their values from a script.\n"
    "FILE is the player file; without it, PLAYER.DAT in the current folder.\n"
    "\n"
    "  -p, --player=N         start the editor at player N (0 to 32767), not 0;\n"
    "                         with -l, list that player alone; with -s, set it\n"
    "  -f, --find=TEXT        start the editor at the first player (from N with\n"
    "                         -p) whose first name, last name or both hold TEXT,\n"
    "                         letters in either case; with -l, list only those\n"
    "  -l, --list             no editor: the players of FILE to standard output,\n"
    "                         one line each, tab-separated under a header line\n"
    "  -s, --set FIELD=VALUE  set FIELD to VALUE, as typed at the editor's prompt\n"
    "                         (a name or date as the listing shows it); FIELD is\n"
    "                         first_name, last_name, gold, coins_on_hand,\n"
    "                         coins_in_bank, laborers, carts, mines, turns_left\n"
    "                         or date_last_played; again for more fields\n"
    "  -a, --all              with -s: set every player of FILE\n"
    "      --apply=TABLE      set the values of TABLE, in the listing's form: a\n"
    "                         header naming player and any of the fields above\n"
    "                         (slot, if there, must match), a line a player; an\n"
    "                         empty cell keeps its value; - is standard input;\n"
    "                         first_name and last_name, where there, say whose\n"
    "                         line it is: a line for another miner than the one\n"
    "                         at its player is an error (rename with -s -p N)\n"
    "  -n, --dry-run          with -s, --apply or --undo: print the changes, write\n"
    "                         nothing\n"
    "  -v, --verbose          with -s, --apply or --undo: print the changes once\n"
    "                         made\n"
    "      --wait=SECONDS     with -s, --apply or --undo: wait that long for another\n"
    "                         program's lock on FILE (10 without; 0 tries once)\n"
    "      --check            no editor: tell each problem of FILE on standard\n"
    "                         error as it is found (a slot not its place, a\n"
    "                         length byte past its field, turns used outside\n"
    "                         0 to 10, a date not MM/DD/19YY, two miners whose\n"
    "                         names list alike, a partial record, more records\n"
    "                         than a player file holds), then a summary; writes\n"
    "                         nothing\n"
    "      --history          no editor: the changes the journal holds, oldest\n"
    "                         first, under its header; with -p N, those of\n"
    "                         player N\n"
    "      --since=TIME       with --history: the changes from TIME on, an ISO\n"
    "                         date or date and time, UTC (2026-12-19T03:12)\n"
    "      --undo [CHANGE]    no editor: put back what change CHANGE of the\n"
    "                         journal did (--undo=CHANGE the same; a FILE named\n"
    "                         in digits is given as ./12); without CHANGE, the\n"
    "                         latest change not undone, further back when run\n"
    "                         again; a field changed since is a conflict, and\n"
    "                         then nothing is written\n"
    "      --keep-newer       with --undo: leave each conflicting field as it is\n"
    "                         now, put back the rest, and tell each conflict\n"
    "      --journal=PATH     keep the journal of changes at PATH, not at\n"
    "                         FILE.journal beside FILE\n"
    "      --no-journal       keep no journal of the changes made\n"
    "      --json             with -l, --check, -n, -v or --history: JSON Lines,\n"
    "                         an object a line, keyed by the column names\n"
    "      --ask-again        in the editor: a value a prompt cannot take is told\n"
    "                         on the last row and asked for again; an empty answer\n"
    "                         (or Esc on an empty line) takes the command back\n"
    "  -r, --read-only        in the editor: open FILE for reading only; every\n"
    "                         screen works, nothing is written or journaled\n"
    "  -q, --quick            in the editor: no start screen\n"
    "      --force            open a FILE that --check calls not a player file (the\n"
    "                         editor, -s, --apply and --undo refuse it without)\n"
    "  -h, --help             show this text and leave\n"
    "  -V, --version          show the version and leave\n"
    "  --                     end of the options: FILE may then begin with '-'\n"
    "\n"
    "In the editor, / finds the next such miner (an empty text: the last again).\n"
    "\n"
    "Every value and every player is checked before anything is written; then\n"
    "FILE is locked (waiting up to 10 s for another writer), read afresh, and\n"
    "only the fields named change. Keep a listing or a copy of FILE before large\n"
    "changes:  playeredit -l > backup.tsv   and to put it back:\n"
    "          playeredit --apply backup.tsv\n"
    "Every change is journaled, a line a field, in FILE.journal:\n"
    "          playeredit --history -p 12    tells who changed player 12, and when;\n"
    "          playeredit --undo             puts back the last change.\n"
    "Nightly:  playeredit --all --set turns_left=10\n"
    "Find:     playeredit -l --json | jq 'select(.gold > 10000)'\n"
    "\n"
    "Exit status: 0 when done; 64 for a command line that cannot be run; 65 for a\n"
    "player that FILE does not hold, no miner matching -f, a TABLE with errors, a\n"
    "problem --check finds, an undo refused, a FILE that is no player file\n"
    "(without --force); 66 for a TABLE that cannot be read;\n"
    "and 75 when another program kept FILE locked (try again later); 255 after\n"
    "the break key (Ctrl-C); any other: the code of a run-time error (2: FILE does\n"
    "not exist, 5: access denied, 100: FILE holds no such player; 'man\n"
    "playeredit' lists them all), said in words on standard error; the editor\n"
    "also reports it on standard output.\n";

// The editor counts its players in 16 bits; the listing and the scripted
// edits reach every player the file does.
constexpr std::int32_t HighestEditorPlayer = std::numeric_limits<std::int16_t>::max();

// The options with no short form: codes above every character.
constexpr int ApplyOption = 256;
constexpr int CheckOption = 257;
constexpr int JsonOption = 258;
constexpr int WaitOption = 259;
constexpr int HistoryOption = 260;
constexpr int SinceOption = 261;
constexpr int JournalOption = 262;
constexpr int NoJournalOption = 263;
constexpr int UndoOption = 264;
constexpr int KeepNewerOption = 265;
constexpr int AskAgainOption = 266;
constexpr int ForceOption = 267;

// A day: no night's job waits longer for a lock.
constexpr int LongestWait = 86400;

constexpr char ShortOptions[] = ":p:f:ls:anvrqhV";  // ':' first: a missing value is told apart
constexpr option LongOptions[] = {
    {"player", required_argument, nullptr, 'p'},
    {"find", required_argument, nullptr, 'f'},
    {"list", no_argument, nullptr, 'l'},
    {"set", required_argument, nullptr, 's'},
    {"all", no_argument, nullptr, 'a'},
    {"apply", required_argument, nullptr, ApplyOption},
    {"check", no_argument, nullptr, CheckOption},
    {"json", no_argument, nullptr, JsonOption},
    {"wait", required_argument, nullptr, WaitOption},
    {"history", no_argument, nullptr, HistoryOption},
    {"since", required_argument, nullptr, SinceOption},
    {"journal", required_argument, nullptr, JournalOption},
    {"no-journal", no_argument, nullptr, NoJournalOption},
    {"undo", optional_argument, nullptr, UndoOption},
    {"keep-newer", no_argument, nullptr, KeepNewerOption},
    {"ask-again", no_argument, nullptr, AskAgainOption},
    {"read-only", no_argument, nullptr, 'r'},
    {"quick", no_argument, nullptr, 'q'},
    {"force", no_argument, nullptr, ForceOption},
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool IsOption(int c) {
  for (const option& known : LongOptions) {
    if (known.name != nullptr && known.val == c) return true;
  }
  return false;
}

// What a missing value of an option should have been.
std::string_view ValueOf(int c) {
  switch (c) {
    case 'p':
      return "a player number";
    case 's':
      return "FIELD=VALUE";
    case 'f':
      return "a TEXT to look for in the miners' names";
    case WaitOption:
      return "a number of seconds";
    case SinceOption:
      return "a TIME (an ISO date, or date and time)";
    case JournalOption:
      return "a PATH for the journal";
    default:
      return "a TABLE (a file, or - for standard input)";
  }
}

// A decimal number from 0 to `highest` and nothing else: no sign, no blanks.
std::optional<std::int32_t> DecimalUpTo(std::string_view text, std::int32_t highest) {
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > highest) return std::nullopt;
  }
  return value;
}

// An option as the user spelled it: a long one (perhaps shortened) up to
// its '=', a short one as its letter, wherever it sits in a cluster (-lp).
std::string Spelled(const char* argument, int letter) {
  const std::string_view text = argument;
  if (letter == 0 || text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  return std::string("-") + static_cast<char>(letter);
}

std::string SettableFields() {
  std::string names;
  for (const miners::FieldMeaning& field : miners::Fields) {
    if (!field.Settable) continue;
    names += (names.empty() ? "" : ", ") + std::string(field.Column);
  }
  return names;
}

// One --set FIELD=VALUE into `values`; what is wrong with it, if anything.
std::optional<std::string> ReadSetting(std::string_view setting, FieldValues& values) {
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos) {
    return "--set takes FIELD=VALUE, not " + Quoted(setting);
  }
  const std::string_view name = setting.substr(0, equals);
  const miners::FieldMeaning* field = miners::FieldForColumn(name);
  if (name == "player") {
    return std::string("--set cannot set player: it is the record's place in the file");
  }
  if (field == nullptr) {
    return "--set: no field is named " + Quoted(name) + "; the fields are " + SettableFields();
  }
  if (!field->Settable) {
    return "--set cannot set " + std::string(field->Column) +
           ": it is the game's own record number";
  }
  if (values[*field]) return "--set gives " + std::string(field->Column) + " twice";
  const std::variant<FieldValue, std::string> value =
      ReadFieldValue(*field, setting.substr(equals + 1));
  if (const std::string* error = std::get_if<std::string>(&value)) {
    return "--set " + std::string(field->Column) + ": " + *error;
  }
  values[*field] = std::get<FieldValue>(value);
  return std::nullopt;
}

// The text of --find, UTF-8 as the listing prints names, into `find` as its
// code page 437 bytes; what is wrong with it, if anything.
std::optional<std::string> ReadFind(std::string_view text, std::string& find) {
  if (text.empty()) return "--find needs " + std::string(ValueOf('f'));
  CodePageText bytes = ReadCodePageText(text);
  if (!bytes.Error.empty()) return "--find: " + bytes.Error;
  find = std::move(bytes.Bytes);
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, UsageError> ParseCommandLine(int argc, const char* const* argv) {
  // The usual start, bare: the option parser's code is not even paged in,
  // so the editor starts as light as it ever did.
  if (argc <= 1) return CommandLine{};

  // getopt_long reorders the array it is given (operands move behind the
  // options), so it gets a copy; the strings themselves are never written.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);

  CommandLine line;
  std::optional<UsageError> error;
  const auto fail = [&](std::string message) {
    if (!error) error = UsageError{std::move(message)};
  };
  bool help = false;
  bool version = false;
  bool list = false;
  bool set = false;
  bool apply = false;
  bool check = false;
  bool history = false;
  bool undo = false;

  // A fresh scan every call, and the problems reported here, in one line.
  optind = 0;
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    const int c = getopt_long(argc, args.data(), ShortOptions, LongOptions, &longIndex);
    if (c == -1) break;
    // Where getopt_long finds fault with an option, it has stepped over the
    // argument that holds it, unless that is a short one inside a cluster.
    const char* current = args[static_cast<std::size_t>(optind - 1)];
    switch (c) {
      case 'p': {
        const std::variant<std::int32_t, std::string> number = ReadPlayerNumber(optarg);
        if (const std::int32_t* player = std::get_if<std::int32_t>(&number)) {
          // Given again, the last one counts, so an alias can be overridden.
          line.Player = *player;
        } else {
          const std::string name =
              longIndex >= 0 ? std::string("--") + LongOptions[longIndex].name : "-p";
          fail(name + ": " + std::get<std::string>(number));
        }
        break;
      }
      case 'f':
        // Given again, the last one counts, as for --player.
        if (const std::optional<std::string> wrong = ReadFind(optarg, line.Find)) fail(*wrong);
        break;
      case 'l':
        list = true;
        break;
      case 's':
        set = true;
        if (const std::optional<std::string> wrong = ReadSetting(optarg, line.Values)) {
          fail(*wrong);
        }
        break;
      case 'a':
        line.AllPlayers = true;
        break;
      case ApplyOption:
        if (apply) fail("one --apply at most");
        apply = true;
        line.Table = optarg;
        if (line.Table.empty()) fail(std::string("--apply needs ") + std::string(ValueOf(c)));
        break;
      case CheckOption:
        check = true;
        break;
      case JsonOption:
        line.Json = true;
        break;
      case WaitOption:
        if (const std::optional<std::int32_t> seconds = DecimalUpTo(optarg, LongestWait)) {
          line.WaitSeconds = *seconds;
        } else {
          fail("--wait takes a number of seconds from 0 to " + std::to_string(LongestWait) +
               ", not " + Quoted(optarg));
        }
        break;
      case HistoryOption:
        history = true;
        break;
      case SinceOption:
        if (const std::optional<std::string> moment = ReadMoment(optarg)) {
          line.Since = *moment;
        } else {
          fail("--since takes an ISO date or date and time (2026-12-19T03:12), not " +
               Quoted(optarg));
        }
        break;
      case JournalOption:
        line.JournalPath = optarg;
        if (line.JournalPath->empty()) fail("--journal needs " + std::string(ValueOf(c)));
        break;
      case NoJournalOption:
        line.NoJournal = true;
        break;
      case UndoOption:
        undo = true;
        if (optarg == nullptr) break;
        if (const std::optional<std::int64_t> change = ReadChangeNumber(optarg)) {
          line.Change = *change;
        } else {
          fail("--undo takes a change number of the journal, not " + Quoted(optarg));
        }
        break;
      case KeepNewerOption:
        line.KeepNewer = true;
        break;
      case AskAgainOption:
        line.AskAgain = true;
        break;
      case 'r':
        line.ReadOnly = true;
        break;
      case 'q':
        line.Quick = true;
        break;
      case ForceOption:
        line.Force = true;
        break;
      case 'n':
        line.DryRun = true;
        break;
      case 'v':
        line.Verbose = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':':
        fail(Spelled(current, optopt >= ApplyOption ? 0 : optopt) + " needs " +
             std::string(ValueOf(optopt)));
        break;
      default:
        if (IsOption(optopt)) {
          // Only a long option that takes no value gets here with one.
          fail(Spelled(current, optopt) + " takes no value");
        } else if (optopt != 0) {
          fail("unknown option " + Quoted(std::string("-") + static_cast<char>(optopt)));
        } else {
          fail("unknown option " + Quoted(Spelled(current, 0)));
        }
        break;
    }
  }

  if (help) return CommandLine{Action::Help};
  if (version) return CommandLine{Action::Version};
  if (error) return *error;

  // With --undo, a first operand of digits only is the change.
  if (undo && optind < argc) {
    const char* first = args[static_cast<std::size_t>(optind)];
    if (const std::optional<std::int64_t> change = ReadChangeNumber(first)) {
      if (line.Change) {
        return UsageError{"--undo takes one change, not " + std::to_string(*line.Change) + " and " +
                          Quoted(first) + " (a FILE named so is given as ./" + std::string(first) +
                          ")"};
      }
      line.Change = *change;
      ++optind;
    }
  }
  const int operands = argc - optind;
  if (operands > 1) {
    std::string names;
    for (int i = optind; i < argc; ++i) {
      names += (i == optind ? "" : ", ") + Quoted(args[static_cast<std::size_t>(i)]);
    }
    return UsageError{"one FILE at most, not " + std::to_string(operands) + ": " + names};
  }
  const bool player = line.Player.has_value();
  if (history && (set || apply || list || check)) {
    return UsageError{std::string("--history does not go with ") + (set     ? "--set"
                                                                    : apply ? "--apply"
                                                                    : list  ? "--list"
                                                                            : "--check")};
  }
  if (undo && (set || apply || list || check || history)) {
    return UsageError{std::string("--undo does not go with ") + (set     ? "--set"
                                                                 : apply ? "--apply"
                                                                 : list  ? "--list"
                                                                 : check ? "--check"
                                                                         : "--history")};
  }
  if (undo && (player || line.AllPlayers || !line.Find.empty())) {
    return UsageError{std::string("--undo puts back a whole change; it takes no ") +
                      (player            ? "--player"
                       : line.AllPlayers ? "--all"
                                         : "--find")};
  }
  if (undo && line.NoJournal) {
    return UsageError{"--undo does not go with --no-journal: it reads the journal"};
  }
  if (line.KeepNewer && !undo) return UsageError{"--keep-newer goes with --undo"};
  if (!line.Since.empty() && !history) return UsageError{"--since goes with --history"};
  if (line.JournalPath && line.NoJournal) {
    return UsageError{"--journal does not go with --no-journal"};
  }
  if ((line.JournalPath || line.NoJournal) && (list || check)) {
    return UsageError{std::string(line.NoJournal ? "--no-journal" : "--journal") +
                      " goes with the editor, --set, --apply, --history or --undo"};
  }
  if (history && line.NoJournal) {
    return UsageError{"--history does not go with --no-journal: it reads the journal"};
  }
  if (history && !line.Find.empty()) {
    return UsageError{"--history does not go with --find: -p N picks a player's changes"};
  }
  if (history && (line.DryRun || line.Verbose || line.WaitSeconds)) {
    return UsageError{std::string("--history does not go with ") + (line.DryRun    ? "--dry-run"
                                                                    : line.Verbose ? "--verbose"
                                                                                   : "--wait")};
  }
  if (set && apply) return UsageError{"--set does not go with --apply: the table holds the values"};
  if (set && list) return UsageError{"--set does not go with --list"};
  if (apply && list) return UsageError{"--apply does not go with --list"};
  if (apply && player) {
    return UsageError{"--apply takes its players from the table; it takes no --player"};
  }
  if (apply && line.AllPlayers) {
    return UsageError{"--apply takes its players from the table; it takes no --all"};
  }
  if (line.AllPlayers && player) {
    return UsageError{"--all sets every player; it takes no --player"};
  }
  if (set && !player && !line.AllPlayers) {
    return UsageError{"--set needs the player to set: --player N, or --all"};
  }
  if (line.AllPlayers && !set) return UsageError{"--all goes with --set"};
  if (!set && !apply && !list && !history && player && *line.Player > HighestEditorPlayer) {
    return UsageError{"the editor shows players 0 to " + std::to_string(HighestEditorPlayer) +
                      ", not " + std::to_string(*line.Player) +
                      " (-l, --set and --apply reach every player)"};
  }
  const bool find = !line.Find.empty();
  if (find && (set || apply)) {
    return UsageError{std::string(set ? "--set" : "--apply") +
                      " does not go with --find: --find is for the editor and --list"};
  }
  if (find && list && player) {
    return UsageError{"--list --find lists every player that matches; it takes no --player"};
  }
  if ((line.DryRun || line.Verbose) && !set && !apply && !undo) {
    return UsageError{std::string(line.DryRun ? "--dry-run" : "--verbose") +
                      " goes with --set, --apply or --undo"};
  }
  if (check && (set || apply || list)) {
    return UsageError{std::string("--check does not go with ") + (set     ? "--set"
                                                                  : apply ? "--apply"
                                                                          : "--list")};
  }
  if (check && player) return UsageError{"--check checks every player; it takes no --player"};
  if (line.Json && !list && !check && !history && !line.DryRun && !line.Verbose) {
    return UsageError{"--json goes with --list, --check, --history, --dry-run or --verbose"};
  }
  if (line.WaitSeconds && !set && !apply && !undo) {
    return UsageError{"--wait goes with --set, --apply or --undo"};
  }

  const bool editor = !list && !set && !apply && !check && !history && !undo;
  const auto other = [&] {
    return std::string(list      ? "--list"
                       : set     ? "--set"
                       : apply   ? "--apply"
                       : check   ? "--check"
                       : history ? "--history"
                                 : "--undo");
  };
  if (!editor && (line.AskAgain || line.ReadOnly || line.Quick)) {
    return UsageError{std::string(line.AskAgain   ? "--ask-again"
                                  : line.ReadOnly ? "--read-only"
                                                  : "--quick") +
                      " goes with the editor, not with " + other()};
  }
  if (line.Force && (list || check || history)) {
    return UsageError{"--force goes with the editor, --set, --apply or --undo, not with " +
                      other() + ", which writes nothing"};
  }
  if (line.ReadOnly && line.JournalPath) {
    return UsageError{"--journal does not go with --read-only: nothing is written"};
  }

  if (operands == 1) {
    line.FileName = args[static_cast<std::size_t>(optind)];
    line.FileNamed = true;
  }
  if (list) line.What = Action::List;
  if (set) line.What = Action::Set;
  if (apply) line.What = Action::Apply;
  if (check) line.What = Action::Check;
  if (history) line.What = Action::History;
  if (undo) line.What = Action::Undo;
  return line;
}

std::string JournalPathOf(const CommandLine& line) {
  if (line.NoJournal) return {};
  if (line.JournalPath) return *line.JournalPath;
  // Beside the file, in the folder of the name as given.
  return line.FileName + ".journal";
}

std::optional<std::string> ReadMoment(std::string_view text) {
  const auto shaped = [](std::string_view part, std::string_view form) {
    return console::FollowsForm(part, form, '9');
  };
  if (text.ends_with('Z') || text.ends_with('z')) text.remove_suffix(1);
  const std::string_view date = text.substr(0, 10);
  if (!shaped(date, "9999-99-99")) return std::nullopt;
  const int year = std::stoi(std::string(date.substr(0, 4)));
  const int month = (date[5] - '0') * 10 + (date[6] - '0');
  const int day = (date[8] - '0') * 10 + (date[9] - '0');
  // A day the calendar has: no 2026-02-30, no 2026-04-31.
  const std::chrono::year_month_day calendar{std::chrono::year(year),
                                             std::chrono::month(static_cast<unsigned>(month)),
                                             std::chrono::day(static_cast<unsigned>(day))};
  if (month < 1 || month > 12 || !calendar.ok()) return std::nullopt;
  std::string moment(date);
  std::string_view time = text.substr(10);
  if (time.empty()) return moment + "T00:00:00Z";
  if (time[0] != 'T' && time[0] != 't' && time[0] != ' ') return std::nullopt;
  time.remove_prefix(1);
  if (shaped(time, "99:99")) {
    moment += "T" + std::string(time) + ":00Z";
  } else if (shaped(time, "99:99:99")) {
    moment += "T" + std::string(time) + "Z";
  } else {
    return std::nullopt;
  }
  const int hour = (moment[11] - '0') * 10 + (moment[12] - '0');
  const int minute = (moment[14] - '0') * 10 + (moment[15] - '0');
  const int second = (moment[17] - '0') * 10 + (moment[18] - '0');
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return moment;
}

std::string_view UsageText() { return Usage; }

std::string VersionText() { return "playeredit " PLAYEREDIT_VERSION "\n"; }

std::string UsageErrorLine(const UsageError& error) {
  return ErrorLine(error.Message + " (see 'playeredit --help')");
}

}  // namespace cli
