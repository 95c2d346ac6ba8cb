#pragma once

// The editor run on the scripted console host in a scratch directory, with
// every file call and every screen the user saw recorded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/fake_host.h"
#include "editor/editor_main.h"
#include "editor/player_image.h"
#include "editor/run_report.h"
#include "playerfile/file_ops.h"
#include "playerfile/forwarding_file_ops.h"
#include "playerfile/scratch_dir.h"

namespace editor::testing {

// The scripted host, keeping a copy of the screen each time the program
// waits for a key (Waits[i]: the screen when key i was asked for) and the
// start screen as it stood during the pause.
class RecordingHost : public console::testing_support::FakeHost {
 public:
  console::KeyEvent WaitKey(console::Screen& screen) override {
    Waits.push_back(screen);
    if (WhileWaiting) WhileWaiting(Waits.size() - 1);
    return FakeHost::WaitKey(screen);
  }
  void Sleep(int milliseconds) override {
    PauseScreen = Presented;
    FakeHost::Sleep(milliseconds);
    if (WhilePausing) WhilePausing();
    if (BreakDuringPause) BreakFlag = true;
  }
  console::RestEnd Rest(console::Screen& screen, int milliseconds) override {
    Rests.push_back(screen);
    if (WhileResting) WhileResting(Rests.size() - 1);
    return FakeHost::Rest(screen, milliseconds);
  }

  std::vector<console::Screen> Waits;
  // The screen at each rest of a lock wait, and what runs then (from 0).
  std::vector<console::Screen> Rests;
  std::function<void(std::size_t)> WhileResting;
  // Runs while the program waits for key number i (from 0), as another
  // program could act on the file then.
  std::function<void(std::size_t)> WhileWaiting;
  std::optional<console::Screen> PauseScreen;
  // Runs during the start screen's pause, as another program could act then.
  std::function<void()> WhilePausing;
  bool BreakDuringPause = false;
};

// One host file call, as the editor made it.
struct FileCall {
  // ReadNext: a read from the handle's own position (Offset: where that
  // was); Read: one at an offset. Stat: the file a name leads to; Identify:
  // the file a handle is open on.
  enum class Kind {
    Open,
    Read,
    Write,
    Length,
    Sync,
    Lock,
    Unlock,
    Close,
    ReadNext,
    Seekable,
    LockShared,
    Identify,
    Stat,
    ReadWatch
  };
  static constexpr int KindCount = 14;
  Kind What;
  std::int64_t Offset = 0;
  std::size_t Count = 0;
  int WaitMilliseconds = 0;  // for a lock
};

// The host's own file calls, logged, with a failure put in where a test asks
// for one: the host error of the n-th call of a kind (counting from 0).
class RecordingFileOps : public playerfile::ForwardingFileOps {
 public:
  struct Fault {
    FileCall::Kind What;
    int Nth;
    int Error;
  };

