// make_sample_players OUTPUT_PATH
//
// Writes a small player file of miners with varied values, for trying the
// editor out and for tests. OUTPUT_PATH is overwritten. Names are code page
// 437 bytes, some of them outside ASCII, as the game stores them. -h or
// --help prints the usage line; any other argument beginning with '-' is
// refused rather than taken for a file name (-- ends that).

#include <cstdint>
#include <cstdio>
#include <fstream>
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
  // The editor writes each record back where its Slot says.
  record.SetSlot(slot);
  record.SetLastPlayed(miner.LastPlayed);
  return record;
}

}  // namespace

constexpr const char* Usage =
    "usage: make_sample_players OUTPUT_PATH\n"
    "Writes a small sample player file to OUTPUT_PATH (overwritten).\n";

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::fputs(Usage, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // "--" lets a name beginning with '-' through.
  const int at = first == "--" ? 2 : 1;
  const bool option = at == 1 && first.size() > 1 && first.front() == '-';
  if (argc != at + 1 || option) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const char* path = argv[at];
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::int16_t slot = 0;
  for (const SampleMiner& miner : SampleMiners) {
    const playerfile::PlayerRecord record = MakeRecord(miner, slot++);
    out.write(reinterpret_cast<const char*>(record.Bytes.data()),
              static_cast<std::streamsize>(record.Bytes.size()));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample_players: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
