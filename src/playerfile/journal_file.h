#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "playerfile/file_ops.h"

namespace playerfile {

// The journal's first line, written when it is made: its columns.
inline constexpr std::string_view JournalHeader =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\n";

// What an append to the journal came to: the change's number, or the host's
// error that kept it out (nothing of it is then in the journal, or only a
// torn part of it).
struct JournalAppend {
  std::int64_t Change = 0;
  int Error = 0;
};

// Appends one change to the journal at `path`: `lines` are its lines without
// their change number, each beginning with the tab before the time and
// ending in a line end. The journal is opened by its name each time (one
// moved away starts a new one), made when there is none, with the player
// file's read and write bits `mode`, and taken only as a plain file reached
// without following a link. Under a write lock on the whole journal (waited
// for through `wait`; none where the file takes no locks), the last change
// number is read from its tail, the lines go in one write behind a line end
// of their own when the last line is torn, and the journal is made durable
// (one just made with its folder, which holds its name) before this returns.
JournalAppend AppendToJournal(FileOps& ops, const std::string& path, std::uint32_t mode,
                              std::string_view lines, LockWait& wait);

// The change number of the last line of `text` that begins with one (a torn
// last line too: its number is spent), or 0 when none does.
std::int64_t LastChangeIn(std::string_view text, bool& found);

}  // namespace playerfile
