#include "cli/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "cli/output_stream.h"

namespace cli {

std::string ErrorLine(std::string_view message) {
  return "playeredit: " + Printable(message) + "\n";
}

std::string PlayersHeld(std::int64_t records) {
  if (records <= 0) return "the file holds no players";
  return "the file holds players 0 to " + std::to_string(records - 1);
}

void WriteStandardError(std::string_view text) {
  // Nothing to say: not even a look at whether it is a terminal.
  if (text.empty()) return;
  OutputStream error(STDERR_FILENO, text.size());
  error.Write(text);
  // A failure leaves nowhere to say it.
  error.Flush();
}

std::string LockRefusal(const playerfile::LockResult& lock, std::string_view outcome) {
  const playerfile::RecordSpan& span = lock.Refused;
  const std::string what =
      lock.Journal ? std::string("the journal")
      : span.Count == 1
          ? "player " + std::to_string(span.First)
          : "players " + std::to_string(span.First) + " to " +
                std::to_string(span.First + std::max<std::int64_t>(span.Count, 1) - 1);
  // Whole seconds, rounded: the wait ends on a pause of some milliseconds.
  const std::int64_t seconds = (lock.Waited.count() + 500) / 1000;
  // --wait=0: tried once, not waited for.
  if (seconds == 0) return what + " is locked by another program; " + std::string(outcome);
  return what + " stayed locked by another program for " + std::to_string(seconds) +
         (seconds == 1 ? " second; " : " seconds; ") + std::string(outcome);
}

}  // namespace cli
