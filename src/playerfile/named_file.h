#pragma once

#include <cstdint>
#include <string>

#include "playerfile/file_ops.h"

namespace playerfile {

// The player file as the operator named it, followed by that name: a file
// put in its place (a backup restored with mv, rsync, a save through a
// temporary file) is the one written from then on, and the one that lost
// the name never again.
//
// A relative name is taken against the working folder's path at start (the
// logical one, through the links the operator went by), so a game folder
// moved away or switched by a link, and another put in its place, is
// followed like a file put in place. A symbolic link at the name, at the
// first open as at every later one, is followed only when it is the running
// user's, root's or the folder owner's: anyone else who may write the folder
// may have put it there. The file the operator named is then taken whoever
// owns it; a file put in place later only as a careful tool takes one it did
// not choose: a plain file with one name, owned by the owner of the file it
// replaces, by root or by the user running the program. Any other is
// refused as access denied (EACCES), Refusal says why, and neither file is
// written.
class NamedFile {
 public:
  // What looking at the name found.
  struct Followed {
    // Another file was put in place, and is the one open now (the old one
    // closed, its locks gone with it).
    bool Reopened = false;
    // The host's error: the name leads nowhere (ENOENT), or to a file
    // refused (EACCES) or that cannot be opened; the old file stays open.
    int Error = 0;
    // The length of the file the name leads to.
    std::int64_t Length = 0;
  };

  NamedFile(FileOps& ops, std::string name, Access access);
  // Lets the file go, and its locks with it.
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  // The first open, by the name as given (links followed); one that cannot
  // be sought (a pipe, a FIFO, a terminal) is refused as ESPIPE, unless
  // `anyReadable` (a listing, read front to back). 0 once open, else the
  // host's error. The identity is taken unless `identified` is false.
  int Open(bool identified = true, bool anyReadable = false);
  // Whether the file open can be sought, and so has records at places that
  // can be locked.
  bool Seekable() const { return seekable_; }
  // Compares the file the name leads to now with the one open, by device
  // and inode, and opens the one put in place, if fit.
  Followed FollowName();
  // At most count bytes at offset as the file holds them now: on a network
  // file system, this machine's cached copy is dropped first, so that the
  // bytes come from the server, not from before another machine's write.
  Transfer ReadFresh(std::uint8_t* buffer, std::size_t count, std::int64_t offset);
  // The host's error of the close, or 0; none open: 0.
  int Close();

  bool IsOpen() const { return fd_ >= 0; }
  FileOps& Ops() const { return ops_; }
  int Handle() const { return fd_; }
  const FileIdentity& Identity() const { return identity_; }
  // Why the last open refused the file it found, in words ("a symbolic link
  // of user mallory; not followed"); empty when none was.
  const std::string& Refusal() const { return refusal_; }
  // The name as the operator gave it, for what is said about the file.
  const std::string& Name() const { return name_; }
  // The name the file is looked up by: absolute when the working folder
  // could be told.
  const std::string& Path() const { return path_; }

 private:
  FileOps& ops_;
  std::string name_;
  std::string path_;
  Access access_;
  int fd_ = -1;
  bool seekable_ = false;
  FileIdentity identity_;
  std::string refusal_;
};

// A relative `name` taken against the working folder's path, as NamedFile
// takes its name at the first open: the name it is looked up by from then
// on, wherever the working folder goes. As given when the folder cannot be
// told.
std::string PathFromWorkingFolder(FileOps& ops, const std::string& name);

}  // namespace playerfile
