#include "playerfile/journal_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace playerfile {

namespace {

// The tail read at a time while the last change number is looked for: many
// lines, so one read finds it in all but a hostile journal.
constexpr std::int64_t TailBytes = 16384;

// The number a line begins with, when the line has its change column whole.
std::optional<std::int64_t> ChangeOf(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == 0 || tab == std::string_view::npos || tab > 18) return std::nullopt;
  std::int64_t number = 0;
  for (std::size_t i = 0; i < tab; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    number = number * 10 + (line[i] - '0');
  }
  return number;
}

struct Tail {
  std::int64_t Change = 0;
  // The journal ends inside a line (a power loss during an append).
  bool Torn = false;
  int Error = 0;
};

// The last change number, from the end back, a piece at a time.
Tail ReadTail(FileOps& ops, int fd, std::int64_t length) {
  Tail tail;
  std::vector<std::uint8_t> piece;
  std::string text;
  for (std::int64_t end = length; end > 0;) {
    const std::int64_t start = std::max<std::int64_t>(0, end - TailBytes);
    piece.resize(static_cast<std::size_t>(end - start));
    const Transfer read = ReadFully(ops, fd, piece.data(), piece.size(), start);
    if (read.HostError != 0) {
      tail.Error = read.HostError;
      return tail;
    }
    if (read.Bytes < piece.size()) piece.resize(read.Bytes);
    if (end == length) tail.Torn = !piece.empty() && piece.back() != '\n';
    text.insert(text.begin(), piece.begin(), piece.end());
    // The first line of a piece may be cut: only whole ones are looked at,
    // unless the piece reaches the start.
    std::string_view lines = text;
    if (start > 0) {
      const std::size_t cut = lines.find('\n');
      lines = cut == std::string_view::npos ? std::string_view() : lines.substr(cut + 1);
    }
    bool found = false;
    tail.Change = LastChangeIn(lines, found);
    if (found) return tail;
    end = start;
  }
  return tail;
}

// The same file at the length it was left at: nobody has appended since.
bool SameAsSeen(const JournalTail& seen, const FileIdentity& identity) {
  return seen.Known && seen.Device == identity.Device && seen.Inode == identity.Inode &&
         seen.Length == identity.Length;
}

// A journal this run made is the player file's to share: the umask of
// whoever made it first would otherwise shut out the other operators who
// may change the file. Bits are only ever added.
void ShareAsMade(FileOps& ops, int fd, const FileIdentity& journal, const JournalAccess& access) {
  bool grouped = !access.Group || journal.Group == *access.Group;
  if (!grouped) grouped = ops.SetGroup(fd, *access.Group).Error == 0;
  // In a group not the player file's, only the owner's and others' bits.
  const std::uint32_t wanted = access.Mode & (grouped ? 0666u : 0606u);
  if ((journal.Mode & wanted) != wanted) ops.SetMode(fd, journal.Mode | wanted);
}

}  // namespace

std::int64_t LastChangeIn(std::string_view text, bool& found) {
  found = false;
  while (!text.empty()) {
    if (text.back() == '\n') text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    const std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (const std::optional<std::int64_t> change = ChangeOf(line)) {
      found = true;
      return *change;
    }
    if (start == std::string_view::npos) break;
    text = text.substr(0, start + 1);
  }
  return 0;
}

int JudgeJournal(FileOps& ops, const FileIdentity& found, const JournalAccess& access) {
  if (access.Player && found.SameFile(*access.Player)) return EACCES;
  // The running user is asked for only when the owner is neither root nor
  // the player file's: a call fewer on every append.
  const std::uint32_t other = access.Player ? access.Player->Owner : 0;
  const std::uint32_t running = TrustedOwner(found.Owner, other, other) ? other : ops.RunningUser();
  return TrustedFile(found, running, other) ? 0 : EACCES;
}

JournalFile::JournalFile(FileOps& ops, std::string path, JournalAccess access)
    : ops_(ops), path_(std::move(path)), access_(std::move(access)) {}

JournalFile::~JournalFile() { Close(); }

