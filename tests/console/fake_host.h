#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/host.h"
#include "console/screen.h"

namespace console::testing_support {

// What the fake host's Exit throws instead of ending the process.
struct ExitCalled {
  int Status;
};

// A scripted machine for the console: keys are queued up front, every call
// is logged in order, the screen is copied at each present, and Exit throws.
class FakeHost : public ConsoleHost {
 public:
  FakeHost(int columns = 80, int rows = 25) : columns_(columns), rows_(rows) {}

  void Type(std::string_view keys) {
    for (char c : keys) Keys.push_back({KeyEvent::Kind::Key, static_cast<std::uint8_t>(c)});
  }
  void Queue(KeyEvent::Kind what) { Keys.push_back({what, 0}); }

  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }

  void Present(Screen& screen) override {
    Log.push_back("present");
    Presented = screen;
  }

  KeyEvent WaitKey(Screen& screen) override {
    Present(screen);
    if (Keys.empty()) throw std::runtime_error("the program waits for a key nobody types");
    Log.push_back("key");
    const KeyEvent event = Keys.front();
    Keys.pop_front();
    return event;
  }

  bool BreakPending() const override { return BreakFlag; }

  void DropQueuedKeys() override {
    Log.push_back("drop");
    Keys.clear();
  }

  void Sleep(int milliseconds) override { Log.push_back("sleep " + std::to_string(milliseconds)); }

  void SetWatch(const WaitWatch& watch) override { Watched = watch; }

  RestEnd Rest(Screen& screen, int milliseconds) override {
    Present(screen);
    Log.push_back("rest " + std::to_string(milliseconds));
    return BreakFlag ? RestEnd::Break : RestEnds;
  }

  void WriteStandardOutput(std::string_view text) override {
    Log.push_back("stdout");
    StandardOutput += text;
  }

  void WriteStandardError(std::string_view text) override {
    Log.push_back("stderr");
    StandardError += text;
  }

  void Restore() override { Log.push_back("restore"); }

  [[noreturn]] void Exit(int status) override {
    Log.push_back("exit " + std::to_string(status));
    throw ExitCalled{status};
  }

  std::deque<KeyEvent> Keys;
  bool BreakFlag = false;
  std::vector<std::string> Log;
  std::string StandardOutput;
  std::string StandardError;
  std::optional<Screen> Presented;
  WaitWatch Watched;
  // How a rest ends when no break is pending.
  RestEnd RestEnds = RestEnd::TimeUp;

 private:
  int columns_;
  int rows_;
};

}  // namespace console::testing_support
