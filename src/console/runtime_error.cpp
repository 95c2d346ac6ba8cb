#include "console/runtime_error.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <optional>
#include <string>

#include "console/terminal_text.h"
#include "console/whole_write.h"

namespace console {

namespace {

// The program's source files. A report's file number is the place in this
// list, so a number once given must keep its meaning: add new files at the end.
constexpr std::string_view SourceFiles[] = {
    "main.cpp",            // 0001
    "editor_main.cpp",     // 0002
    "field_edit.cpp",      // 0003
    "player_screen.cpp",   // 0004
    "player_file.cpp",     // 0005
    "player_record.cpp",   // 0006
    "file_ops.cpp",        // 0007
    "host_errors.cpp",     // 0008
    "console.cpp",         // 0009
    "line_buffer.cpp",     // 000A
    "number_token.cpp",    // 000B
    "runtime_error.cpp",   // 000C
    "screen.cpp",          // 000D
    "terminal_host.cpp",   // 000E
    "renderer.cpp",        // 000F
    "key_decoder.cpp",     // 0010
    "cp437.cpp",           // 0011
    "editor_main.h",       // 0012
    "field_edit.h",        // 0013
    "player_screen.h",     // 0014
    "player_file.h",       // 0015
    "player_record.h",     // 0016
    "file_ops.h",          // 0017
    "host_errors.h",       // 0018
    "console.h",           // 0019
    "failure.h",           // 001A
    "host.h",              // 001B
    "line_buffer.h",       // 001C
    "number_token.h",      // 001D
    "runtime_error.h",     // 001E
    "screen.h",            // 001F
    "terminal_host.h",     // 0020
    "renderer.h",          // 0021
    "key_decoder.h",       // 0022
    "cp437.h",             // 0023
    "tty.cpp",             // 0024
    "tty.h",               // 0025
    "control_codes.h",     // 0026
    "command_line.cpp",    // 0027
    "command_line.h",      // 0028
    "output_stream.cpp",   // 0029
    "output_stream.h",     // 002A
    "listing.cpp",         // 002B
    "listing.h",           // 002C
    "program.cpp",         // 002D
    "program.h",           // 002E
    "codeset.cpp",         // 002F
    "codeset.h",           // 0030
    "field_table.cpp",     // 0031
    "field_table.h",       // 0032
    "run_failure.h",       // 0033
    "messages.cpp",        // 0034
    "messages.h",          // 0035
    "utf8.cpp",            // 0036
    "utf8.h",              // 0037
    "field_value.cpp",     // 0038
    "field_value.h",       // 0039
    "change_table.cpp",    // 003A
    "change_table.h",      // 003B
    "scripted_edit.cpp",   // 003C
    "scripted_edit.h",     // 003D
    "input_text.cpp",      // 003E
    "input_text.h",        // 003F
    "batch_file.cpp",      // 0040
    "batch_file.h",        // 0041
    "lock_wait.cpp",       // 0042
    "lock_wait.h",         // 0043
    "player_view.cpp",     // 0044
    "player_view.h",       // 0045
    "player_number.cpp",   // 0046
    "player_number.h",     // 0047
    "miner_names.cpp",     // 0048
    "miner_names.h",       // 0049
    "terminal_text.cpp",   // 004A
    "terminal_text.h",     // 004B
    "process_start.cpp",   // 004C
    "process_start.h",     // 004D
    "whole_write.cpp",     // 004E
    "whole_write.h",       // 004F
    "find_command.cpp",    // 0050
    "last_row.cpp",        // 0051
    "miner_search.cpp",    // 0052
    "miner_scan.cpp",      // 0053
    "record_blocks.cpp",   // 0054
    "failure_words.cpp",   // 0055
    "failure_words.h",     // 0056
    "file_check.cpp",      // 0057
    "file_check.h",        // 0058
    "json_line.cpp",       // 0059
    "json_line.h",         // 005A
    "named_file.cpp",      // 005B
    "named_file.h",        // 005C
    "record_lock.cpp",     // 005D
    "record_lock.h",       // 005E
    "change_watch.cpp",    // 005F
    "change_watch.h",      // 0060
    "listed_value.cpp",    // 0061
    "journal_lines.cpp",   // 0062
    "journal_step.cpp",    // 0063
    "journal_file.cpp",    // 0064
    "journal_reader.cpp",  // 0065
    "history.cpp",         // 0066
    "original_bytes.cpp",  // 0067
    "undo.cpp",            // 0068
    "change_list.cpp",     // 0069
    "journal_scan.cpp",    // 006A
    "miner_places.cpp",    // 006B
    "quoted_value.cpp",    // 006C
    "change.cpp",          // 006D
    "change.h",            // 006E
    "record_reader.h",     // 006F
    "roster.cpp",          // 0070
    "roster.h",            // 0071
    "roster_order.cpp",    // 0072
    "roster_order.h",      // 0073
    "help_screen.cpp",     // 0074
    "help_screen.h",       // 0075
    "go_to_command.cpp",   // 0076
    "go_to_command.h",     // 0077
    "mount_setting.cpp",   // 0078
};

constexpr char HexDigits[] = "0123456789ABCDEF";

// Goes from the highest nibble to the lowest (shifts 12, 8, 4, 0), so leading zeros are kept: 0x4C
// gives "004C". Bits above the low 16 are dropped: 0x12345 would give "2345".
void AppendHex4(std::string& out, std::uint32_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HexDigits[(value >> shift) & 0xF]);
}

}  // namespace