int JournalFile::Open() {
  Close();
  const FileResult opened = ops_.OpenJournalJudged(
      path_.c_str(), false, access_.Mode,
      [&](const FileIdentity& found) { return JudgeJournal(ops_, found, access_); }, made_);
  if (opened.Error != 0) return opened.Error;
  fd_ = static_cast<int>(opened.Value);
  return 0;
}

int JournalFile::TryLock() {
  if (fd_ < 0) return EBADF;
  const FileResult locked = ops_.Lock(fd_, 0, 0);
  // A file system without locks: the append goes in all the same.
  if (locked.Error != 0 && locked.Error != EAGAIN) return 0;
  return locked.Error;
}

JournalAppend JournalFile::Append(const JournalLines& lines, JournalTail& seen) {
  JournalAppend result;
  const JournalTail before = std::exchange(seen, JournalTail{});
  const auto failed = [&](int error) {
    result.Error = error;
    return result;
  };
  if (fd_ < 0) return failed(EBADF);
  // Its length under the lock, where no other append moves it; a device or
  // a FIFO put at the journal's name is written by nobody.
  const FileIdentity identity = ops_.IdentifyLocal(fd_);
  if (identity.Error != 0) return failed(identity.Error);
  // A second name would let a link planted in a shared folder lead the
  // append into a file of someone else's.
  if (!identity.Regular || identity.Links != 1) return failed(EACCES);
  if (made_) ShareAsMade(ops_, fd_, identity, access_);
  Tail tail{before.Change, before.Torn, 0};
  if (!SameAsSeen(before, identity)) tail = ReadTail(ops_, fd_, identity.Length);
  if (tail.Error != 0) return failed(tail.Error);
  result.Change = tail.Change + 1;

  std::string text;
  if (identity.Length == 0) text = JournalHeader;
  if (tail.Torn) text += '\n';
  lines(text, std::to_string(result.Change));
  const auto data = reinterpret_cast<const std::uint8_t*>(text.data());
  const Transfer written = WriteFully(ops_, fd_, data, text.size(), identity.Length);
  if (written.HostError != 0) return failed(written.HostError);
  if (written.Bytes < text.size()) return failed(ENOSPC);
  if (const int error = SyncError(ops_.Sync(fd_)); error != 0) return failed(error);
  // A journal just made: its name is the folder's, and a power loss may take
  // it, lines and all, unless the folder is made durable too. A folder that
  // may be written but not read cannot be synced: the journal is there all
  // the same.
  if (identity.Length == 0) {
    const int error = SyncError(ops_.SyncFolderOf(path_.c_str()));
    if (error != 0 && error != EACCES) return failed(error);
  }
  seen = {true,           identity.Device,
          identity.Inode, identity.Length + static_cast<std::int64_t>(text.size()),
          result.Change,  !text.empty() && text.back() != '\n'};
  return result;
}

int JournalFile::Close() {
  if (fd_ < 0) return 0;
  // The lock goes with the handle.
  const FileResult closed = ops_.Close(std::exchange(fd_, -1));
  return closed.Error;
}

bool JournalFile::AtItsName() {
  if (fd_ < 0) return false;
  const FileIdentity named = ops_.IdentifyName(path_.c_str());
  const FileIdentity open = ops_.IdentifyLocal(fd_);
  return named.Error == 0 && open.Error == 0 && named.SameFile(open);
}

JournalTail LookAtJournal(FileOps& ops, const std::string& path, const JournalAccess& access) {
  bool made = false;
  const FileResult opened = ops.OpenJournalJudged(
      path.c_str(), true, 0,
      [&](const FileIdentity& found) { return JudgeJournal(ops, found, access); }, made);
  if (opened.Error != 0) return {};
  const int fd = static_cast<int>(opened.Value);
  JournalTail seen;
  const FileIdentity identity = ops.IdentifyLocal(fd);
  if (identity.Error == 0 && identity.Regular) {
    const Tail tail = ReadTail(ops, fd, identity.Length);
    if (tail.Error == 0) {
      seen = {true, identity.Device, identity.Inode, identity.Length, tail.Change, tail.Torn};
    }
  }
  ops.Close(fd);
  return seen;
}

}  // namespace playerfile
