#include "console/key_decoder.h"

#include "console/control_codes.h"
#include "console/cp437.h"

namespace console {

namespace {

// The 8-bit forms of ESC O and ESC [.
constexpr char32_t SingleShift3 = 0x8F;
constexpr char32_t ControlSequenceIntroducer = 0x9B;

// What the keypad in application mode sends behind ESC O, as the key the
// same character on the main keyboard gives.
std::optional<std::uint8_t> KeypadKey(std::uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<std::uint8_t>('0' + (final - 'p'));
  switch (final) {
    case 'M':
      return control::CarriageReturn;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return std::nullopt;
  }
}

// The extended key a cursor key's final byte names (ESC [ A, ESC O A, ...).
std::optional<std::uint8_t> CursorKey(std::uint8_t final) {
  switch (final) {
    case 'A':
      return extended_key::Up;
    case 'B':
      return extended_key::Down;
    case 'H':
      return extended_key::Home;
    case 'F':
      return extended_key::End;
    default:
      return std::nullopt;
  }
}

// The extended key of an editing key's number (ESC [ n ~): VT's and rxvt's
// Home (1, 7) and End (4, 8), Page Up (5) and Page Down (6).
std::optional<std::uint8_t> EditingKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return extended_key::Home;
    case 4:
    case 8:
      return extended_key::End;
    case 5:
      return extended_key::PageUp;
    case 6:
      return extended_key::PageDown;
    default:
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  for (char c : bytes) {
    Decode(static_cast<std::uint8_t>(c), nowMs);
  }
}

void KeyDecoder::Tick(std::int64_t nowMs) {
  if (state_ == State::Escape && nowMs - escapeAt_ >= kEscTimeoutMs) {
    state_ = State::Ground;
    Emit(control::Escape);
  }
}

std::optional<std::uint8_t> KeyDecoder::TakeKey() {
  while (const std::optional<DecodedKey> key = TakeAnyKey()) {
    if (!key->Extended) return key->Code;
  }
  return std::nullopt;
}

std::optional<DecodedKey> KeyDecoder::TakeAnyKey() {
  if (keys_.empty()) return std::nullopt;
  const DecodedKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::EmitSequenceKey(std::uint8_t final) {
  // A modified key (a parameter behind ";", or any other) is not the key.
  if (!plainParameter_) return;
  std::optional<std::uint8_t> scan;
  if (final == '~' && controlSequence_) {
    scan = EditingKey(parameter_);
  } else if (parameter_ < 0 || (parameter_ == 1 && controlSequence_)) {
    scan = CursorKey(final);
  }
  if (scan) keys_.push_back(DecodedKey{true, *scan});
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (state_ != State::Escape) return std::nullopt;
  return escapeAt_ + kEscTimeoutMs;
}

void KeyDecoder::Reset() {
  state_ = State::Ground;
  pending_ = 0;
  keys_.clear();
}

void KeyDecoder::Decode(std::uint8_t byte, std::int64_t nowMs) {
  switch (state_) {
    case State::Escape:
      if (byte == 'O') {
        BeginSingleShift();
        return;
      }
      if (byte == '[') {
        BeginSequence(true);
        return;
      }
      // ESC and anything else: the Esc key, then that byte as usual.
      Emit(control::Escape);
      state_ = State::Ground;
      break;
    case State::Ss3:
      // One final byte: a keypad key in application mode, or a key with no
      // character (arrows, F1-F4), dropped. Parameters make it a sequence.
      if (byte >= 0x20 && byte <= 0x3F) {
        BeginSequence(false);
        Parameter(byte);
        return;
      }
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) {
        if (const auto key = KeypadKey(byte)) {
          Emit(*key);
        } else {
          EmitSequenceKey(byte);
        }
        return;
      }
      break;
    case State::Sequence:
      // Parameters and intermediates (0x20-0x3F) go on; a final byte
      // (0x40-0x7E) ends the sequence, and so does "$", which rxvt ends its
      // shifted editing keys with; anything else ends it and counts.
      if (byte >= 0x20 && byte <= 0x3F && byte != '$') {
        Parameter(byte);
        return;
      }
      state_ = State::Ground;
      if (byte >= 0x24 && byte <= 0x7E) {
        if (byte != '$') EmitSequenceKey(byte);
        return;
      }
      break;
    case State::Utf8:
      if ((byte & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--pending_ > 0) return;
        state_ = State::Ground;
        const bool valid = codePoint_ >= smallest_ && codePoint_ <= 0x10FFFF &&
                           !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF);
        if (valid && !Introduced(codePoint_)) EmitCharacter(codePoint_);
        return;
      }
      // A broken sequence is dropped; the byte starts afresh.
      state_ = State::Ground;
      break;
    case State::Ground:
      break;
  }

  if (byte == control::Escape) {
    state_ = State::Escape;
    escapeAt_ = nowMs;
  } else if (byte == control::Delete || byte == control::Backspace) {
    Emit(control::Backspace);
  } else if (byte < 0x80) {
    Emit(byte);
  } else if (codeset_ != Codeset::Utf8) {
    // One byte a character; a byte that is none in the set is dropped.
    if (Introduced(byte)) return;
    if (const auto codePoint = CharacterOf(codeset_, byte)) EmitCharacter(*codePoint);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    Begin(byte & 0x1F, 1, 0x80);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    Begin(byte & 0x0F, 2, 0x800);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    Begin(byte & 0x07, 3, 0x10000);
  }
  // Any other byte (a stray continuation, 0xC0, 0xC1, 0xF5-0xFF) is not a
  // character in UTF-8 and is dropped.
}

bool KeyDecoder::Introduced(char32_t control) {
  if (control == SingleShift3) {
    BeginSingleShift();
  } else if (control == ControlSequenceIntroducer) {
    BeginSequence(true);
  } else {
    return false;
  }
  return true;
}

void KeyDecoder::BeginSequence(bool controlSequence) {
  state_ = State::Sequence;
  controlSequence_ = controlSequence;
  parameter_ = -1;
  plainParameter_ = true;
}

void KeyDecoder::BeginSingleShift() {
  BeginSequence(false);
  state_ = State::Ss3;
}

void KeyDecoder::Parameter(std::uint8_t byte) {
  // Kept small: a number past any key's is no key.
  if (byte >= '0' && byte <= '9' && parameter_ < 100) {
    parameter_ = (parameter_ < 0 ? 0 : parameter_ * 10) + (byte - '0');
  } else {
    plainParameter_ = false;
  }
}

void KeyDecoder::EmitCharacter(char32_t codePoint) {
  // The glyphs of the control codes (U+263A for 1 ...) are characters here,
  // not keys: they cannot be stored, so they are dropped rather than acting
  // as Ctrl-A and the like.
  if (const auto b = cp437::FromCodePoint(codePoint); b && *b >= 0x20) Emit(*b);
}

void KeyDecoder::Begin(char32_t leadBits, int continuations, char32_t smallest) {
  state_ = State::Utf8;
  codePoint_ = leadBits;
  pending_ = continuations;
  smallest_ = smallest;
}

}  // namespace console