// Only the base name counts, so "src/console/screen.cpp" and "screen.cpp" both give 13, printed as
// 000D. The comparison is exact, case included.
int SourceFileNumber(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // Without a slash the whole path is the name. A path ending in a slash leaves an empty name,
  // which matches no entry and so gives 0.
  const std::string_view baseName = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t i = 0; i < std::size(SourceFiles); ++i) {
    // Places count from 1, which keeps 0 free to mean a file that is not listed.
    if (SourceFiles[i] == baseName) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string RuntimeErrorReport(std::uint16_t code, std::source_location where) {
  return RuntimeErrorReport(code, where.file_name(), where.line());
}

std::string RuntimeErrorReport(std::uint16_t code, std::string_view fileName, std::uint32_t line) {
  // The same low 8 bits that StopRunWithoutConsole exits with, so report and exit status agree:
  // code 357 shows as 101. At most 255 is left, which three digits always hold.
  const unsigned status = code & 0xFFu;
  std::string report = "Runtime error ";
  // Hundreds, tens and units are pushed one by one so that zeros stay: 7 is written as "007".
  report.push_back(static_cast<char>('0' + status / 100));
  report.push_back(static_cast<char>('0' + status / 10 % 10));
  report.push_back(static_cast<char>('0' + status % 10));
  report += " at ";
  AppendHex4(report, static_cast<std::uint32_t>(SourceFileNumber(fileName)));
  report.push_back(':');
  // Four digits hold the line of any file of this program.
  AppendHex4(report, line);
  report += ".\r\n";
  return report;
}

namespace {

// The order matters: block the signal, note whether one is already pending, write, remove the one
// the write raised, and only then restore the mask.
void WriteHoldingPipe(int fd, std::string_view text) {
  // A pipe nobody reads any more raises SIGPIPE at the write: held off, and
  // taken back afterwards unless it was waiting already.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t previous;
  // The old mask is kept rather than simply unblocking at the end, so a caller that had SIGPIPE
  // blocked already still has it blocked afterwards.
  sigprocmask(SIG_BLOCK, &pipe, &previous);
  sigset_t pending;
  sigpending(&pending);
  // Asked after blocking and before writing. Pending standard signals do not queue, so one raised
  // by the write would merge with an earlier one, and taking it would lose the earlier one too.
  const bool waitingBefore = sigismember(&pending, SIGPIPE) == 1;
  // A failure leaves nowhere to report to.
  WriteWhole(fd, text);
  sigpending(&pending);
  if (!waitingBefore && sigismember(&pending, SIGPIPE) == 1) {
    // A zero timeout makes sigtimedwait take the pending signal and return at once instead of
    // waiting.
    const timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  // Must come last: a SIGPIPE still pending from the write would be delivered on unblocking, and
  // its default action ends the process.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void WriteStandardOutput(std::string_view text) { WriteHoldingPipe(STDOUT_FILENO, text); }

void WriteStandardError(std::string_view text) {
  // A terminal gets the text in its own set: the UTF-8 of a glyph or of a
  // file's name would reach a C or Latin-1 one as bytes 0x80-0x9F, its
  // control codes.
  if (const std::optional<Codeset> set = TerminalCodeset(STDERR_FILENO)) {
    std::string shown;
    AppendTerminalText(shown, text, *set);
    WriteHoldingPipe(STDERR_FILENO, shown);
    return;
  }
  WriteHoldingPipe(STDERR_FILENO, text);
}

// `where` is passed on explicitly; left to its default argument, the report would name this call
// instead of the caller's line.
void StopRunWithoutConsole(std::uint16_t code, std::source_location where) {
  StopRunWithoutConsole(code, {}, where);
}

// The report goes out before the note, and a failed write of either does not hold up the exit.
// _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so text still
// buffered there is lost.
void StopRunWithoutConsole(std::uint16_t code, std::string_view note, std::source_location where) {
  WriteStandardOutput(RuntimeErrorReport(code, where));
  WriteStandardError(note);
  ::_exit(code & 0xFF);
}

}  // namespace console
