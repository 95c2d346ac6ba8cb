// The player screen drawn from arbitrary records (any length bytes, any
// characters) through the real console, screen model and renderer, for a
// terminal in each character set (UTF-8, Latin-1, Latin-9, ASCII). A record
// is written by whoever can write the player file, so nothing of it may reach
// the terminal as a command: the bytes sent must be the renderer's own
// escape sequences, CR, LF and BS for cursor moves, one BEL for each BEL in a
// value shown, and text with no control character in it: valid UTF-8, or
// only printable characters of the one-byte set, never a byte 0x80-0x9F (see
// sent_bytes.h). The record lies on the heap at its exact size, so a read
// outside it is caught.
//
// Input: a byte choosing the screen size, the start attribute, the player
// number (2 bytes), then one to four records of 95 bytes, drawn one after the
// other (the last one filled up with zeros), so difference frames are sent too.
//
// Then the live view: the next-to-last record drawn, a command typed and a
// few lines below it, and the last record shown in its place as another
// program's change. What that sends obeys the same rules and rings no bell,
// and the screen is then what a fresh drawing of the last record with the
// same typing shows (wherever both drawings lay the screen out alike).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/codeset.h"
#include "console/console.h"
#include "console/host.h"
#include "console/renderer.h"
#include "editor/player_screen.h"
#include "editor/player_view.h"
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
  RecordingHost(int columns, int rows, console::Codeset codeset)
      : columns_(columns), rows_(rows), renderer_(columns, rows, codeset) {}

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

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "player screen: %s%s\n", what, detail.c_str());
  std::abort();
}

void CheckSent(console::Codeset codeset, const std::string& sent, int bells, const char* what) {
  const reliability::SentBytes checked = reliability::CheckSentBytes(sent, codeset);
  if (!checked.Valid) {
    Fail(what, ": " + checked.Fault + " at byte " + std::to_string(checked.At) + " of " +
                   std::to_string(sent.size()) + " sent");
  }
  if (checked.Bells != bells) {
    Fail(what, ": " + std::to_string(checked.Bells) + " bells sent for " + std::to_string(bells));
  }
}

struct Drawn {
  console::Screen Screen;
  // How the drawing itself laid the screen out: what it scrolled, and where
  // it left the cursor (bytes that act, CR LF BS in a name, move it).
  long DrawingScrolls;
  int Column;
  int Row;
};

// `record` drawn as a pass draws it from `attribute`, then a command typed
// and `lines` line ends below it.
Drawn DrawAndType(console::Console& console, const playerfile::PlayerRecord& record,
                  std::int16_t number, std::uint8_t attribute, int lines,
                  editor::PlayerView* view) {
  console.SetTextAttribute(attribute);
  const long before = console.ScreenModel().Scrolls();
  editor::DrawPlayerScreen(console, record, number);
  const long drawing = console.ScreenModel().Scrolls() - before;
  const int column = console.ScreenModel().CursorColumn();
  const int row = console.ScreenModel().CursorRow();
  if (view != nullptr) view->Drawn(console.ScreenModel(), record, number, attribute);
  console.SetTextColor(5);
  console.WriteText("1");
  for (int i = 0; i < lines; ++i) console.EndLine();
  return {console.ScreenModel(), drawing, column, row};
}

