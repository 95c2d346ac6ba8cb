#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/codeset.h"

namespace console {

// Turns the bytes a terminal sends for key presses into the console's key
// codes: code page 437 characters (decoded in the terminal's character set,
// UTF-8 or one byte a character; characters the code page lacks are
// dropped, and so are bytes from 0x80 that are no character of the set:
// 0x80-0x9F, and all of them in ASCII), CR for Enter, 8 for the Backspace key (sent as 127 or
// 8), 27 for the Esc key, other control codes as they are. The keypad in
// application mode (ESC O p ... ESC O y, ESC O M, and ESC O j k l m n o X)
// gives its digits, Enter and * + , - . / = as the same keys as the main
// keyboard. Other escape sequences (ESC [ ... and ESC O ...: arrows,
// function keys) are read to their end and dropped, and so are their 8-bit
// forms (SS3 and CSI, 0x8F and 0x9B, as a terminal sending 8-bit controls
// writes them; in UTF-8 the code points U+008F and U+009B), so that no
// parameter of them is typed. The keys of a list to move through (the
// arrows up and down, Page Up/Down, Home, End, in their VT, xterm and rxvt
// forms, unmodified) are kept as extended keys with their PC scan codes
// (see ExtendedKey): TakeKey passes over them, as line input does, and
// TakeAnyKey gives them to a screen with keys of its own. A lone ESC becomes the
// Esc key when nothing follows within kEscTimeoutMs; the caller passes the
// time, so no clock is read here.
// The PC scan codes of the extended keys kept.
namespace extended_key {
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Up = 72;
inline constexpr std::uint8_t PageUp = 73;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Down = 80;
inline constexpr std::uint8_t PageDown = 81;
}  // namespace extended_key

// A decoded key: a key code as above, or an extended key's scan code.
struct DecodedKey {
  bool Extended = false;
  std::uint8_t Code = 0;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

class KeyDecoder {
 public:
  static constexpr std::int64_t kEscTimeoutMs = 50;

  explicit KeyDecoder(Codeset codeset = Codeset::Utf8) : codeset_(codeset) {}

  // Bytes that arrived at `nowMs` (any monotonic millisecond count). They
  // continue whatever came before, however long ago: only Tick decides that
  // an ESC was the Esc key.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Lets time pass: a lone ESC older than the timeout becomes the Esc key.
  // To be called only when the terminal had no byte waiting at `nowMs`, so
  // that the rest of a key the program was too busy to read still joins it.
  void Tick(std::int64_t nowMs);
  // The next decoded key, if any, extended keys passed over.
  std::optional<std::uint8_t> TakeKey();
  // The next decoded key, extended keys included.
  std::optional<DecodedKey> TakeAnyKey();
  // When Tick must be called at the latest to give a pending Esc key.
  std::optional<std::int64_t> Deadline() const;
  // Drops every decoded key and every byte of an unfinished key.
  void Reset();

 private:
  enum class State { Ground, Escape, Ss3, Sequence, Utf8 };
  void Decode(std::uint8_t byte, std::int64_t nowMs);
  void Begin(char32_t leadBits, int continuations, char32_t smallest);
  void Emit(std::uint8_t key) { keys_.push_back(DecodedKey{false, key}); }
  // The sequence ended by `final` as an extended key, if it is one.
  void EmitSequenceKey(std::uint8_t final);
  void EmitCharacter(char32_t codePoint);
  // Whether a C1 control (a byte of a one-byte set, or a code point in
  // UTF-8) begins a key's sequence, as ESC O and ESC [ do; the state is
  // then that sequence's.
  bool Introduced(char32_t control);
  void BeginSequence(bool controlSequence);
  void BeginSingleShift();
  // A parameter or intermediate byte of the sequence.
  void Parameter(std::uint8_t byte);

  Codeset codeset_;
  State state_ = State::Ground;
  std::int64_t escapeAt_ = 0;
  char32_t codePoint_ = 0;
  int pending_ = 0;        // continuation bytes still wanted
  char32_t smallest_ = 0;  // the least code point of this length (no overlong forms)
  // The sequence's parameter, while it holds digits alone (-1: none yet, or
  // anything but one plain number), and whether it came after ESC [.
  int parameter_ = -1;
  bool plainParameter_ = true;
  bool controlSequence_ = false;
  std::deque<DecodedKey> keys_;
};

}  // namespace console
