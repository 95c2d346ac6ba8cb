#pragma once

// What the program may send to the terminal, checked byte by byte: the
// renderer's own sequences (CSI with the finals of its contract, the private
// modes 7 and 25), CR, LF and BS for cursor moves, BEL, and text with no
// control character in it: valid UTF-8 with no C0 byte, DEL or C1 code
// point; or, for a terminal of one byte a character, only the bytes that are
// printable characters of its set (never 0x80-0x9F, which it takes as
// control codes; nothing from 0x80 in ASCII). So a byte of the player file
// that reached the terminal as a command is caught even where an emulator
// would not act on it. Used by the tests and the fuzz target alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/codeset.h"

namespace reliability {

struct SentBytes {
  bool Valid = true;
  std::string Fault;   // what is wrong, when not Valid
  std::size_t At = 0;  // where (a byte offset)
  int Bells = 0;       // BELs sent
};

namespace detail {

inline std::size_t Digits(std::string_view sent, std::size_t at) {
  std::size_t end = at;
  while (end < sent.size() && sent[end] >= '0' && sent[end] <= '9') ++end;
  return end - at;
}

inline bool Fails(SentBytes& result, std::string fault, std::size_t at) {
  result.Valid = false;
  result.Fault = std::move(fault);
  result.At = at;
  return false;
}

// A CSI sequence at `at`, just past ESC [; `at` ends up past it.
inline bool Sequence(std::string_view sent, std::size_t& at, SentBytes& result) {
  const std::size_t start = at;
  if (at < sent.size() && sent[at] == '?') {
    ++at;
    const std::string_view mode = sent.substr(at, Digits(sent, at));
    at += mode.size();
    if ((mode != "7" && mode != "25") || at >= sent.size() ||
        (sent[at] != 'h' && sent[at] != 'l')) {
      return Fails(result, "a private mode outside the contract", start);
    }
    ++at;
    return true;
  }
  for (;;) {
    at += Digits(sent, at);
    if (at < sent.size() && sent[at] == ';') {
      ++at;
      continue;
    }
    break;
  }
  if (at >= sent.size()) return Fails(result, "an unfinished escape sequence", start);
  constexpr std::string_view Finals = "HJABCDGKm";
  if (Finals.find(sent[at]) == std::string_view::npos) {
    return Fails(result, std::string("a sequence ending in '") + sent[at] + "'", start);
  }
  if (sent[at] == 'J' && sent.substr(start, at - start) != "2") {
    return Fails(result, "an erase other than the whole screen", start);
  }
  ++at;
  return true;
}

// One UTF-8 character at `at`; overlong forms, surrogates, code points past
// U+10FFFF and the C1 controls fail.
inline bool Character(std::string_view sent, std::size_t& at, SentBytes& result) {
  const auto lead = static_cast<std::uint8_t>(sent[at]);
  int continuations = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    codePoint = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    codePoint = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    codePoint = lead & 0x07;
    smallest = 0x10000;
  } else {
    return Fails(result, "a byte that cannot start a UTF-8 character", at);
  }
  std::size_t end = at + 1;
  for (int i = 0; i < continuations; ++i, ++end) {
    if (end >= sent.size() || (static_cast<std::uint8_t>(sent[end]) & 0xC0) != 0x80) {
      return Fails(result, "a broken UTF-8 character", at);
    }
    codePoint = (codePoint << 6) | (static_cast<std::uint8_t>(sent[end]) & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return Fails(result, "an invalid UTF-8 character", at);
  }
  if (codePoint >= 0x80 && codePoint <= 0x9F) return Fails(result, "a C1 control", at);
  at = end;
  return true;
}

}  // namespace detail

inline SentBytes CheckSentBytes(std::string_view sent,
                                console::Codeset codeset = console::Codeset::Utf8) {
  SentBytes result;
  std::size_t at = 0;
  while (at < sent.size()) {
    const auto byte = static_cast<std::uint8_t>(sent[at]);
    if (byte == 0x1B) {
      if (at + 1 >= sent.size() || sent[at + 1] != '[') {
        detail::Fails(result, "an ESC that does not start CSI", at);
        return result;
      }
      at += 2;
      if (!detail::Sequence(sent, at, result)) return result;
    } else if (byte == '\a') {
      ++result.Bells;
      ++at;
    } else if (byte == '\r' || byte == '\n' || byte == '\b') {
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      detail::Fails(result, "the control character " + std::to_string(byte), at);
      return result;
    } else if (byte < 0x80) {
      ++at;
    } else if (codeset == console::Codeset::Utf8) {
      if (!detail::Character(sent, at, result)) return result;
    } else if (byte < 0xA0) {
      detail::Fails(result, "the 8-bit control code " + std::to_string(byte), at);
      return result;
    } else if (codeset == console::Codeset::Ascii) {
      detail::Fails(result, "a byte beyond ASCII", at);
      return result;
    } else {
      ++at;  // a Latin-1 or Latin-9 character
    }
  }
  return result;
}

}  // namespace reliability
