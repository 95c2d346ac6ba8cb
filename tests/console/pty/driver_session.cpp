/*
 * Runs the console driver in a pseudo-terminal and compares what the terminal emulator shows with
 * the screen model the driver reports. A DriverRun writes the script and any input file into its
 * scratch directory, starts the session, then reads the growing report file afresh for each query.
 * Model records are parsed into cells, and ScreenShows translates each cell's character and
 * attribute into the glyph and ANSI colours expected on screen. The wait methods poll these same
 * checks until they hold or time runs out.
 */
#include "driver_session.h"

#include <termios.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace consoletest {

namespace {

// Code page 437, byte by byte. 0x00 and 0xFF have no visible glyph.
constexpr std::array<char32_t, 256> CodePage437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Encodes one to three bytes, enough because the table holds nothing above 0xFFFF. For example,
// 0x2588 becomes E2 96 88.
std::string Utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The mask keeps the result at two digits, which the fixed-width escapes of ScriptText depend on.
std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument("not a hexadecimal digit");
}

// Applies the same rules as ScreenShows: foreground and blink are mentioned only for cells where
// they are compared. A change to one needs the same change in the other.
std::string ExpectedDescription(const ModelCell& cell) {
  const int background = (cell.Attribute >> 4) & 0x07;
  std::string text =
      "'" + Cp437Glyph(cell.Char) + "' bg=" + testsupport::DescribeColor(AnsiColor(background));
  if (!IsBlankByte(cell.Char)) {
    text += " fg=" + std::to_string(AnsiColor(cell.Attribute & 0x0F));
    if ((cell.Attribute & 0x80) != 0) text += " blink";
  }
  return text + " (model byte 0x" + Hex2(cell.Char) + " attribute 0x" + Hex2(cell.Attribute) + ")";
}

}  // namespace

// Blanks are handled before the table lookup, since its entries for 0x00 and 0xFF are a NUL and a
// no-break space, not the plain space expected on screen.
std::string Cp437Glyph(std::uint8_t byte) {
  if (IsBlankByte(byte)) return " ";
  return Utf8(CodePage437[byte]);
}

bool IsBlankByte(std::uint8_t byte) { return byte == 0x00 || byte == 0x20 || byte == 0xFF; }

int AnsiColor(int pcColor) {
  // PC order: black blue green cyan red magenta brown grey; ANSI order:
  // black red green yellow blue magenta cyan white.
  static constexpr std::array<int, 8> Ansi = {0, 4, 2, 6, 1, 5, 3, 7};
  // The low three bits go through the table and the brightness bit is carried over. PC colour 12
  // gives Ansi[4] + 8 = 9.
  return Ansi[static_cast<std::size_t>(pcColor & 7)] + (pcColor & 8);
}

std::string ScriptText(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as \x5C like any other special byte. A line feed becomes \x0A,
    // which keeps the text on one script line.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      out += "\\x" + Hex2(b);
    }
  }
  return out;
}

std::string FromHex(std::string_view hex) {
  std::string out;
  // Takes whole pairs, so an odd last digit is dropped: "41C" yields just the byte 0x41.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
  }
  return out;
}

Model ParseModel(std::string_view record) {
  std::istringstream in{std::string(record)};
  std::string kind;
  std::string attribute;
  std::string cells;
  Model model;
  in >> kind >> model.Columns >> model.Rows >> model.CursorColumn >> model.CursorRow >> attribute >>
      cells;
  // Each cell takes four digits, so an 80x25 model needs exactly 8000. Checking both sizes here
  // guarantees that the attribute byte exists below and that Model::At stays within Cells for
  // positions on the screen.
  if (kind != "model" || !in || attribute.size() != 2 ||
      cells.size() != static_cast<std::size_t>(model.Columns * model.Rows * 4)) {
    throw std::invalid_argument("not a model record: " + std::string(record.substr(0, 60)));
  }
  model.TextAttribute = static_cast<std::uint8_t>(FromHex(attribute)[0]);
  const std::string bytes = FromHex(cells);
  // Bytes alternate between character and attribute, row by row, which is the order Model::At
  // computes its index for.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    model.Cells.push_back(
        ModelCell{static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1])});
  }
  return model;
}

