#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The failure code of the first failed file or console operation since the
// last check. Operations record into it instead of returning errors; the
// caller's CheckIo turns a non-zero code into the run-time stop.
struct PendingFailure {
  std::uint16_t Code = 0;
  // The host's error number behind the code, 0 for none (a short read, a
  // value typed wrong): what the operator is told in words.
  int HostError = 0;
  // The words for it where the system's would not say why (a file refused
  // as another user's); empty: the system's.
  std::string Why;

  // Keeps the first failure: a later one must not mask what went wrong first.
  void Record(std::uint16_t code, int hostError = 0, std::string_view why = {}) {
    if (Code != 0) return;
    Code = code;
    HostError = hostError;
    Why = why;
  }
  bool IsSet() const noexcept { return Code != 0; }
  void Clear() noexcept {
    Code = 0;
    HostError = 0;
    Why.clear();
  }
};

// The run-time error codes the program can report (the exit status is the
// low 8 bits of the code).
namespace codes {
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyOpenFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t DiskRead = 100;   // fewer than a whole record read
inline constexpr std::uint16_t DiskWrite = 101;  // fewer than a whole record written
inline constexpr std::uint16_t FileNotOpen = 103;
// There is no terminal to draw on and read the keyboard from.
inline constexpr std::uint16_t NoTerminal = 105;
inline constexpr std::uint16_t InvalidNumber = 106;
// Device-level errors: DeviceBase + (n AND 31), n the host's error number.
inline constexpr std::uint16_t DeviceBase = 150;
// The terminal went away (end of file or an I/O error on it): a device
// error of the keyboard, reported like EIO on a file.
inline constexpr std::uint16_t TerminalLost = DeviceBase + 5;
inline constexpr std::uint16_t RangeCheck = 201;
}  // namespace codes

}  // namespace console
