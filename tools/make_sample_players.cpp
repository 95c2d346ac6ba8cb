// make_sample_players [--count N] OUTPUT_PATH
//
// Writes a small player file of miners with varied values, for trying the
// editor out and for tests. OUTPUT_PATH is overwritten. Names are code page
// 437 bytes, some of them outside ASCII, as the game stores them. With
// --count N (0 to 32768), N miners: the sample's first, then made-up ones,
// every miner with names of its own and the Slot of its place, so that a
// board of thousands can be tried. -h or --help prints the usage line; any
// other argument beginning with '-' is refused rather than taken for a
// file name (-- ends that).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "playerfile/player_record.h"

namespace {

struct SampleMiner {
  std::string_view FirstName;
  std::string_view LastName;
  std::int32_t Gold;
  std::int32_t CoinsOnHand;
  std::int32_t CoinsInBank;
  std::int16_t Laborers;
  std::int16_t Carts;
  std::int16_t Mines;
  std::int16_t TurnsUsed;
  std::string_view LastPlayed;
};

// Code page 437 letters as octal escapes (a \x escape would swallow the
// letter after it): 202 e acute, 224 o umlaut, 201 u umlaut, 244 n tilde,
// 241 i acute.
constexpr SampleMiner SampleMiners[] = {
    {"Ren\202", "Dubois", 1200, 350, 5000, 12, 3, 2, 4, "03/14/1994"},
    {"J\224rg", "M\201ller", 75, -250, 100, 4, 1, 1, 7, "11/02/1993"},
    {"I\244igo", "Pe\244a", 560, 20, 0, 8, 2, 3, 10, "07/30/1995"},
    {"Mary", "Smith", 98765, 4321, 250000, 150, 40, 12, 0, "01/01/1990"},
    {"Bj\224rn", "Str\224m", 0, 0, 0, 0, 0, 0, 1, "12/25/1999"},
    {"Mar\241a", "Wolkenstein-Hohenberg-Ostrau", 3000, 15, 800, 25, 6, 4, 2, "06/09/1997"},
};

playerfile::PlayerRecord MakeRecord(const SampleMiner& miner, std::int16_t slot) {
  playerfile::PlayerRecord record;
  record.SetFirstName(miner.FirstName);
  record.SetLastName(miner.LastName);
  record.SetGold(miner.Gold);
  record.SetCoinsOnHand(miner.CoinsOnHand);
  record.SetCoinsInBank(miner.CoinsInBank);
  record.SetLaborers(miner.Laborers);
  record.SetCarts(miner.Carts);
  record.SetMines(miner.Mines);
  record.SetTurnsUsed(miner.TurnsUsed);
  // The game's own record number: the record's place in the file.
  record.SetSlot(slot);
  record.SetLastPlayed(miner.LastPlayed);
  return record;
}

// Made-up miners: a first name from the list, and a last name of three
// syllables picked by the miner's number, one syllable for each of its
// base-32 digits, so that no two of 32,768 share one. Every syllable is
// three letters, so two last names alike are made of the same syllables.
// The first names have capitals the code page also has in small letters
// (\220 E acute, \216 A umlaut, \231 O umlaut, \232 U umlaut, \217 A ring).
constexpr std::string_view FirstNames[] = {
    "Ada",  "Bruno", "\220lodie", "\216rne", "Carla", "\231mer", "Dora",  "\232lla",
    "Emil", "Fritz", "\217sa",    "Greta",   "Hugo",  "Ines",    "Jonas", "Karl",
};
constexpr std::string_view Syllables[] = {
    "ber", "cal", "dun", "fen", "gor", "hal", "kir", "lam", "mor", "nes", "pol",
    "rad", "sel", "tor", "vak", "wen", "zim", "bas", "cor", "dal", "fir", "gun",
    "hes", "kol", "lin", "mar", "nor", "pes", "rom", "sun", "tal", "vin",
};
static_assert(std::size(Syllables) == 32);

constexpr int SyllableCount = 3;
constexpr int MostMiners = 32768;  // places 0 to 32767: a Slot holds them all

// The names and the date are kept in `lastName` and `date`.
SampleMiner MadeUpMiner(int number, std::string& lastName, std::string& date) {
  lastName.clear();
  for (int digit = SyllableCount - 1; digit >= 0; --digit) {
    lastName += Syllables[(number >> (5 * digit)) % 32];
  }
  lastName[0] = static_cast<char>(lastName[0] - 'a' + 'A');
  const auto small = [&](int spread, int low) {
    return static_cast<std::int16_t>(low + (number * 7919) % spread);
  };
  char played[16];
  std::snprintf(played, sizeof played, "%02d/%02d/19%02d", 1 + number % 12, 1 + number % 28,
                90 + number % 10);
  date = played;
  return {FirstNames[static_cast<std::size_t>(number) % std::size(FirstNames)],
          lastName,
          (number * 131) % 100000,
          (number * 37) % 5000 - 1000,
          (number * 977) % 300000,
          small(200, 0),
          small(50, 0),
          small(20, 0),
          small(11, 0),
          date};
}

// A number of miners from 0 to MostMiners, and nothing else.
std::optional<int> MinerCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + (c - '0');
    if (count > MostMiners) return std::nullopt;
  }
  return count;
}

void Write(std::ofstream& out, const playerfile::PlayerRecord& record) {
  out.write(reinterpret_cast<const char*>(record.Bytes.data()),
            static_cast<std::streamsize>(record.Bytes.size()));
}

}  // namespace

constexpr const char* Usage =
    "usage: make_sample_players [--count N] OUTPUT_PATH\n"
    "Writes a small sample player file to OUTPUT_PATH (overwritten); with\n"
    "--count, N miners (0 to 32768), each with names of its own.\n";

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::fputs(Usage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  int at = 1;
  std::optional<int> count;
  if (first == "--count" || first.starts_with("--count=")) {
    const bool joined = first.starts_with("--count=");
    count = MinerCount(joined ? first.substr(8) : (argc > 2 ? argv[2] : ""));
    if (!count) {
      std::fputs("make_sample_players: --count takes a number from 0 to 32768\n", stderr);
      return 2;
    }
    at += joined ? 1 : 2;
    first = argc > at ? argv[at] : "";
  }
  // "--" lets a name beginning with '-' through.
  const bool dashes = first == "--";
  if (dashes) ++at;
  const bool option = !dashes && first.size() > 1 && first.front() == '-';
  if (argc != at + 1 || option) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const char* path = argv[at];
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const int miners = count.value_or(static_cast<int>(std::size(SampleMiners)));
  std::string lastName;
  std::string date;
  for (int slot = 0; slot < miners && out; ++slot) {
    const auto place = static_cast<std::size_t>(slot);
    const SampleMiner miner =
        place < std::size(SampleMiners) ? SampleMiners[place] : MadeUpMiner(slot, lastName, date);
    Write(out, MakeRecord(miner, static_cast<std::int16_t>(slot)));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample_players: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
