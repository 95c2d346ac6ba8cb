#include "cli/command_line.h"

#include <getopt.h>

#include <optional>
#include <vector>

#ifndef PLAYEREDIT_VERSION
#error "the build passes the project's version as PLAYEREDIT_VERSION"
#endif

namespace cli {

namespace {

constexpr std::string_view Usage =
    "Usage: playeredit [OPTION]... [FILE]\n"
    "Edit the miners of a mining game's player file, one player a screen.\n"
    "FILE is the player file; without it, PLAYER.DAT in the current folder.\n"
    "\n"
    "  -p, --player=N  start at player N (0 to 32767) instead of player 0\n"
    "  -l, --list      no editor: every player of FILE to standard output, one\n"
    "                  line each, in tab-separated columns under a header line\n"
    "  -h, --help      show this text and leave\n"
    "  -V, --version   show the version and leave\n"
    "  --              end of the options: FILE may then begin with '-'\n"
    "\n"
    "Exit status: 0 when done; 64 for a command line that cannot be run; 255\n"
    "after the break key (Ctrl-C); any other: the code of a run-time error,\n"
    "reported on standard output (2: FILE does not exist, 5: access denied,\n"
    "100: FILE holds no such player; 'man playeredit' lists them all).\n";

constexpr std::int32_t HighestPlayer = 32767;

constexpr char ShortOptions[] = ":p:lhV";  // ':' first: a missing value is told apart
constexpr option LongOptions[] = {
    {"player", required_argument, nullptr, 'p'},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool IsOption(int c) { return c == 'p' || c == 'l' || c == 'h' || c == 'V'; }

// A decimal number from 0 to 32767 and nothing else: no sign, no blanks.
std::optional<std::int16_t> PlayerNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > HighestPlayer) return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

// An option as the user spelled it: a long one (perhaps shortened) up to
// its '=', a short one as its letter, wherever it sits in a cluster (-lp).
std::string Spelled(const char* argument, int letter) {
  const std::string_view text = argument;
  if (letter == 0 || text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  return std::string("-") + static_cast<char>(letter);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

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
  bool player = false;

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
      case 'p':
        if (const std::optional<std::int16_t> number = PlayerNumber(optarg)) {
          // Given again, the last one counts, so an alias can be overridden.
          line.StartPlayer = *number;
          player = true;
        } else {
          const std::string name =
              longIndex >= 0 ? std::string("--") + LongOptions[longIndex].name : "-p";
          fail(name + " takes a player number from 0 to 32767, not " + Quoted(optarg));
        }
        break;
      case 'l':
        list = true;
        break;
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case ':':
        fail(Spelled(current, optopt) + " needs a player number");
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

  const int operands = argc - optind;
  if (operands > 1) {
    std::string names;
    for (int i = optind; i < argc; ++i) {
      names += (i == optind ? "" : ", ") + Quoted(args[static_cast<std::size_t>(i)]);
    }
    return UsageError{"one FILE at most, not " + std::to_string(operands) + ": " + names};
  }
  if (list && player) {
    return UsageError{"--list lists every player; it takes no --player"};
  }
  if (operands == 1) line.FileName = args[static_cast<std::size_t>(optind)];
  if (list) line.What = Action::List;
  return line;
}

std::string_view UsageText() { return Usage; }

std::string VersionText() { return "playeredit " PLAYEREDIT_VERSION "\n"; }

std::string UsageErrorLine(const UsageError& error) {
  return "playeredit: " + error.Message + " (see 'playeredit --help')\n";
}

}  // namespace cli
