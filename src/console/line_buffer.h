#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace console {

// The keyboard's line buffer and the readers that split typed lines into a
// character, a number or a text. A line is collected (and echoed on the
// screen) whenever a reader needs a character and the buffer is used up.
//
// The buffer is never cleared: a new line overwrites the previous one in
// place, which is what lets Ctrl-F and Ctrl-D bring earlier characters back.
class LineBuffer {
 public:
  // Room for the typed characters; the line's CR LF comes behind them.
  static constexpr int Capacity = 126;

  // The next key from the keyboard: a code page 437 character (32-255) or a
  // control code (0-31). It never returns on a break or a lost terminal.
  using KeySource = std::function<std::uint8_t()>;

  LineBuffer(Screen& screen, KeySource nextKey);

  // The next character; on an empty line this is the CR.
  std::uint8_t ReadChar();
  // Drops everything up to and including the next CR and an LF right behind
  // it, collecting further lines when the buffer runs out first.
  void SkipLine();
  // Passes over blanks and line ends, then converts the next token (only its
  // first 32 characters count). The character behind the token stays unread.
  // No value when the token is not a number.
  std::optional<std::int32_t> ReadNumber();
  // Up to max characters before the next CR; the CR stays unread.
  std::string ReadText(int max);

  // Collects one line from the keyboard: echo, erasing, re-entry, Enter.
  void CollectLine();
  // The same for an answer that may be taken back: Esc on an empty line
  // ends it as Enter would. Whether it holds more than blanks; a blank one
  // is dropped whole.
  bool CollectAnswer();

  // The current line as stored (typed characters, then CR LF) and the part
  // of it not read yet.
  std::string_view Line() const;
  std::string_view Unread() const;

 private:
  std::uint8_t PeekChar();
  std::uint8_t NextChar();
  void EraseOnScreen();
  // Ends the line of `count` characters: its CR LF stored and echoed.
  void Enter(int count);

  Screen& screen_;
  KeySource nextKey_;
  std::array<std::uint8_t, Capacity + 2> bytes_{};
  int readPosition_ = 0;
  // The end of the last collected line, CR LF included.
  int end_ = 0;
  // While an answer is collected: Esc on an empty line is its Enter.
  bool escapeEnds_ = false;
};

}  // namespace console
