// The player screen drawn from arbitrary records (any length bytes, any
// characters) through the real console, screen model and renderer. A record
// is written by whoever can write the player file, so nothing of it may reach
// the terminal as a command: the bytes sent must be the renderer's own
// escape sequences, CR, LF and BS for cursor moves, one BEL for each BEL in a
// value shown, and valid UTF-8 text with no control character in it (see
// sent_bytes.h). The
// record lies on the heap at its exact size, so a read outside it is caught.
//
// Input: a byte choosing the screen size, the start attribute, the player
// number (2 bytes), then one to four records of 95 bytes, drawn one after the
// other (the last one filled up with zeros), so difference frames are sent too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/host.h"
#include "console/renderer.h"
#include "editor/player_screen.h"
#include "editor/reliability/sent_bytes.h"
#include "playerfile/player_record.h"

namespace {

constexpr std::size_t RecordSize = playerfile::PlayerRecord::Size;
constexpr std::size_t HeaderSize = 4;
constexpr std::size_t MostRecords = 4;

struct Size {
  int Columns;
  int Rows;
};
constexpr Size Sizes[] = {{80, 25}, {40, 25}, {80, 43}, {80, 50}, {132, 60}, {20, 8}, {1, 1}};

// A terminal that is a string: every frame the renderer makes is kept.
class RecordingHost final : public console::ConsoleHost {
 public:
  RecordingHost(int columns, int rows) : columns_(columns), rows_(rows), renderer_(columns, rows) {}

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Present(console::Screen& screen) override {
    const int bells = screen.TakeBells();
    Bells += bells;
    Sent += renderer_.Render(screen, bells);
  }
  console::KeyEvent WaitKey(console::Screen&) override {
    std::fprintf(stderr, "player screen: drawing it asked for a key\n");
    std::abort();
  }
  bool BreakPending() const override { return false; }
  void DropQueuedKeys() override {}
  void Sleep(int) override {}
  console::RestEnd Rest(console::Screen&, int) override {
    std::fprintf(stderr, "player screen: drawing it waited for a lock\n");
    std::abort();
  }
  void WriteStandardOutput(std::string_view text) override {
    std::fprintf(stderr, "player screen: a run-time stop: %.*s\n", static_cast<int>(text.size()),
                 text.data());
  }
  void Restore() override {}
  [[noreturn]] void Exit(int) override { std::abort(); }

  std::string Sent;
  int Bells = 0;

 private:
  int columns_;
  int rows_;
  console::Renderer renderer_;
};

// BELs among the characters a short string shows: its length byte, but
// never past its capacity.
int BellsIn(const std::uint8_t* record, std::size_t offset, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(record[offset], capacity);
  return static_cast<int>(std::count(record + offset + 1, record + offset + 1 + length, 7));
}

int BellsShown(const std::uint8_t* record) {
  return BellsIn(record, 0, 30) + BellsIn(record, 31, 30) + BellsIn(record, 84, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize + 1) return 0;
  const Size screenSize = Sizes[data[0] % std::size(Sizes)];
  const std::uint8_t startAttribute = data[1];
  const auto playerNumber = static_cast<std::int16_t>(data[2] | (data[3] << 8));
  data += HeaderSize;
  size -= HeaderSize;

  RecordingHost host(screenSize.Columns, screenSize.Rows);
  console::Console console(host);
  console.SetTextAttribute(startAttribute);
  int bellsShown = 0;
  for (std::size_t first = 0; first < size && first < MostRecords * RecordSize;
       first += RecordSize) {
    auto record = std::make_unique<playerfile::PlayerRecord>();
    std::memcpy(record->Bytes.data(), data + first, std::min(RecordSize, size - first));
    bellsShown += BellsShown(record->Bytes.data());
    editor::DrawPlayerScreen(console, *record, playerNumber);
    // What a key wait would send: the frame as it stands.
    console.Pause(0);
  }
  if (console.Failure().IsSet()) {
    std::fprintf(stderr, "player screen: drawing it recorded failure %u\n", console.Failure().Code);
    std::abort();
  }
  if (host.Bells != bellsShown) {
    std::fprintf(stderr, "player screen: the screen rang %d bells for %d shown\n", host.Bells,
                 bellsShown);
    std::abort();
  }
  const reliability::SentBytes sent = reliability::CheckSentBytes(host.Sent);
  if (!sent.Valid) {
    std::fprintf(stderr, "player screen: %s at byte %zu of %zu sent\n", sent.Fault.c_str(), sent.At,
                 host.Sent.size());
    std::abort();
  }
  if (sent.Bells != bellsShown) {
    std::fprintf(stderr, "player screen: %d bells sent for %d shown\n", sent.Bells, bellsShown);
    std::abort();
  }
  return 0;
}
