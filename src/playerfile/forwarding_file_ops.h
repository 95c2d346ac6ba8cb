#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "playerfile/file_ops.h"

namespace playerfile {

// Every file call passed on to other file calls (the host's unless told),
// for tests and benchmarks that log, time or fail some calls and leave the
// rest as they are: a call added to FileOps reaches the host through them
// without each having to pass it on.
class ForwardingFileOps : public FileOps {
 public:
  explicit ForwardingFileOps(FileOps& to = HostFileOps()) : to_(to) {}

  FileResult Open(const char* name, Access access) override { return to_.Open(name, access); }
  FileResult OpenPlaced(const char* name, Access access) override {
    return to_.OpenPlaced(name, access);
  }
  FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    return to_.OpenJournal(name, mode);
  }
  FileResult OpenJournalToRead(const char* name) override { return to_.OpenJournalToRead(name); }
  FileResult SetGroup(int handle, std::uint32_t group) override {
    return to_.SetGroup(handle, group);
  }
  FileResult SetMode(int handle, std::uint32_t mode) override { return to_.SetMode(handle, mode); }
  FileResult Seekable(int handle) override { return to_.Seekable(handle); }
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    return to_.ReadAt(handle, buffer, count, offset);
  }
  FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    return to_.Read(handle, buffer, count);
  }
  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    return to_.WriteAt(handle, data, count, offset);
  }
  FileResult Length(int handle) override { return to_.Length(handle); }
  FileResult Truncate(int handle, std::int64_t length) override {
    return to_.Truncate(handle, length);
  }
  FileResult Sync(int handle) override { return to_.Sync(handle); }
  FileResult SyncFolderOf(const char* name) override { return to_.SyncFolderOf(name); }
  FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    return to_.Lock(handle, offset, count);
  }
  FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    return to_.LockShared(handle, offset, count);
  }
  FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    return to_.Unlock(handle, offset, count);
  }
  FileIdentity Identify(int handle) override { return to_.Identify(handle); }
  FileIdentity IdentifyLocal(int handle) override { return to_.IdentifyLocal(handle); }
  FileIdentity IdentifyName(const char* name) override { return to_.IdentifyName(name); }
  FileIdentity IdentifyLink(const char* name) override { return to_.IdentifyLink(name); }
  FileResult Close(int handle) override { return to_.Close(handle); }
  FileResult ForgetCached(int handle, std::int64_t offset, std::size_t count) override {
    return to_.ForgetCached(handle, offset, count);
  }
  std::uint32_t RunningUser() override { return to_.RunningUser(); }
  std::string UserName() override { return to_.UserName(); }
  std::string UserNameOf(std::uint32_t user) override { return to_.UserNameOf(user); }
  std::string WorkingFolder() override { return to_.WorkingFolder(); }
  std::optional<std::string> SystemText(const char* path, std::size_t limit) override {
    return to_.SystemText(path, limit);
  }
  std::vector<std::string> SystemFolder(const char* path) override {
    return to_.SystemFolder(path);
  }
  FileResult WatchStart() override { return to_.WatchStart(); }
  FileResult WatchAdd(int watcher, const char* path, std::uint32_t events) override {
    return to_.WatchAdd(watcher, path, events);
  }
  FileResult WatchRemove(int watcher, int watch) override {
    return to_.WatchRemove(watcher, watch);
  }
  FileResult WatchRead(int watcher, std::uint8_t* buffer, std::size_t count) override {
    return to_.WatchRead(watcher, buffer, count);
  }
  bool IsSymbolicLink(const char* name) override { return to_.IsSymbolicLink(name); }

 private:
  FileOps& to_;
};

}  // namespace playerfile
