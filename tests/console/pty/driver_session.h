#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace consoletest {

using testsupport::Milliseconds;
using testsupport::PtySession;

// The console's screen model as the driver dumped it.
struct ModelCell {
  std::uint8_t Char = ' ';
  std::uint8_t Attribute = 0x07;
};
struct Model {
  int Columns = 0;
  int Rows = 0;
  int CursorColumn = 1;
  int CursorRow = 1;
  std::uint8_t TextAttribute = 0x07;
  std::vector<ModelCell> Cells;
  const ModelCell& At(int column, int row) const {
    return Cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(Columns) +
                 static_cast<std::size_t>(column - 1)];
  }
};

// The code page 437 glyph a cell byte must show as, in UTF-8; the bytes
// without a visible glyph (0x00, 0xFF) show as a blank. Kept apart from the
// console's own table so that a wrong entry there is caught.
std::string Cp437Glyph(std::uint8_t byte);
bool IsBlankByte(std::uint8_t byte);
// The ANSI palette index the emulator must show for a PC colour (0-15).
int AnsiColor(int pcColor);

// A script line's text with every byte outside printable ASCII (and the
// backslash) escaped as the driver reads it.
std::string ScriptText(std::string_view bytes);
std::string FromHex(std::string_view hex);

// Whether the emulator shows the model: every cell's glyph, its background
// (PC 0 as the terminal's own), its foreground and blink where it is not a
// blank, no other attribute; the cursor where the model has it, shown.
::testing::AssertionResult ScreenShows(const PtySession& session, const Model& model);

// The console driver started on a script in a pseudo-terminal, its report
// file read back.
class DriverRun {
 public:
  struct Options {
    int Columns = 80;
    int Rows = 25;
    testsupport::StandardInput Input = testsupport::StandardInput::Null;
    std::string InputText;  // the content of the input file, for StandardInput::File
  };

  explicit DriverRun(const std::string& script) : DriverRun(script, Options{}) {}
  DriverRun(const std::string& script, const Options& options);

  PtySession& Session() { return *session_; }

  // Complete records of the report, in order; those of one kind.
  std::vector<std::string> Records() const;
  std::vector<std::string> Records(std::string_view kind) const;
  std::vector<Model> Models() const;
  // Until the console has the terminal in its raw mode (it sends nothing
  // before the script first draws); keys sent earlier meet the terminal's
  // cooked mode (echoed by the terminal, CR turned into LF), as keys typed
  // before a program starts do.
  bool WaitRawMode(Milliseconds timeout = testsupport::DefaultTimeout);
  // Until the report holds `count` records of the kind.
  bool WaitRecords(std::string_view kind, std::size_t count,
                   Milliseconds timeout = testsupport::DefaultTimeout);
  // Until the emulator shows the model, and still does once the output is
  // quiet (nothing more comes that would spoil it).
  bool WaitScreenShows(const Model& model, Milliseconds timeout = testsupport::DefaultTimeout);

 private:
  testsupport::ScratchDir dir_;
  std::string reportPath_;
  std::optional<PtySession> session_;
};

// The driver's launch options for a script written into `dir`.
testsupport::LaunchOptions DriverLaunch(const testsupport::ScratchDir& dir,
                                        const std::string& script);

Model ParseModel(std::string_view record);

}  // namespace consoletest
