#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/codeset.h"
#include "console/failure.h"
#include "console/host.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/watch_pacing.h"

namespace console {

// The console on the controlling terminal: the screen drawn by difference
// (see renderer.h for every sequence sent), keys read raw and decoded, the
// break key as the terminal's interrupt character (Ctrl-C), and the terminal
// given back as found on every way out. The screen size is the terminal's
// at start, for the whole run.
class TerminalHost final : public ConsoleHost {
 public:
  // The controlling terminal (/dev/tty, never standard input or output),
  // in raw mode, drawn on and read in the character set of the user's
  // locale, in the colours the environment asks for (both taken here, once,
  // before the terminal is opened). Nothing when
  // it cannot be had, and `failure` then holds why: 4 (too many open files)
  // when no file handle is left for the terminal or its wake-up pipe, 105
  // when there is no terminal to use. Either way the terminal has been sent
  // nothing and keeps its modes.
  static std::unique_ptr<TerminalHost> Open(PendingFailure& failure);
  // An already open terminal in `codeset` and `colours`, which the host
  // takes over and closes; nothing (and the descriptor closed) when it
  // cannot be used, as for Open. Tests hand it one side of a pseudo-terminal.
  static std::unique_ptr<TerminalHost> Adopt(int fd, PendingFailure& failure,
                                             Codeset codeset = Codeset::Utf8,
                                             Colours colours = Colours::Pc);

  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Present(Screen& screen) override;
  KeyEvent WaitKey(Screen& screen) override;
  void SetWatch(const WaitWatch& watch) override;
  RestEnd Rest(Screen& screen, int milliseconds) override;
  bool BreakPending() const override;
  void DropQueuedKeys() override;
  void Sleep(int milliseconds) override;
  void WriteStandardOutput(std::string_view text) override;
  void WriteStandardError(std::string_view text) override;
  void Restore() override;
  [[noreturn]] void Exit(int status) override;

 private:
  TerminalHost(int fd, const termios& found, int columns, int rows, Codeset codeset,
               Colours colours);
  // Acts on a resize or a continue since the last look.
  void ServiceSignals();
  // Takes the terminal again after a stop and continue, if one came.
  void ResumeAfterStop();
  void ReadKeys();
  // Sends a frame's bytes; false when a stop and continue came before they
  // were all out, and the rest was not sent.
  bool WriteTerminal(std::string_view bytes);

  int fd_;
  termios raw_;
  int columns_;
  int rows_;
  Renderer renderer_;
  KeyDecoder decoder_;
  WaitWatch watch_;
  WatchPacing pacing_;
  // When the watch's period next fires (monotonic milliseconds).
  std::int64_t nextPeriod_ = 0;
  bool lost_ = false;
  bool restored_ = false;
};

}  // namespace console