::testing::AssertionResult ScreenShows(const PtySession& session, const Model& model) {
  std::ostringstream differences;
  int count = 0;
  constexpr int Listed = 20;
  // A larger terminal is accepted and its extra cells are not compared. A smaller one is refused
  // first, because the loops below would ask for cells it does not have.
  if (session.Columns() < model.Columns || session.Rows() < model.Rows) {
    return ::testing::AssertionFailure()
           << "the terminal (" << session.Columns() << "x" << session.Rows()
           << ") is smaller than the model (" << model.Columns << "x" << model.Rows << ")";
  }
  for (int row = 1; row <= model.Rows; ++row) {
    for (int column = 1; column <= model.Columns; ++column) {
      const ModelCell& want = model.At(column, row);
      const testsupport::CellView got = session.Cell(column, row);
      // Bits 4 to 6 hold the background and bit 7 the blink. Attribute 0x9F therefore means PC
      // background 1, which is ANSI 4, with foreground 15, blinking.
      const int background = (want.Attribute >> 4) & 0x07;
      // Bold must be off even for bright colours: brightness has to arrive as a palette index from
      // 8 to 15.
      bool same = got.Glyph == Cp437Glyph(want.Char) && got.Background == AnsiColor(background) &&
                  !got.Bold && !got.Reverse && !got.Underline && !got.Italic;
      // A blank has no ink, so its foreground and blink cannot be seen and may differ from the
      // model.
      if (!IsBlankByte(want.Char)) {
        same = same && got.Foreground == AnsiColor(want.Attribute & 0x0F) &&
               got.Blink == ((want.Attribute & 0x80) != 0);
      }
      // The count rises for every differing cell, listed or not, because the increment is
      // evaluated before the limit. With 23 differences, 20 are listed and the summary reports 3
      // more.
      if (!same && count++ < Listed) {
        differences << "  column " << column << " row " << row << ": expected "
                    << ExpectedDescription(want) << ", shown " << got << "\n";
      }
    }
  }
  if (count > Listed) differences << "  ... " << count - Listed << " more cells differ\n";
  if (session.CursorColumn() != model.CursorColumn || session.CursorRow() != model.CursorRow) {
    differences << "  cursor: expected column " << model.CursorColumn << " row " << model.CursorRow
                << ", shown at column " << session.CursorColumn() << " row " << session.CursorRow()
                << "\n";
  }
  if (!session.CursorVisible()) differences << "  cursor: hidden\n";
  // Success is decided by the text being empty, so any check added above must write to it in order
  // to fail the comparison.
  if (differences.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal does not show the model:\n"
                                       << differences.str() << session.Dump();
}

testsupport::LaunchOptions DriverLaunch(const testsupport::ScratchDir& dir,
                                        const std::string& script) {
  const std::string scriptPath = (dir.Path / "script.txt").string();
  // The temporary stream is closed at the end of this statement, so the script is flushed to disk
  // before a caller can launch the driver.
  std::ofstream(scriptPath, std::ios::binary) << script;
  testsupport::LaunchOptions launch;
  launch.Program = CONSOLE_DRIVER_PATH;
  // The report name must match the one reportPath_ is built from in the DriverRun constructor, or
  // Records would look in the wrong file.
  launch.Arguments = {scriptPath, (dir.Path / "report.txt").string()};
  return launch;
}

DriverRun::DriverRun(const std::string& script, const Options& options)
    : reportPath_((dir_.Path / "report.txt").string()) {
  // dir_ is declared before reportPath_ and session_, so it exists when the paths are built and is
  // destroyed after the session.
  testsupport::LaunchOptions launch = DriverLaunch(dir_, script);
  launch.Columns = options.Columns;
  launch.Rows = options.Rows;
  launch.Input = options.Input;
  if (options.Input == testsupport::StandardInput::File) {
    launch.InputFile = (dir_.Path / "input.txt").string();
    std::ofstream(launch.InputFile, std::ios::binary) << options.InputText;
  }
  // Comes last because the script and input file must be in place before the session is created.
  session_.emplace(launch);
}

std::vector<std::string> DriverRun::Records() const {
  // Reads the whole file on each call, so a later call can return more records. A report that does
  // not exist yet gives an empty list.
  std::ifstream in(reportPath_, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> records;
  std::size_t start = 0;
  // A last line without its end is still being written.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    records.push_back(text.substr(start, end - start));
  }
  return records;
}

std::vector<std::string> DriverRun::Records(std::string_view kind) const {
  std::vector<std::string> matching;
  for (const std::string& record : Records()) {
    // The kind must end at a space or at the end of the record: "mark" matches "mark A" but not
    // "marker". The second case serves records without fields, such as "checkio".
    if (record.compare(0, kind.size(), kind) == 0 &&
        (record.size() == kind.size() || record[kind.size()] == ' ')) {
      matching.push_back(record);
    }
  }
  return matching;
}

std::vector<Model> DriverRun::Models() const {
  std::vector<Model> models;
  // ParseModel throws on a malformed record, and the exception passes through to the caller.
  for (const std::string& record : Records("model")) models.push_back(ParseModel(record));
  return models;
}

bool DriverRun::WaitRawMode(Milliseconds timeout) {
  // Both flags must be clear; while either canonical input or echo is still on, the wait goes on.
  return session_->WaitUntil(
      [&] { return (session_->TerminalModes().c_lflag & (ICANON | ECHO)) == 0; }, timeout,
      "the console's raw mode");
}

bool DriverRun::WaitRecords(std::string_view kind, std::size_t count, Milliseconds timeout) {
  // Counts from the start of the report, not from this call. To wait for a second "char" record,
  // pass 2 even if the first was already seen.
  return session_->WaitUntil(
      [&] { return Records(kind).size() >= count; }, timeout,
      std::to_string(count) + " \"" + std::string(kind) + "\" records in the driver's report");
}

bool DriverRun::WaitScreenShows(const Model& model, Milliseconds timeout) {
  PtySession& session = *session_;
  // The non-reporting wait is used so that the failure can carry the cell-by-cell differences,
  // taken from a fresh comparison.
  if (!session.TryWaitUntil([&] { return static_cast<bool>(ScreenShows(session, model)); },
                            timeout)) {
    ADD_FAILURE() << "timed out after " << timeout.count() << " ms\n"
                  << ScreenShows(session, model).message();
    return false;
  }
  // A match may be a passing state in the middle of output, so the screen is compared again after
  // 50 ms of quiet. Both waits receive the full timeout, so the call can last longer than one.
  session.WaitSettled(Milliseconds(50), timeout);
  const ::testing::AssertionResult still = ScreenShows(session, model);
  EXPECT_TRUE(still) << "after the output went quiet";
  return static_cast<bool>(still);
}

}  // namespace consoletest
