// The keyboard line input fed arbitrary terminal bytes: escape sequences,
// UTF-8 (broken too) or bytes of a one-byte set, control keys and over-long lines go through the
// key decoder into the line buffer. After every key the echo on the screen must be what the
// line-input rules give, and the cursor on the screen; at every Enter the stored line must be those
// rules' line: at most 126 characters of codes 32-255, then CR LF.
//
// Input: two bytes for the screen size (so lines wrap and scroll; the first
// also chooses the terminal's character set the keys are decoded in: UTF-8,
// Latin-1, Latin-9 or ASCII), then chunks, each a header byte (low 6 bits: how many bytes follow;
// high 2 bits: how long the terminal then stays quiet, which decides whether a lone ESC is the Esc
// key) and its bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "console/codeset.h"
#include "console/control_codes.h"
#include "console/key_decoder.h"
#include "console/line_buffer.h"
#include "console/screen.h"

namespace {

constexpr int Capacity = 126;
using namespace console::control;
constexpr std::uint8_t Enter = CarriageReturn;
constexpr std::uint8_t Esc = Escape;
constexpr std::int64_t QuietMs[4] = {0, 10, 49, 50};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "line input: %s\n", what);
  std::abort();
}

// The line-input rules, kept apart from the line buffer: what is stored and
// what is echoed, key by key. The echo goes to a screen of its own.
struct LineRules {
  explicit LineRules(console::Screen& echo) : Echo(echo) {}

  std::array<std::uint8_t, Capacity + 2> Bytes{};
  int PreviousEnd = 0;  // the previous line's end, CR LF included
  int Count = 0;
  int Farthest = 0;
  console::Screen& Echo;

  void Erase() {
    Echo.WriteChar(Backspace);
    Echo.WriteChar(' ');
    Echo.WriteChar(Backspace);
    --Count;
  }

  // Ctrl-F and Ctrl-D: the bytes from the count on, up to the previous end
  // or the farthest count of this line, up to the first byte below 32.
  void Reenter(int most) {
    const int limit = std::max(PreviousEnd, Farthest);
    while (most-- > 0 && Count < Capacity && Count < limit && Bytes[Count] >= 32) {
      Echo.WriteChar(Bytes[Count]);
      ++Count;
    }
    Farthest = std::max(Farthest, Count);
  }

  // True when the key ended the line.
  bool Take(std::uint8_t key) {
    switch (key) {
      case Enter:
        Bytes[Count] = '\r';
        Bytes[Count + 1] = '\n';
        PreviousEnd = Count + 2;
        Echo.WriteChar('\r');
        Echo.WriteChar('\n');
        return true;
      case Backspace:
      case CtrlS:
        if (Count > 0) Erase();
        return false;
      case Esc:
      case CtrlA:
        while (Count > 0) Erase();
        return false;
      case CtrlF:
        Reenter(Capacity);
        return false;
      case CtrlD:
        Reenter(1);
        return false;
      default:
        if (key >= 32 && Count < Capacity) {
          Bytes[Count] = key;
          Echo.WriteChar(key);
          ++Count;
          Farthest = std::max(Farthest, Count);
        }
        return false;
    }
  }

  void StartLine() {
    Count = 0;
    Farthest = 0;
  }

  std::string_view Line() const {
    return {reinterpret_cast<const char*>(Bytes.data()), static_cast<std::size_t>(PreviousEnd)};
  }
};

bool SameRow(const console::Screen& a, const console::Screen& b, int row) {
  for (int column = 1; column <= a.Columns(); ++column) {
    if (!(a.At(column, row) == b.At(column, row))) return false;
  }
  return true;
}

// The cursor and its row after every key (an echo only ever writes there),
// the whole screen at the end of a line.
bool SameEcho(const console::Screen& a, const console::Screen& b, bool whole) {
  if (a.CursorColumn() != b.CursorColumn() || a.CursorRow() != b.CursorRow()) return false;
  if (!whole) return SameRow(a, b, a.CursorRow());
  for (int row = 1; row <= a.Rows(); ++row) {
    if (!SameRow(a, b, row)) return false;
  }
  return true;
}

void CheckCursorOnScreen(const console::Screen& screen) {
  if (screen.CursorColumn() < 1 || screen.CursorColumn() > screen.Columns() ||
      screen.CursorRow() < 1 || screen.CursorRow() > screen.Rows()) {
    Fail("the cursor left the screen");
  }
}

// The terminal's bytes, chunk by chunk, as keys.
struct Keyboard {
  Keyboard(const std::uint8_t* data, std::size_t size, console::Codeset codeset)
      : Data(data), Size(size), Decoder(codeset) {}

  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At = 0;
  std::int64_t Now = 0;
  bool Ended = false;
  console::KeyDecoder Decoder;

  // The next key; false once every byte is used and every key taken.
  bool Next(std::uint8_t& key) {
    for (;;) {
      if (const auto decoded = Decoder.TakeKey()) {
        key = *decoded;
        return true;
      }
      if (Ended) return false;
      if (At >= Size) {
        // Quiet for long enough: a lone ESC still waiting is the Esc key.
        Now += 1000;
        Decoder.Tick(Now);
        Ended = true;
        continue;
      }
      const std::uint8_t header = Data[At++];
      const std::size_t length = std::min<std::size_t>(header & 0x3F, Size - At);
      Decoder.Feed(std::string_view(reinterpret_cast<const char*>(Data + At), length), Now);
      At += length;
      Now += QuietMs[header >> 6];
      Decoder.Tick(Now);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int columns = 1 + data[0] % 80;
  const int rows = 1 + data[1] % 25;
  constexpr console::Codeset Sets[] = {console::Codeset::Utf8, console::Codeset::Latin1,
                                       console::Codeset::Latin9, console::Codeset::Ascii};
  const console::Codeset codeset = Sets[data[0] / 80 % std::size(Sets)];
  console::Screen screen(columns, rows, 0x07);
  console::Screen expectedEcho(columns, rows, 0x07);
  LineRules rules(expectedEcho);
  Keyboard keyboard(data + 2, size - 2, codeset);

  bool inputEnded = false;
  bool lineEnded = false;
  const auto checkEcho = [&](bool whole) {
    CheckCursorOnScreen(screen);
    if (!SameEcho(screen, expectedEcho, whole)) Fail("the echo differs from the rules'");
  };
  console::LineBuffer line(screen, [&]() -> std::uint8_t {
    // Called for each key once the one before is dealt with.
    checkEcho(false);
    if (lineEnded) Fail("a key was asked for after Enter ended the line");
    std::uint8_t key = Enter;
    // Every line is ended with Enter once the input runs out.
    if (!keyboard.Next(key)) {
      key = Enter;
      inputEnded = true;
    }
    lineEnded = rules.Take(key);
    return key;
  });

  while (!inputEnded) {
    rules.StartLine();
    lineEnded = false;
    line.CollectLine();
    checkEcho(true);
    if (!lineEnded) Fail("the line ended without Enter");
    const std::string_view stored = line.Line();
    if (stored.size() < 2 || stored.size() > Capacity + 2) Fail("the line's length is wrong");
    if (stored.substr(stored.size() - 2) != "\r\n") Fail("the line does not end in CR LF");
    for (const char c : stored.substr(0, stored.size() - 2)) {
      if (static_cast<std::uint8_t>(c) < 32) Fail("a control code was stored");
    }
    if (stored != rules.Line()) Fail("the stored line differs from the rules'");
    if (line.Unread() != stored) Fail("a new line is not read from its start");
  }
  return 0;
}
