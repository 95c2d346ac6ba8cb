#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace console {

// The number the run-time report gives a source file: its place (from 1) in
// the program's table of source files, looked up by base name; 0 for a file
// the table does not list.
int SourceFileNumber(std::string_view path);

// The run-time error report line: "Runtime error NNN at SSSS:OOOO." CR LF,
// NNN the low 8 bits of the code in decimal, SSSS the source file's number
// and OOOO the line of the check that fired, both in uppercase hexadecimal.
std::string RuntimeErrorReport(std::uint16_t code, std::source_location where);
std::string RuntimeErrorReport(std::uint16_t code, std::string_view fileName, std::uint32_t line);

// Writes the text whole to standard output, wherever that leads. A closed
// or broken one loses the text and nothing else: no SIGPIPE ends the
// program there, so the exit status stays what the program chose.
void WriteStandardOutput(std::string_view text);
// The same for standard error; UTF-8 text, which a terminal there gets in
// its own character set (console/terminal_text.h).
void WriteStandardError(std::string_view text);

// One line for the operator that a stop tells on standard error behind its
// report (the report itself stays as it is, for whatever reads it): the
// cause in plain words, from the code and the host's error number behind it
// (0 for none), or the words `why` where there are any, line end included.
using StopNote =
    std::function<std::string(std::uint16_t code, int hostError, std::string_view why)>;

// The run-time stop for when there is no console to stop through (no
// terminal to draw on): the report goes straight to standard output, then
// the process ends with the code's low 8 bits.
[[noreturn]] void StopRunWithoutConsole(
    std::uint16_t code, std::source_location where = std::source_location::current());
// The same, with `note` told on standard error behind the report.
[[noreturn]] void StopRunWithoutConsole(
    std::uint16_t code, std::string_view note,
    std::source_location where = std::source_location::current());

}  // namespace console
