#include "playerfile/journal_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace playerfile {

namespace {

// The line ends in `text`, found by the C library's scan, which looks at
// many bytes a step: a change of every record has tens of thousands.
std::int64_t LinesIn(std::string_view text) {
  std::int64_t lines = 0;
  for (const char *at = text.data(), *const end = at + text.size();; ++at, ++lines) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return lines;
  }
}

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

// The last change number, from the journal's last JournalTailBytes at most:
// a journal that ends in something else that long cannot be numbered on
// (EBADMSG) without reading it all, with the player file's records locked.
Tail ReadTail(FileOps& ops, int fd, std::int64_t length) {
  Tail tail;
  const std::int64_t start = std::max<std::int64_t>(0, length - JournalTailBytes);
  std::string text(static_cast<std::size_t>(length - start), '\0');
  const Transfer read =
      ReadFully(ops, fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), start);
  if (read.HostError != 0) {
    tail.Error = read.HostError;
    return tail;
  }
  text.resize(read.Bytes);
  tail.Torn = !text.empty() && text.back() != '\n';
  // The first line of the piece may be cut: only whole ones are looked at,
  // unless the piece reaches the start.
  std::string_view lines = text;
  if (start > 0) {
    const std::size_t cut = lines.find('\n');
    lines = cut == std::string_view::npos ? std::string_view() : lines.substr(cut + 1);
  }
  bool found = false;
  tail.Change = LastChangeIn(lines, found);
  if (!found && start > 0) tail.Error = EBADMSG;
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

// The CRC-32 tables for eight bytes at a time: the first the classic
// byte-wise one, each next the one before carried a byte further, so that a
// reader checking every line of a large journal spends one step on eight
// bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> CrcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t t = 1; t < 8; ++t) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t before = tables[t - 1][n];
      tables[t][n] = tables[0][before & 0xFF] ^ (before >> 8);
    }
  }
  return tables;
}();

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  const auto& t = CrcTables;
  crc = ~crc;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, at += 8) {
    const std::uint32_t low =
        crc ^ (static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
  }
  for (; left > 0; --left, ++at) crc = t[0][(crc ^ *at) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

CheckText CheckOf(std::uint32_t crc) {
  constexpr std::string_view Digits = "0123456789abcdef";
  CheckText text;
  for (int i = 7; i >= 0; --i, crc >>= 4) text[static_cast<std::size_t>(i)] = Digits[crc & 0xF];
  return text;
}

void AppendChecked(std::string& out, std::string_view line) {
  const CheckText check = CheckOf(Crc32(line));
  out += line;
  out += '\t';
  out.append(check.data(), check.size());
  out += '\n';
}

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
  lead_.clear();
  lines_ = 0;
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
  // Numbers stop where the reader stops reading them.
  if (tail.Change >= LastChangeNumber) return failed(EOVERFLOW);
  result.Change = tail.Change + 1;

  std::string text;
  if (identity.Length == 0) text = JournalHeader;
  if (tail.Torn) text += '\n';
  const std::size_t first = text.size();
  lines(text, std::to_string(result.Change));
  // What a failed write or sync left goes: a change cut short is never
  // taken for one. Where it cannot be cut, it stays without its close.
  const auto cutBack = [&](int error) {
    ops_.Truncate(fd_, identity.Length);
    return failed(error);
  };
  const auto data = reinterpret_cast<const std::uint8_t*>(text.data());
  const Transfer written = WriteFully(ops_, fd_, data, text.size(), identity.Length);
  if (written.HostError != 0) return cutBack(written.HostError);
  if (written.Bytes < text.size()) return cutBack(ENOSPC);
  if (const int error = SyncError(ops_.Sync(fd_)); error != 0) return cutBack(error);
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
  // What the close repeats of the change: the columns its first line begins
  // with, and how many lines it has.
  const std::string_view made = std::string_view(text).substr(first);
  std::size_t lead = 0;
  for (int tab = 0; tab < 4 && lead != std::string_view::npos; ++tab) {
    lead = made.find('\t', lead);
    if (lead != std::string_view::npos) ++lead;
  }
  lead_ = lead == std::string_view::npos ? std::string() : std::string(made.substr(0, lead));
  lines_ = LinesIn(made);
  end_ = seen.Length;
  return result;
}

int JournalFile::Land(JournalTail& seen) {
  if (fd_ < 0 || lead_.empty()) return EBADF;
  std::string line = std::exchange(lead_, {});
  line += "\t\t\t";
  line += LandedField;
  line += '\t';
  line += std::to_string(lines_);
  line += '\t';
  std::string text;
  AppendChecked(text, line);
  // At the end as the append left it: nobody appends under the lock.
  const Transfer written =
      WriteFully(ops_, fd_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), end_);
  if (written.HostError == 0 && written.Bytes == text.size()) {
    end_ += static_cast<std::int64_t>(text.size());
    if (seen.Known) seen.Length = end_;
    return 0;
  }
  // A close cut short is no close; the change stays not known to have
  // landed, and the next append finds the journal as it was.
  if (ops_.Truncate(fd_, end_).Error != 0) seen.Known = false;
  return written.HostError != 0 ? written.HostError : ENOSPC;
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
