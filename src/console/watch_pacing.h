#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace console {

// How often a watch that keeps firing is let through: at once after a quiet
// spell, so a lone change costs no delay; then not again until the hold-off
// since that firing has passed, whatever came meanwhile, so a flood of news
// costs one firing a hold-off. News held back fires at the hold-off's end,
// so the last of a flood is never lost. Times are in milliseconds of any
// steady clock. Plain code, kept in this header alone.
class WatchPacing {
 public:
  explicit WatchPacing(int holdOffMilliseconds = 0) : holdOff_(holdOffMilliseconds) {}

  // The watch has news at `now`: true when it fires now; else the news is
  // held until HeldUntil().
  bool Readable(std::int64_t now);
  // Held news fires at `now` (true) once its time has come.
  bool Due(std::int64_t now);
  // When held news fires; none held: nothing (and no reason to wake).
  std::optional<std::int64_t> HeldUntil() const;

 private:
  int holdOff_;
  // From when news fires at once: a hold-off after the last firing.
  std::int64_t quietFrom_ = std::numeric_limits<std::int64_t>::min();
  bool held_ = false;
};

inline bool WatchPacing::Readable(std::int64_t now) {
  if (held_) return Due(now);
  if (now < quietFrom_) {
    held_ = true;
    return false;
  }
  quietFrom_ = now + holdOff_;
  return true;
}

inline bool WatchPacing::Due(std::int64_t now) {
  if (!held_ || now < quietFrom_) return false;
  held_ = false;
  quietFrom_ = now + holdOff_;
  return true;
}

inline std::optional<std::int64_t> WatchPacing::HeldUntil() const {
  if (!held_) return std::nullopt;
  return quietFrom_;
}

}  // namespace console
