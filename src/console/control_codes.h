#pragma once

#include <cstdint>

// The control codes the console acts on, as characters on the screen and as
// keys in line input. Every other code below 32 is shown as its glyph or
// ignored as a key.
namespace console::control {

inline constexpr std::uint8_t CtrlA = 1;  // key: erase the whole line
inline constexpr std::uint8_t CtrlC = 3;  // the break key, as the terminal's interrupt character
inline constexpr std::uint8_t CtrlD = 4;  // key: re-enter one character
inline constexpr std::uint8_t CtrlF = 6;  // key: re-enter the rest
inline constexpr std::uint8_t Bell = 7;
inline constexpr std::uint8_t Backspace = 8;  // also the key that erases one
inline constexpr std::uint8_t LineFeed = 10;
inline constexpr std::uint8_t CarriageReturn = 13;  // also the Enter key
inline constexpr std::uint8_t CtrlS = 19;           // key: erase one character
inline constexpr std::uint8_t Escape = 27;          // also the Esc key: erase the line
inline constexpr std::uint8_t Delete = 127;         // what terminals send for Backspace

}  // namespace console::control
