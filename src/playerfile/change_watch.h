#pragma once

#include <string>
#include <vector>

#include "playerfile/file_ops.h"

namespace playerfile {

// What a watch saw since it was last read.
struct WatchNews {
  // The file's bytes or length may have changed.
  bool Content = false;
  // The name may lead to another file now, or to none.
  bool Name = false;
  int Error = 0;
};

// The kernel's change notification on the file a name leads to, on the
// folder that holds the name, and on the folder of each symbolic link the
// name's folder is reached through, so that another program's write, a
// file put in the name's place and a game folder switched by its link are
// heard of without looking. Built on the raw
// notification calls of FileOps; where they cannot be had there is no watch,
// and the player file reads afresh whatever it shows.
class ChangeWatch {
 public:
  explicit ChangeWatch(FileOps& ops) : ops_(ops) {}
  ~ChangeWatch() { Close(); }
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Watches the file `path` leads to and its folder; false when either
  // cannot be had (no watch then).
  bool Open(const std::string& path);
  // Moves the watches to the file and the folder `path` leads to now (a file
  // put in place, a folder moved away and another put in its place); false
  // when either cannot be had: the watch may then miss changes.
  bool Renew(const std::string& path);
  // Everything the watch saw since the last call, and empties it.
  WatchNews Read();
  // Ends the watch (none: nothing happens).
  void Close();

  // Readable when there is news; -1 without a watch.
  int Fd() const { return fd_; }

 private:
  FileOps& ops_;
  int fd_ = -1;
  int fileId_ = -1;    // the watch on the file itself
  int folderId_ = -1;  // the watch on its folder
  std::string baseName_;
  // A symbolic link on the way to the name's folder: the watch on the
  // folder that holds it, and its name there.
  struct LinkWatch {
    int Id;
    std::string Name;
  };
  std::vector<LinkWatch> links_;
  // Watches the folders of the links on the way to `path`'s folder, in
  // place of those watched before; false when one cannot be had.
  bool WatchLinks(const std::string& path);
};

}  // namespace playerfile
