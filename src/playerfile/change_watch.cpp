#include "playerfile/change_watch.h"

#include <limits.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace playerfile {

namespace {

// What the watch on the file itself reports: its bytes written or cut, and
// what may mean its name leads elsewhere now (a link count or the mode
// changed, the file moved or deleted).
constexpr std::uint32_t FileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// What the watch on the folder reports: the name made, put in place,
// taken away; the folder itself moved or deleted. Never IN_MODIFY: the
// file's own watch has that, and our own writes must raise one event only.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// The folder part of a name ("." for a bare name) and the name within it.
std::string FolderOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(name.substr(0, slash));
}

std::string BaseNameOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

bool ChangeWatch::WatchLinks(const std::string& path) {
  std::vector<LinkWatch> links;
  bool all = true;
  const std::string folder = FolderOf(path);
  // Each leading part of the folder ("/srv", "/srv/game"), as the name is
  // followed from its start.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && part != "." && ops_.IsSymbolicLink(part.c_str())) {
      const FileResult watch = ops_.WatchAdd(fd_, FolderOf(part).c_str(), FolderEvents);
      if (watch.Error == 0) {
        links.push_back({static_cast<int>(watch.Value), BaseNameOf(part)});
      } else {
        all = false;
      }
    }
    if (slash == std::string::npos) break;
  }
  // A folder watched for a link before and no more; the file's and the
  // name's folder's own watches stay.
  for (const LinkWatch& old : links_) {
    const auto kept = [&](const LinkWatch& link) { return link.Id == old.Id; };
    if (old.Id != fileId_ && old.Id != folderId_ &&
        std::none_of(links.begin(), links.end(), kept)) {
      ops_.WatchRemove(fd_, old.Id);
    }
  }
  links_ = std::move(links);
  return all;
}

bool ChangeWatch::Open(const std::string& path) {
  Close();
  // Out of handles or of watches, or no notification at all: no watch.
  const FileResult started = ops_.WatchStart();
  if (started.Error != 0) return false;
  fd_ = static_cast<int>(started.Value);
  baseName_ = BaseNameOf(path);
  const FileResult file = ops_.WatchAdd(fd_, path.c_str(), FileEvents);
  const FileResult folder = ops_.WatchAdd(fd_, FolderOf(path).c_str(), FolderEvents);
  if (file.Error != 0 || folder.Error != 0) {
    Close();
    return false;
  }
  fileId_ = static_cast<int>(file.Value);
  folderId_ = static_cast<int>(folder.Value);
  if (!WatchLinks(path)) {
    Close();
    return false;
  }
  return true;
}

bool ChangeWatch::Renew(const std::string& path) {
  if (fd_ < 0) return false;
  if (fileId_ >= 0) ops_.WatchRemove(fd_, fileId_);
  const FileResult file = ops_.WatchAdd(fd_, path.c_str(), FileEvents);
  fileId_ = file.Error == 0 ? static_cast<int>(file.Value) : -1;
  // The same folder gives the same watch back; another one a new watch,
  // the old one's ended.
  const FileResult folder = ops_.WatchAdd(fd_, FolderOf(path).c_str(), FolderEvents);
  if (folder.Error == 0 && static_cast<int>(folder.Value) != folderId_) {
    if (folderId_ >= 0) ops_.WatchRemove(fd_, folderId_);
    folderId_ = static_cast<int>(folder.Value);
  }
  const bool links = WatchLinks(path);
  return file.Error == 0 && folder.Error == 0 && links;
}

WatchNews ChangeWatch::Read() {
  WatchNews news;
  if (fd_ < 0) return news;
  // Room for many events with the longest name, so one read takes all that
  // a pass's own write and a writer beside it raise.
  alignas(inotify_event) std::uint8_t buffer[8192];
  constexpr std::size_t Longest = sizeof(inotify_event) + NAME_MAX + 1;
  for (;;) {
    const FileResult read = ops_.WatchRead(fd_, buffer, sizeof buffer);
    if (read.Error != 0) {
      if (read.Error != EAGAIN) news.Error = read.Error;
      return news;
    }
    const auto n = static_cast<std::size_t>(read.Value);
    for (std::size_t at = 0; at + sizeof(inotify_event) <= n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = reinterpret_cast<const char*>(buffer + at + sizeof event);
      const std::string_view named =
          event.len == 0 ? std::string_view() : std::string_view(name, ::strnlen(name, event.len));
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: anything may have happened.
        news.Content = news.Name = true;
      } else if (static_cast<int>(event.wd) == fileId_) {
        if ((event.mask & IN_MODIFY) != 0) news.Content = true;
        if ((event.mask & (IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0) {
          news.Name = true;
        }
      } else {
        // The folder itself gone or moved, or our name (or a link on the
        // way to it) made, replaced or taken away; other names in the
        // folder do not matter.
        const bool self = (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) != 0;
        // The watch by itself: an event (of a flexible array) is no lambda's.
        const int watch = static_cast<int>(event.wd);
        const auto onTheWay = [&](const LinkWatch& link) {
          return watch == link.Id && (self || named == link.Name);
        };
        const bool ours = static_cast<int>(event.wd) == folderId_ && (self || named == baseName_);
        if (ours || std::any_of(links_.begin(), links_.end(), onTheWay)) {
          news.Content = news.Name = true;
        }
      }
      at += sizeof event + event.len;
    }
    // A full buffer may have left events behind.
    if (n + Longest <= sizeof buffer) return news;
  }
}

void ChangeWatch::Close() {
  if (fd_ >= 0) ops_.Close(fd_);
  fd_ = fileId_ = folderId_ = -1;
  links_.clear();
}

}  // namespace playerfile
