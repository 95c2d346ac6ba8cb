// make_sample_players OUTPUT_PATH
//
// Writes a small player file of miners with varied values, for trying the
// editor out and for tests. OUTPUT_PATH is overwritten. Names are code page
// 437 bytes, some of them outside ASCII, as the game stores them.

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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample_players OUTPUT_PATH\n", stderr);
    return 2;
  }
  const char* path = argv[1];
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
