#pragma once

// The real playeredit binary in a scratch directory, run in a
// pseudo-terminal and watched through the terminal emulator.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/player_image.h"
#include "editor/run_report.h"
#include "playerfile/scratch_dir.h"
#include "support/pty_session.h"
#include "support/unprivileged.h"

namespace editor::testing {

using namespace std::chrono_literals;

// The start screen stands three seconds before the first player comes; a
// loaded machine running the cases side by side may take longer still.
inline constexpr testsupport::Milliseconds FirstScreenTimeout{20000};

inline constexpr const char* PlayerFileName = "PLAYER.DAT";

// The terminal's palette index for a PC colour.
inline int AnsiColor(int pc) {
  switch (pc) {
    case pc::Blue:
      return 4;
    case pc::Green:
      return 2;
    case pc::Cyan:
      return 6;
    case pc::Red:
      return 1;
    case pc::Magenta:
      return 5;
    case pc::DarkGrey:
      return 8;
    case pc::LightBlue:
      return 12;
    case pc::Yellow:
      return 11;
    default:
      return -100;  // not a colour the editor uses
  }
}

// The palette's black, which the DOS black is drawn as.
inline constexpr int PaletteBlack = 0;

// The Unicode glyph (UTF-8) of a code page 437 byte, for the bytes these
// tests put on the screen.
inline std::string Glyph(std::uint8_t c) {
  if (c >= 32 && c < 127) return std::string(1, static_cast<char>(c));
  switch (c) {
    case 130:
      return "\xC3\xA9";  // U+00E9 e acute
    case 205:
      return "\xE2\x95\x90";  // U+2550 double horizontal line
    default:
      return "?" + std::to_string(c);
  }
}

// What a cell holding a code page 437 byte shows on the terminal.
using GlyphOf = std::function<std::string(std::uint8_t)>;

// Every cell against the expected texts, all other cells blank. Text cells
// are compared by glyph and colour on the DOS black (the palette's, not the
// terminal's own); blanks show no foreground, so they are compared by glyph
// and background only.
inline ::testing::AssertionResult ScreenShows(const testsupport::PtySession& session,
                                              const std::vector<ScreenText>& texts,
                                              const GlyphOf& glyph = Glyph) {
  struct Expected {
    std::string Glyph = " ";
    int Foreground = testsupport::DefaultColor;
  };
  const int columns = session.Columns();
  std::vector<Expected> grid(static_cast<std::size_t>(columns * session.Rows()));
  const auto at = [&](int column, int row) -> Expected& {
    return grid.at(static_cast<std::size_t>((row - 1) * columns + column - 1));
  };
  for (const ScreenText& text : texts) {
    for (std::size_t i = 0; i < text.Text.size(); ++i) {
      at(text.Column + static_cast<int>(i), text.Row) = {
          glyph(static_cast<std::uint8_t>(text.Text[i])), AnsiColor(text.Color)};
    }
  }
  std::string faults;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Expected& want = at(column, row);
      const testsupport::CellView got = session.Cell(column, row);
      const bool blank = want.Glyph == " ";
      const bool same = got.Glyph == want.Glyph && got.Background == PaletteBlack &&
                        (blank || got.Foreground == want.Foreground);
      if (!same) {
        faults += "\n  (" + std::to_string(column) + "," + std::to_string(row) + "): \"" +
                  got.Glyph + "\"" + testsupport::DescribeAttributes(got) + ", want \"" +
                  want.Glyph + "\"" +
                  (blank ? std::string(" on black")
                         : " fg=" + testsupport::DescribeColor(want.Foreground));
      }
    }
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cells differ:" << faults << "\n" << session.Dump();
}

// Until the player screen of this player waits for a command in `session`.
inline bool WaitForPlayerScreen(testsupport::PtySession& session, int player,
                                testsupport::Milliseconds timeout) {
  const std::string header = "               Player " + std::to_string(player) + " ";
  return session.WaitUntil(
      [&] {
        return session.RowText(3).starts_with(header) &&
               session.RowText(PromptRow).starts_with("Enter # you want to edit: ") &&
               session.CursorColumn() == PromptColumn && session.CursorRow() == PromptRow;
      },
      timeout, "the player screen of player " + std::to_string(player));
}

class EditorSession : public ::testing::Test {
 protected:
  void WriteFile(const Bytes& bytes) { playerfile::testing::WriteBytes(File(), bytes); }
  Bytes FileBytes() const { return playerfile::testing::ReadBytes(File()); }
  std::filesystem::path File() const { return dir_.Path() / PlayerFileName; }
  std::filesystem::path Directory() const { return dir_.Path(); }

  // The editor started in the scratch directory.
  testsupport::PtySession& Start() { return StartWith({}); }

  // The same with these arguments for the editor.
  testsupport::PtySession& StartWith(const std::vector<std::string>& arguments) {
    return Launch(EditorLaunch(arguments));
  }

  // The same, as an unprivileged user when the tests run as root, so that
  // the file's mode holds for the editor.
  testsupport::PtySession& StartUnprivileged() { return StartUnprivilegedWith({}); }
  testsupport::PtySession& StartUnprivilegedWith(const std::vector<std::string>& arguments) {
    return Launch(testsupport::AsUnprivilegedUser(EditorLaunch(arguments), dir_.Path()));
  }

  testsupport::PtySession& Session() { return *session_; }

  // Until the player screen of this player waits for a command.
  bool WaitForPlayer(int player, testsupport::Milliseconds timeout = FirstScreenTimeout) {
    return WaitForPlayer(*session_, player, timeout);
  }
  // The same in another session than the test's own.
  static bool WaitForPlayer(testsupport::PtySession& session, int player,
                            testsupport::Milliseconds timeout) {
    return WaitForPlayerScreen(session, player, timeout);
  }

  // Types a command line and waits for the player screen it leads to.
  bool Command(std::string_view line, int nextPlayer) {
    return Command(*session_, line, nextPlayer);
  }
  static bool Command(testsupport::PtySession& session, std::string_view line, int nextPlayer) {
    return session.Send(std::string(line) + "\r") && WaitForPlayer(session, nextPlayer, 10s);
  }

  // Until the program has ended with this status.
  ::testing::AssertionResult EndsWith(int code) {
    if (!session_->WaitExit(FirstScreenTimeout)) {
      return ::testing::AssertionFailure() << "still running\n" << session_->Dump();
    }
    if (!session_->Status()->IsCode(code)) {
      return ::testing::AssertionFailure()
             << "ended " << *session_->Status() << ", want status " << code << "\n"
             << session_->Dump();
    }
    return ::testing::AssertionSuccess();
  }

  std::chrono::milliseconds SinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started_);
  }

  playerfile::testing::ScratchDir dir_;
  std::unique_ptr<testsupport::PtySession> session_;
  std::chrono::steady_clock::time_point started_;

  // How the editor is started; a test may change more of it before Launch.
  testsupport::LaunchOptions EditorLaunch(const std::vector<std::string>& arguments) const {
    testsupport::LaunchOptions options;
    options.Program = PLAYEREDIT_PATH;
    options.Arguments = arguments;
    options.WorkingDirectory = dir_.Path().string();
    return options;
  }

  testsupport::PtySession& Launch(const testsupport::LaunchOptions& options) {
    // Before the launch: the program may run, and start its pause, before
    // the launch returns here.
    started_ = std::chrono::steady_clock::now();
    session_ = std::make_unique<testsupport::PtySession>(options);
    return *session_;
  }
};

}  // namespace editor::testing
