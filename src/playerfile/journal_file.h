#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// How a journal ended when it was last seen: which file, its length, the
// last change number in it and whether its last line is torn. An append
// that finds the journal so (the same file, the same length: nobody has
// appended since) needs no read of its tail.
struct JournalTail {
  bool Known = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Length = 0;
  std::int64_t Change = 0;
  bool Torn = false;
};

// What a journal just made takes of the player file: its read and write
// permission bits and, when known, its group; and, when known, the player
// file itself, which the journal must never be and whose owner may own it.
struct JournalAccess {
  JournalAccess(std::uint32_t mode, std::optional<std::uint32_t> group = std::nullopt)
      : Mode(mode & 0666), Group(group) {}
  explicit JournalAccess(const FileIdentity& player)
      : Mode(player.Mode & 0666), Group(player.Group), Player(player) {}
  std::uint32_t Mode;
  std::optional<std::uint32_t> Group;
  std::optional<FileIdentity> Player;
};

// Whether the file found at the journal's name may be taken as the
// journal: a regular file of one name, owned by the running user, root or
// the player file's owner, and not the player file under another name
// (whose locks a second handle's close could drop, and whose records the
// lines would overwrite). 0, or EACCES.
int JudgeJournal(FileOps& ops, const FileIdentity& found, const JournalAccess& access);

// Appends the change's lines, each beginning with `number` (the change's
// number, known only under the journal's lock), to `out`.
using JournalLines = std::function<void(std::string& out, std::string_view number)>;

// The journal at `path`, one file of a change, as the steps of an append:
// opened by its name (made when there is none), locked whole, the change's
// lines appended, and let go (the lock with the handle).
class JournalFile {
 public:
  JournalFile(FileOps& ops, std::string path, JournalAccess access);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens the journal by its name, making it when there is none; one open
  // before is let go first. 0, or the host's error.
  int Open();
  // Tries the write lock on the whole journal once: 0 when held (or where
  // the file takes no locks), EAGAIN while another program holds it.
  int TryLock();
  // Under the lock: the last change number read from the tail (unless
  // `seen` tells it), the lines made behind a line end of their own when the
  // last line is torn, in one write, then made durable (one just made with
  // its folder, which holds its name). `seen` is left telling the journal as
  // this leaves it.
  JournalAppend Append(const JournalLines& lines, JournalTail& seen);
  // Lets the journal go, and its lock with it: the host's error or 0.
  int Close();
  // Whether the journal's name still leads to the journal open (not moved
  // away, nor another put in its place).
  bool AtItsName();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  FileOps& ops_;
  std::string path_;
  JournalAccess access_;
  int fd_ = -1;
  // The open made the journal: only such a one takes the player file's
  // group and bits.
  bool made_ = false;
};

// How the journal at `path` ends, read without its lock and without making
// it: not Known when there is none, or it cannot be read, or it is not a
// plain file. What an append then finds as it was needs no read of its own.
JournalTail LookAtJournal(FileOps& ops, const std::string& path,
                          const JournalAccess& access = JournalAccess(0));

// The change number of the last line of `text` that begins with one (a torn
// last line too: its number is spent), or 0 when none does.
std::int64_t LastChangeIn(std::string_view text, bool& found);

}  // namespace playerfile