  playerfile::FileResult Open(const char* name, playerfile::Access access) override {
    if (const int error = Injected(FileCall::Kind::Open)) return {-1, error};
    readPosition_ = 0;
    return host_.Open(name, access);
  }
  // Part of opening, as Open is: not logged.
  playerfile::FileResult Seekable(int handle) override {
    if (const int error = Injected(FileCall::Kind::Seekable)) return {-1, error};
    return host_.Seekable(handle);
  }
  playerfile::FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    Calls.push_back({FileCall::Kind::ReadNext, readPosition_, count});
    if (const int error = Injected(FileCall::Kind::ReadNext)) return {-1, error};
    const playerfile::FileResult read = host_.Read(handle, buffer, count);
    if (read.Error == 0) readPosition_ += read.Value;
    return read;
  }
  playerfile::FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                                std::int64_t offset) override {
    Calls.push_back({FileCall::Kind::Read, offset, count});
    if (const int error = Injected(FileCall::Kind::Read)) return {-1, error};
    return host_.ReadAt(handle, buffer, count, offset);
  }
  playerfile::FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    Calls.push_back({FileCall::Kind::Write, offset, count});
    if (const int error = Injected(FileCall::Kind::Write)) return {-1, error};
    if (ShortWrite && Count(FileCall::Kind::Write) == ShortWrite->first + 1) {
      // The host takes only part of the record, then nothing more.
      return host_.WriteAt(handle, data, std::min(count, ShortWrite->second), offset);
    }
    if (ShortWrite && Count(FileCall::Kind::Write) > ShortWrite->first + 1) return {0, 0};
    return host_.WriteAt(handle, data, count, offset);
  }
  playerfile::FileResult Length(int handle) override {
    Calls.push_back({FileCall::Kind::Length});
    if (const int error = Injected(FileCall::Kind::Length)) return {-1, error};
    return host_.Length(handle);
  }
  playerfile::FileResult Sync(int handle) override {
    Calls.push_back({FileCall::Kind::Sync});
    if (const int error = Injected(FileCall::Kind::Sync)) return {-1, error};
    return host_.Sync(handle);
  }
  playerfile::FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back({FileCall::Kind::Lock, offset, count});
    if (const int error = Injected(FileCall::Kind::Lock)) return {-1, error};
    return host_.Lock(handle, offset, count);
  }
  playerfile::FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back({FileCall::Kind::LockShared, offset, count});
    if (const int error = Injected(FileCall::Kind::LockShared)) return {-1, error};
    return host_.LockShared(handle, offset, count);
  }
  playerfile::FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back({FileCall::Kind::Unlock, offset, count});
    if (const int error = Injected(FileCall::Kind::Unlock)) return {-1, error};
    return host_.Unlock(handle, offset, count);
  }
  playerfile::FileIdentity Identify(int handle) override {
    Calls.push_back({FileCall::Kind::Identify});
    playerfile::FileIdentity identity = host_.Identify(handle);
    if (const int error = Injected(FileCall::Kind::Identify)) identity.Error = error;
    identity.Networked = identity.Networked || Networked;
    return identity;
  }
  playerfile::FileIdentity IdentifyName(const char* name) override {
    Calls.push_back({FileCall::Kind::Stat});
    if (const int error = Injected(FileCall::Kind::Stat)) {
      playerfile::FileIdentity failed;
      failed.Error = error;
      return failed;
    }
    return host_.IdentifyName(name);
  }
  // The host's change notification only when a test asks for it: without
  // it the editor reads afresh each record it shows, as these tests count.
  playerfile::FileResult WatchStart() override {
    if (!Watching) return {-1, ENOSYS};
    return host_.WatchStart();
  }
  playerfile::FileResult WatchAdd(int watcher, const char* path, std::uint32_t events) override {
    return host_.WatchAdd(watcher, path, events);
  }
  playerfile::FileResult WatchRemove(int watcher, int watch) override {
    return host_.WatchRemove(watcher, watch);
  }
  playerfile::FileResult WatchRead(int watcher, std::uint8_t* buffer, std::size_t count) override {
    Calls.push_back({FileCall::Kind::ReadWatch});
    return host_.WatchRead(watcher, buffer, count);
  }
  playerfile::FileResult Close(int handle) override {
    Calls.push_back({FileCall::Kind::Close});
    const playerfile::FileResult closed = host_.Close(handle);
    if (const int error = Injected(FileCall::Kind::Close)) return {-1, error};
    return closed;
  }

  std::vector<FileCall> Of(FileCall::Kind what) const {
    std::vector<FileCall> calls;
    for (const FileCall& call : Calls) {
      if (call.What == what) calls.push_back(call);
    }
    return calls;
  }

  // The reads that load a pass's record, not those that read it afresh
  // under the write-back's lock (which come right after the look at the
  // name) or for the view (right after a shared lock).
  std::vector<FileCall> Loads() const {
    std::vector<FileCall> loads;
    for (std::size_t i = 0; i < Calls.size(); ++i) {
      const bool fresh = i > 0 && (Calls[i - 1].What == FileCall::Kind::Stat ||
                                   Calls[i - 1].What == FileCall::Kind::LockShared);
      if (Calls[i].What == FileCall::Kind::Read && !fresh) loads.push_back(Calls[i]);
    }
    return loads;
  }

  std::vector<FileCall> Calls;
  std::vector<Fault> Faults;
  // Whether the editor may have the host's change notification.
  bool Watching = false;
  // The file is said to lie on a network file system.
  bool Networked = false;
  // The n-th write (from 0) takes only this many bytes, and later ones none.
  std::optional<std::pair<int, std::size_t>> ShortWrite;

 private:
  int Count(FileCall::Kind what) const {
    int n = 0;
    for (const FileCall& call : Calls) n += call.What == what ? 1 : 0;
    return n;
  }
  int Injected(FileCall::Kind what) {
    const int nth = seen_[static_cast<int>(what)]++;
    for (const Fault& fault : Faults) {
      if (fault.What == what && fault.Nth == nth) return fault.Error;
    }
    return 0;
  }

  playerfile::FileOps& host_ = playerfile::HostFileOps();
  int seen_[FileCall::KindCount] = {};
  std::int64_t readPosition_ = 0;
};

