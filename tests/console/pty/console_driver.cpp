// Runs console operations from a script on the real terminal console, as the
// editor does, so end-to-end tests can drive it through a pseudo-terminal.
//
//   console_driver SCRIPT REPORT
//
// SCRIPT has one operation a line:
//   clear | move C R | color N | attr N | text T | char N | number N |
//   endline | flush | readchar | skipline | readnumber | readtext MAX |
//   pause MS | checkio | checkrange V LOW HIGH | fail CODE | stop CODE |
//   end | model | mark NAME
// In T, "\xHH" is the byte HH and "\\" a backslash; everything else is
// taken as it stands, blanks included. Without "end" the script ends with
// the normal end.
//
// REPORT receives one line a record, each line in one write, so a reader
// never takes a half-written record for a whole one:
//   char N pending F | number N pending F | text HEX pending F |
//   skipline pending F | checkio | mark NAME |
//   model COLUMNS ROWS CURSORCOLUMN CURSORROW ATTR CELLS
// where F is the pending failure code, HEX the text's bytes in hexadecimal,
// ATTR the text attribute in hexadecimal and CELLS every cell, row by row,
// as four hexadecimal digits (character, attribute).
//
// Neither the screen nor standard output carries any of this: standard
// output is for the run-time report alone. A script that cannot be read ends
// the driver with status 2 and a message on standard error, before the
// terminal is touched.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"

namespace {

constexpr int BadScript = 2;

struct Step {
  std::string Op;
  std::vector<long long> Numbers;
  std::string Text;  // text: the decoded bytes; mark: the name
  int Line = 0;
};

[[noreturn]] void ScriptError(int line, const std::string& message) {
  std::fprintf(stderr, "console_driver: script line %d: %s\n", line, message.c_str());
  std::exit(BadScript);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeText(std::string_view raw, int line) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (i + 3 < raw.size() && raw[i + 1] == 'x' && HexValue(raw[i + 2]) >= 0 &&
        HexValue(raw[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(raw[i + 2]) * 16 + HexValue(raw[i + 3]));
      i += 3;
      continue;
    }
    ScriptError(line, "bad escape in text");
  }
  return out;
}

struct OpShape {
  std::string_view Name;
  int Numbers;  // -1: takes the rest of the line as text
};

constexpr OpShape Shapes[] = {
    {"clear", 0},      {"move", 2},       {"color", 1},    {"attr", 1},  {"text", -1},
    {"char", 1},       {"number", 1},     {"endline", 0},  {"flush", 0}, {"readchar", 0},
    {"skipline", 0},   {"readnumber", 0}, {"readtext", 1}, {"pause", 1}, {"checkio", 0},
    {"checkrange", 3}, {"fail", 1},       {"stop", 1},     {"end", 0},   {"model", 0},
    {"mark", -1},
};

std::vector<Step> ReadScript(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ScriptError(0, std::string("cannot open ") + path);
  std::vector<Step> steps;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    Step step;
    step.Op = line.substr(0, space);
    step.Line = number;
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    const OpShape* shape = nullptr;
    for (const OpShape& s : Shapes) {
      if (s.Name == step.Op) shape = &s;
    }
    if (shape == nullptr) ScriptError(number, "unknown operation " + step.Op);
    if (shape->Numbers < 0) {
      step.Text = step.Op == "text" ? DecodeText(rest, number) : rest;
    } else {
      std::istringstream args(rest);
      long long value = 0;
      while (args >> value) step.Numbers.push_back(value);
      if (!args.eof() || static_cast<int>(step.Numbers.size()) != shape->Numbers) {
        ScriptError(number, "wrong arguments for " + step.Op);
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

class Report {
 public:
  explicit Report(const char* path)
      : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0) ScriptError(0, std::string("cannot open report ") + path);
  }

  void Line(std::string record) {
    record += '\n';
    std::size_t written = 0;
    while (written < record.size()) {
      const ssize_t n = ::write(fd_, record.data() + written, record.size() - written);
      if (n <= 0) std::abort();  // a lost record would make a test compare garbage
      written += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    out += Digits[b >> 4];
    out += Digits[b & 0x0F];
  }
  return out;
}

std::string ModelRecord(const console::Console& console) {
  const console::Screen& screen = console.ScreenModel();
  std::string record = "model " + std::to_string(screen.Columns()) + " " +
                       std::to_string(screen.Rows()) + " " + std::to_string(screen.CursorColumn()) +
                       " " + std::to_string(screen.CursorRow()) + " " +
                       Hex(std::string(1, static_cast<char>(console.TextAttribute()))) + " ";
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      const console::Cell& cell = screen.At(column, row);
      record += Hex(std::string{static_cast<char>(cell.Char), static_cast<char>(cell.Attribute)});
    }
  }
  return record;
}

std::string Pending(console::Console& console) {
  return " pending " + std::to_string(console.Failure().Code);
}

[[noreturn]] void Run(const std::vector<Step>& steps, console::Console& console, Report& report) {
  for (const Step& step : steps) {
    const std::string& op = step.Op;
    const auto n = [&](std::size_t i) { return step.Numbers[i]; };
    if (op == "clear") {
      console.ClearScreen();
    } else if (op == "move") {
      console.MoveCursor(static_cast<int>(n(0)), static_cast<int>(n(1)));
    } else if (op == "color") {
      console.SetTextColor(static_cast<int>(n(0)));
    } else if (op == "attr") {
      console.SetTextAttribute(static_cast<std::uint8_t>(n(0)));
    } else if (op == "text") {
      console.WriteText(step.Text);
    } else if (op == "char") {
      console.WriteChar(static_cast<std::uint8_t>(n(0)));
    } else if (op == "number") {
      console.WriteNumber(static_cast<std::int32_t>(n(0)));
    } else if (op == "endline") {
      console.EndLine();
    } else if (op == "flush") {
      console.FlushOutput();
    } else if (op == "readchar") {
      const std::uint8_t c = console.ReadChar();
      report.Line("char " + std::to_string(c) + Pending(console));
    } else if (op == "skipline") {
      console.SkipLine();
      report.Line("skipline" + Pending(console));
    } else if (op == "readnumber") {
      const std::int32_t value = console.ReadNumber();
      report.Line("number " + std::to_string(value) + Pending(console));
    } else if (op == "readtext") {
      const std::string text = console.ReadText(static_cast<int>(n(0)));
      report.Line("text " + Hex(text) + Pending(console));
    } else if (op == "pause") {
      console.Pause(static_cast<int>(n(0)));
    } else if (op == "checkio") {
      console.CheckIo();
      report.Line("checkio");
    } else if (op == "checkrange") {
      console.CheckRange(static_cast<std::int32_t>(n(0)), static_cast<std::int32_t>(n(1)),
                         static_cast<std::int32_t>(n(2)));
    } else if (op == "fail") {
      console.Failure().Record(static_cast<std::uint16_t>(n(0)));
    } else if (op == "stop") {
      console.StopRun(static_cast<std::uint16_t>(n(0)));
    } else if (op == "end") {
      console.NormalEnd();
    } else if (op == "model") {
      report.Line(ModelRecord(console));
    } else if (op == "mark") {
      report.Line("mark " + step.Text);
    }
  }
  console.NormalEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: console_driver SCRIPT REPORT\n");
    return BadScript;
  }
  const std::vector<Step> steps = ReadScript(argv[1]);
  Report report(argv[2]);
  console::PendingFailure failure;
  auto host = console::TerminalHost::Open(failure);
  if (!host) console::StopRunWithoutConsole(failure.Code);
  console::Console console(*host);
  Run(steps, console, report);
}
