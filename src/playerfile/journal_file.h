#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "playerfile/file_ops.h"

namespace playerfile {

// The journal's first line, written when it is made: its columns. `check`
// is the line's own CRC-32 (JournalCheck) of the bytes before the tab that
// precedes it, so a torn line, and one mended by a later append, is told.
inline constexpr std::string_view JournalHeader =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\tcheck\n";
// The header of a journal written before lines carried their check: its
// lines are taken as they are, and lines appended to it carry theirs.
inline constexpr std::string_view UncheckedJournalHeader =
    "change\ttime\tuser\thow\tplayer\tfirst_name\tlast_name\tfield\tfrom\tto\n";

// The field column of the line that closes a change once the player file
// holds it: `N\ttime\tuser\thow\t\t\t\tlanded\tCOUNT\t\tcheck`, COUNT being
// how many lines the change has.
inline constexpr std::string_view LandedField = "landed";

// The CRC-32 (IEEE 802.3, as zlib's) of `bytes`, carried on from `crc` (the
// CRC of the bytes before them; 0 for none).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// A line's check column: its CRC-32 as 8 lowercase hex digits.
using CheckText = std::array<char, 8>;
CheckText CheckOf(std::uint32_t crc);

// Appends `line` (without its line end) to `out` with its check column and
// its line end.
void AppendChecked(std::string& out, std::string_view line);

// How far back from the journal's end the last change number is looked
// for: a journal whose last whole line does not begin within it is one that
// cannot be used until it is rotated.
inline constexpr std::int64_t JournalTailBytes = 65536;
// The highest change number the journal's reader reads back; the change
// that would pass it is refused (EOVERFLOW) rather than numbered so.
inline constexpr std::int64_t LastChangeNumber = 999999999999999999;

// What an append to the journal came to: the change's number, or the
// error that kept it out (nothing of it is then in the journal, or, where it
// could not be cut back, a part of it without its close, never acted on):
// the host's, or EBADMSG (no whole line in the journal's last
// JournalTailBytes) or EOVERFLOW (its change numbers are used up).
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
  // its folder, which holds its name). A write or sync that fails is cut
  // back to the length before the change. `seen` is left telling the journal
  // as this leaves it.
  JournalAppend Append(const JournalLines& lines, JournalTail& seen);
  // Under the same lock, after the player file's sync: the change Append
  // wrote last is closed by its `landed` line, written without a sync of its
  // own (a close lost only leaves the change not known to have landed). 0,
  // or the host's error; EBADF with no change appended since the last.
  int Land(JournalTail& seen);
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
  // The change Append wrote last and not yet closed: what its lines begin
  // with (its number, time, user and how) and how many there are.
  std::string lead_;
  std::int64_t lines_ = 0;
  // Where the journal ends after it.
  std::int64_t end_ = 0;
};

// How the journal at `path` ends, read without its lock and without making
// it: not Known when there is none, or it cannot be read, or it is not a
// plain file. What an append then finds as it was needs no read of its own.
JournalTail LookAtJournal(FileOps& ops, const std::string& path,
                          const JournalAccess& access = JournalAccess(0));

// The change number of the last line of `text` that begins with one (a torn
// last line too: its number is spent), or 0 when none does; `found` tells
// whether one did.
std::int64_t LastChangeIn(std::string_view text, bool& found);

}  // namespace playerfile
