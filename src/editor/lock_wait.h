#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "editor/last_row.h"
#include "playerfile/file_ops.h"

namespace editor {

// The wait for a lock another program holds, as the editor's user sees it:
// the screen stays as it is, the break key leaves at once (nothing of the
// pass is written), and after a second of waiting the last row says what
// the editor waits for and how to leave. That row is given back as it was
// when the wait is over.
class LockWaitRow final : public playerfile::LockWait {
 public:
  // How long a wait goes unremarked.
  static constexpr int QuietMilliseconds = 1000;

  // `fileName` as the user gave it; the row names the file only (its last
  // part).
  LockWaitRow(console::Console& console, std::string_view fileName);

  void Pause(int attempt) override;
  void Over() override;
  // The row names the file waited for: the player file's, or its
  // journal's while the change waits for that.
  void WaitingFor(std::string_view fileName) override;

  // The row's text for a file name (a path: its last part), in code page
  // 437 bytes for a row of `columns` cells: the name's UTF-8 characters as
  // the code page's (a stand-in where it lacks one), and, where the row is
  // too narrow, a shorter lead, then the name cut short ("..."), before
  // anything else, so the way out ("Ctrl-C leaves unsaved") is always there
  // to read.
  static std::string Message(std::string_view fileName, int columns);

 private:
  console::Console& console_;
  std::string fileName_;
  // The pauses of this wait so far, added up.
  int waited_ = 0;
  LastRowMessage row_;
};

}  // namespace editor
