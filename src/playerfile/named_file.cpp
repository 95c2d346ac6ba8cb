#include "playerfile/named_file.h"

#include <cerrno>
#include <utility>

namespace playerfile {

NamedFile::NamedFile(FileOps& ops, std::string name, Access access)
    : ops_(ops), name_(std::move(name)), path_(name_), access_(access) {}

NamedFile::~NamedFile() {
  // Only on a way out that reports something else already.
  if (fd_ >= 0) ops_.Close(fd_);
}

int NamedFile::Open(bool identified, bool anyReadable) {
  if (fd_ >= 0) {
    // Opening again starts afresh; the old handle must not leak.
    const int closed = Close();
    if (closed != 0) return closed;
  }
  if (!name_.empty() && name_.front() != '/') {
    // Once, at start: the folder is then known by its path, not by where
    // the working folder went.
    const std::string folder = ops_.WorkingFolder();
    if (!folder.empty()) path_ = (folder == "/" ? "" : folder) + "/" + name_;
  }
  const FileResult opened = ops_.Open(path_.c_str(), access_);
  if (opened.Error != 0) return opened.Error;
  const int fd = static_cast<int>(opened.Value);
  // Records are read and written at their places: a pipe holds none.
  const FileResult seekable = ops_.Seekable(fd);
  seekable_ = seekable.Error == 0;
  if (!seekable_ && !anyReadable) {
    ops_.Close(fd);
    return seekable.Error;
  }
  fd_ = fd;
  identity_ = {};
  if (!identified) return 0;
  identity_ = ops_.Identify(fd_);
  return identity_.Error;
}

NamedFile::Followed NamedFile::FollowName() {
  Followed followed;
  const FileIdentity named = ops_.IdentifyName(path_.c_str());
  followed.Length = named.Length;
  if (named.Error != 0 || named.SameFile(identity_)) {
    followed.Error = named.Error;
    return followed;
  }
  const FileResult opened = ops_.OpenPlaced(path_.c_str(), access_);
  if (opened.Error != 0) {
    // A symbolic link at the name is a file not taken, as any other.
    followed.Error = opened.Error == ELOOP ? EACCES : opened.Error;
    return followed;
  }
  const int fd = static_cast<int>(opened.Value);
  const FileIdentity placed = ops_.Identify(fd);
  if (placed.Error != 0 || !Fit(placed, identity_)) {
    ops_.Close(fd);
    followed.Error = placed.Error != 0 ? placed.Error : EACCES;
    return followed;
  }
  // Everything written to the file that lost its name was synced; its
  // locks go with the handle.
  ops_.Close(fd_);
  fd_ = fd;
  identity_ = placed;
  followed.Reopened = true;
  followed.Length = placed.Length;
  return followed;
}

bool NamedFile::Fit(const FileIdentity& placed, const FileIdentity& replaced) {
  if (!placed.Regular || placed.Links != 1) return false;
  return placed.Owner == replaced.Owner || placed.Owner == ops_.RunningUser();
}

Transfer NamedFile::ReadFresh(std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
  // Measured on bindfs: dropping the cached pages makes the next read ask
  // the file system; without it the read gives the bytes from before a
  // write made past this mount.
  if (identity_.Networked) ops_.ForgetCached(fd_, offset, count);
  return ReadFully(ops_, fd_, buffer, count, offset);
}

int NamedFile::Close() {
  if (fd_ < 0) return 0;
  const FileResult closed = ops_.Close(fd_);
  // The handle is released even when the close reports an error.
  fd_ = -1;
  return closed.Error;
}

}  // namespace playerfile