inline constexpr const char* PlayerFileName = "PLAYER.DAT";

// Writes bytes at an offset of the file as another program would, with a
// handle of its own.
inline void WriteBehindTheEditorsBack(std::size_t offset, const Bytes& bytes) {
  const int fd = ::open(PlayerFileName, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class EditorRun : public ::testing::Test {
 protected:
  // Runs the editor with these keys typed; the exit status, or a test
  // failure when it waits for more keys than were typed.
  int Run(std::string_view keys, EditorChoices choices = {}) {
    host_.Type(keys);
    try {
      EditorMain(console_, files_, PlayerFileName, 0, {}, {}, choices);
    } catch (const console::testing_support::ExitCalled& exit) {
      return exit.Status;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    return -1;
  }

  void WriteFile(const Bytes& bytes) { playerfile::testing::WriteBytes(PlayerFileName, bytes); }
  Bytes FileBytes() const { return playerfile::testing::ReadBytes(PlayerFileName); }

  // The screen while the program waited for key number i.
  const console::Screen& ScreenAtKey(std::size_t i) const { return host_.Waits.at(i); }

  playerfile::testing::ScratchDir dir_;
  RecordingHost host_;
  RecordingFileOps files_;
  console::Console console_{host_};
};

// The characters of a row of the model, columns from..to.
inline std::string RowText(const console::Screen& screen, int row, int from = 1, int to = 80) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(screen.At(column, row).Char));
  }
  return text;
}

// Every cell of the model against the expected texts; all other cells
// blank. A blank shows no foreground, so blanks are compared by background
// only (on the start background 0).
inline ::testing::AssertionResult ScreenShows(const console::Screen& screen,
                                              const std::vector<ScreenText>& texts) {
  struct Expected {
    std::uint8_t Char = ' ';
    std::uint8_t Attribute = 0;
  };
  std::vector<Expected> grid(static_cast<std::size_t>(screen.Columns() * screen.Rows()));
  const auto at = [&](int column, int row) -> Expected& {
    return grid.at(static_cast<std::size_t>((row - 1) * screen.Columns() + column - 1));
  };
  for (const ScreenText& text : texts) {
    for (std::size_t i = 0; i < text.Text.size(); ++i) {
      at(text.Column + static_cast<int>(i), text.Row) = {static_cast<std::uint8_t>(text.Text[i]),
                                                         static_cast<std::uint8_t>(text.Color)};
    }
  }
  std::string faults;
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      const Expected& want = at(column, row);
      const console::Cell& got = screen.At(column, row);
      const bool blank = want.Char == ' ';
      const std::uint8_t mask = blank ? 0xF0 : 0xFF;
      if (got.Char != want.Char || (got.Attribute & mask) != (want.Attribute & mask)) {
        faults += "\n  (" + std::to_string(column) + "," + std::to_string(row) + "): char " +
                  std::to_string(got.Char) + " attr " + std::to_string(got.Attribute) +
                  ", want char " + std::to_string(want.Char) +
                  (blank ? " (blank)" : " attr " + std::to_string(want.Attribute));
      }
    }
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  std::string rows;
  for (int row = 1; row <= screen.Rows(); ++row) rows += "\n  |" + RowText(screen, row) + "|";
  return ::testing::AssertionFailure() << "cells differ:" << faults << "\nscreen:" << rows;
}

}  // namespace editor::testing
