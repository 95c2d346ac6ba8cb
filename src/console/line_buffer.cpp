#include "console/line_buffer.h"

#include <algorithm>
#include <utility>

#include "console/control_codes.h"
#include "console/number_token.h"

namespace console {

namespace {

using namespace control;
constexpr std::uint8_t Blank = 32;

// Characters of a number token beyond this many are read and ignored.
constexpr std::size_t TokenCharactersThatCount = 32;

}  // namespace

LineBuffer::LineBuffer(Screen& screen, KeySource nextKey)
    : screen_(screen), nextKey_(std::move(nextKey)) {}

void LineBuffer::EraseOnScreen() {
  // BS never goes back up a row, so past column 1 of a wrapped line the
  // characters on the row above stay visible.
  screen_.WriteChar(Backspace);
  screen_.WriteChar(Blank);
  screen_.WriteChar(Backspace);
}

void LineBuffer::Enter(int count) {
  bytes_[count] = CarriageReturn;
  bytes_[count + 1] = LineFeed;
  end_ = count + 2;
  readPosition_ = 0;
  screen_.WriteChar(CarriageReturn);
  screen_.WriteChar(LineFeed);
}

bool LineBuffer::CollectAnswer() {
  escapeEnds_ = true;
  CollectLine();
  escapeEnds_ = false;
  for (int at = 0; bytes_[at] != CarriageReturn; ++at) {
    if (bytes_[at] > Blank) return true;
  }
  SkipLine();
  return false;
}

void LineBuffer::CollectLine() {
  // Until Enter, end_ is still the previous line's end: re-entry reaches up
  // to it.
  const int previousEnd = end_;
  int count = 0;
  int farthest = 0;

  const auto enterStored = [&](int most) {
    const int limit = std::max(previousEnd, farthest);
    for (; most > 0 && count < Capacity && count < limit && bytes_[count] >= Blank; --most) {
      screen_.WriteChar(bytes_[count]);
      ++count;
    }
    farthest = std::max(farthest, count);
  };

  for (;;) {
    const std::uint8_t key = nextKey_();
    switch (key) {
      case CarriageReturn:
        Enter(count);
        return;
      case Backspace:
      case CtrlS:
        if (count > 0) {
          EraseOnScreen();
          --count;
        }
        break;
      case Escape:
      case CtrlA:
        if (key == Escape && count == 0 && escapeEnds_) {
          Enter(count);
          return;
        }
        for (; count > 0; --count) EraseOnScreen();
        break;
      case CtrlF:
        enterStored(Capacity);
        break;
      case CtrlD:
        enterStored(1);
        break;
      default:
        if (key >= Blank && count < Capacity) {
          bytes_[count] = key;
          screen_.WriteChar(key);
          ++count;
          farthest = std::max(farthest, count);
        }
        break;
    }
  }
}

std::uint8_t LineBuffer::PeekChar() {
  if (readPosition_ >= end_) CollectLine();
  return bytes_[readPosition_];
}

std::uint8_t LineBuffer::NextChar() {
  const std::uint8_t c = PeekChar();
  ++readPosition_;
  return c;
}

std::uint8_t LineBuffer::ReadChar() { return NextChar(); }

void LineBuffer::SkipLine() {
  while (NextChar() != CarriageReturn) {
  }
  // The LF stored behind the CR; never a reason to collect another line.
  if (readPosition_ < end_ && bytes_[readPosition_] == LineFeed) ++readPosition_;
}

std::optional<std::int32_t> LineBuffer::ReadNumber() {
  while (PeekChar() <= Blank) ++readPosition_;
  std::string token;
  while (PeekChar() > Blank) {
    if (token.size() < TokenCharactersThatCount)
      token.push_back(static_cast<char>(bytes_[readPosition_]));
    ++readPosition_;
  }
  return ConvertNumberToken(token);
}

std::string LineBuffer::ReadText(int max) {
  std::string text;
  while (static_cast<int>(text.size()) < max && PeekChar() != CarriageReturn) {
    text.push_back(static_cast<char>(NextChar()));
  }
  return text;
}

std::string_view LineBuffer::Line() const {
  return {reinterpret_cast<const char*>(bytes_.data()), static_cast<std::size_t>(end_)};
}

std::string_view LineBuffer::Unread() const {
  return Line().substr(static_cast<std::size_t>(readPosition_));
}

}  // namespace console