// The live view from `shown` to `changed`.
void CheckView(console::Codeset codeset, const Size& size, std::uint8_t attribute,
               std::int16_t number, const playerfile::PlayerRecord& shown,
               const playerfile::PlayerRecord& changed, int lines) {
  RecordingHost host(size.Columns, size.Rows, codeset);
  console::Console console(host);
  editor::PlayerView view;
  const Drawn before = DrawAndType(console, shown, number, attribute, lines, &view);
  console.Pause(0);
  const std::size_t drawnBytes = host.Sent.size();
  view.Show(console.ScreenModel(), changed);
  console.Pause(0);
  CheckSent(codeset, host.Sent, BellsShown(shown.Bytes.data()), "drawn, then shown live");
  if (host.Bells != BellsShown(shown.Bytes.data())) Fail("the view rang a bell");
  if (changed == shown && host.Sent.size() != drawnBytes) Fail("no change, yet bytes were sent");

  RecordingHost freshHost(size.Columns, size.Rows, codeset);
  console::Console fresh(freshHost);
  const Drawn after = DrawAndType(fresh, changed, number, attribute, lines, nullptr);
  // Where the two drawings lay the screen out alike, the typing lands alike.
  if (before.DrawingScrolls != after.DrawingScrolls || before.Column != after.Column ||
      before.Row != after.Row) {
    return;
  }
  const console::Screen& screen = console.ScreenModel();
  // Another miner at the place: the last row says so, unless the line being
  // typed stands there.
  const int placeRow =
      !changed.SameMiner(shown) && screen.CursorRow() != screen.Rows() ? screen.Rows() : 0;
  const std::string placeWords =
      editor::PlaceRow::Message(editor::Place::OtherMiner, screen.Columns());
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      if (row == placeRow) {
        const auto at = static_cast<std::size_t>(column - 1);
        const auto want = static_cast<std::uint8_t>(at < placeWords.size() ? placeWords[at] : ' ');
        if (screen.At(column, row).Char == want) continue;
        Fail("another miner at the place, yet the last row does not say so at ",
             std::to_string(column));
      }
      if (screen.At(column, row) == after.Screen.At(column, row)) continue;
      Fail("shown live, the screen differs from a fresh drawing at ",
           std::to_string(column) + "," + std::to_string(row));
    }
  }
  if (screen.CursorColumn() != before.Screen.CursorColumn() ||
      screen.CursorRow() != before.Screen.CursorRow()) {
    Fail("the view moved the cursor");
  }
}

// Draws the records for a terminal in `codeset` and checks what it is sent.
void DrawFor(console::Codeset codeset, Size screenSize, std::uint8_t startAttribute,
             std::int16_t playerNumber, const std::uint8_t* data, std::size_t size) {
  RecordingHost host(screenSize.Columns, screenSize.Rows, codeset);
  console::Console console(host);
  console.SetTextAttribute(startAttribute);
  int bellsShown = 0;
  std::vector<std::unique_ptr<playerfile::PlayerRecord>> records;
  for (std::size_t first = 0; first < size && first < MostRecords * RecordSize;
       first += RecordSize) {
    auto record = std::make_unique<playerfile::PlayerRecord>();
    std::memcpy(record->Bytes.data(), data + first, std::min(RecordSize, size - first));
    records.push_back(std::make_unique<playerfile::PlayerRecord>(*record));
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
  const reliability::SentBytes sent = reliability::CheckSentBytes(host.Sent, codeset);
  if (!sent.Valid) {
    std::fprintf(stderr, "player screen: character set %d: %s at byte %zu of %zu sent\n",
                 static_cast<int>(codeset), sent.Fault.c_str(), sent.At, host.Sent.size());
    std::abort();
  }
  if (sent.Bells != bellsShown) {
    std::fprintf(stderr, "player screen: %d bells sent for %d shown\n", sent.Bells, bellsShown);
    std::abort();
  }
  const std::size_t last = records.size() - 1;
  CheckView(codeset, screenSize, startAttribute, playerNumber, *records[last == 0 ? 0 : last - 1],
            *records[last], static_cast<int>(size % 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize + 1) return 0;
  const Size screenSize = Sizes[data[0] % std::size(Sizes)];
  const std::uint8_t startAttribute = data[1];
  const auto playerNumber = static_cast<std::int16_t>(data[2] | (data[3] << 8));
  for (const console::Codeset codeset : {console::Codeset::Utf8, console::Codeset::Latin1,
                                         console::Codeset::Latin9, console::Codeset::Ascii}) {
    DrawFor(codeset, screenSize, startAttribute, playerNumber, data + HeaderSize,
            size - HeaderSize);
  }
  return 0;
}
