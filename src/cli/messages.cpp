/*
 * Words the program's messages and writes them to standard error. ErrorLine passes its whole
 * message through Printable, while PlayersHeld and LockRefusal return plain pieces to be put into
 * a message. Text made printable twice would have its backslashes doubled.
 */
#include "cli/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "cli/output_stream.h"
#include "cli/utf8.h"

namespace cli {

namespace {

// Always three digits, so a digit that follows in the text cannot be taken for part of the escape:
// 0x1B gives \033.
void AppendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = NextCharacter(bytes, codePoint);
    if (length == 0) {
      AppendOctal(out, static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
      continue;
    }
    if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (codePoint == '\\') {
      // Doubled so that a backslash and an n in the input differ from an escaped line feed.
      out += "\\\\";
    } else if (IsControl(codePoint)) {
      // Escaped byte by byte, not as a code point: U+0085 is two bytes in UTF-8 and gives
      // \302\205.
      for (std::size_t i = 0; i < length; ++i)
        AppendOctal(out, static_cast<unsigned char>(bytes[i]));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string ErrorLine(std::string_view message) {
  return "playeredit: " + Printable(message) + "\n";
}

std::string PlayersHeld(std::int64_t records) {
  if (records <= 0) return "the file holds no players";
  return "the file holds players 0 to " + std::to_string(records - 1);
}

void WriteStandardError(std::string_view text) {
  OutputStream error(STDERR_FILENO, text.size());
  error.Write(text);
  // A failure leaves nowhere to say it.
  error.Flush();
}

std::string LockRefusal(const playerfile::LockResult& lock, std::string_view outcome) {
  const playerfile::RecordSpan& span = lock.Refused;
  // The last player is First + Count - 1: 256 with a count of 256 ends at 511. A count below 1 is
  // taken as 1, so the range never runs backwards.
  const std::string what =
      span.Count == 1 ? "player " + std::to_string(span.First)
                      : "players " + std::to_string(span.First) + " to " +
                            std::to_string(span.First + std::max<std::int64_t>(span.Count, 1) - 1);
  // Whole seconds, rounded: the wait ends on a pause of some milliseconds.
  const std::int64_t seconds = (lock.Waited.count() + 500) / 1000;
  // A wait of 10020 gives 10 seconds, one below 500 gives "0 seconds".
  return what + " stayed locked by another program for " + std::to_string(seconds) +
         (seconds == 1 ? " second; " : " seconds; ") + std::string(outcome);
}

}  // namespace cli
