// The editor with a fault in its file calls, for the fault tests only: the
// same program as playeredit, but one call of the player file fails the way
// a failing disk would make it fail. The environment names the call:
//
//   PLAYEREDIT_FAULT=CALL:N:ERROR
//
// ERROR KILL: the program is killed (SIGKILL) at that call instead, before
// it reaches the file. CALL journal-write is the journal's Nth write: it
// writes half its bytes, as a disk that fills up does, and the journal's
// next write fails with ERROR.
//
// CALL is open, seek (whether the file can be sought), read (at an offset
// or on from the file's position alike), write, length, sync, lock, unlock
// or close; the Nth call of that kind (counting from 1) fails with the
// error number ERROR
// (EIO, ENXIO, ...) without reaching the file (a lock failing with EAGAIN is
// one another program held at that try). Every other call goes to the real
// file. The variant has no change notification on the file, as where none
// can be had: each pass reads the record it shows afresh, so the reads are
// counted as they always were.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/program.h"
#include "console/console.h"
#include "console/failure.h"
#include "console/runtime_error.h"
#include "console/terminal_host.h"
#include "editor/editor_main.h"
#include "playerfile/file_ops.h"
#include "playerfile/forwarding_file_ops.h"

namespace {

// Distinct from every status the editor ends with.
constexpr int BadFault = 250;

enum class Call { Open, Seek, Read, Write, Length, Sync, Lock, Unlock, Close, JournalWrite };

// The error that names a kill rather than a failure.
constexpr int Kill = -1;

struct Fault {
  Call Which = Call::Read;
  long Nth = 0;
  int Error = 0;
};

struct ErrorName {
  std::string_view Name;
  int Number;
};
constexpr ErrorName ErrorNames[] = {
    {"EIO", EIO},       {"ENXIO", ENXIO},   {"ENODEV", ENODEV}, {"ENOMEDIUM", ENOMEDIUM},
    {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EMFILE", EMFILE}, {"EINVAL", EINVAL},
    {"EROFS", EROFS},   {"EBADF", EBADF},   {"EDQUOT", EDQUOT}, {"EAGAIN", EAGAIN},
    {"ENOLCK", ENOLCK}, {"ESPIPE", ESPIPE},
};

[[noreturn]] void Refuse(const char* spec) {
  std::fprintf(stderr, "playeredit_faults: PLAYEREDIT_FAULT=%s is not CALL:N:ERROR\n", spec);
  std::exit(BadFault);
}

Fault ParseFault(const char* spec) {
  const std::string text = spec;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first == std::string::npos ? 0 : first + 1);
  if (first == std::string::npos || second == std::string::npos) Refuse(spec);
  const std::string call = text.substr(0, first);
  const std::string nth = text.substr(first + 1, second - first - 1);
  const std::string error = text.substr(second + 1);

  struct CallName {
    std::string_view Name;
    Call Which;
  };
  constexpr CallName CallNames[] = {
      {"open", Call::Open},     {"seek", Call::Seek},
      {"read", Call::Read},     {"write", Call::Write},
      {"length", Call::Length}, {"sync", Call::Sync},
      {"lock", Call::Lock},     {"unlock", Call::Unlock},
      {"close", Call::Close},   {"journal-write", Call::JournalWrite},
  };
  Fault fault;
  bool known = false;
  for (const CallName& name : CallNames) {
    if (name.Name == call) {
      fault.Which = name.Which;
      known = true;
    }
  }
  if (!known) Refuse(spec);
  char* end = nullptr;
  fault.Nth = std::strtol(nth.c_str(), &end, 10);
  if (nth.empty() || *end != '\0' || fault.Nth < 1) Refuse(spec);
  for (const ErrorName& name : ErrorNames) {
    if (name.Name == error) fault.Error = name.Number;
  }
  if (error == "KILL") fault.Error = Kill;
  if (fault.Error == 0) Refuse(spec);
  return fault;
}

// The host's file calls, but the one named fails. The faults are the
// player file's: the journal's calls are neither failed nor counted.
class FaultyFileOps final : public playerfile::ForwardingFileOps {
 public:
  FaultyFileOps(playerfile::FileOps& host, Fault fault) : host_(host), fault_(fault) {}

  playerfile::FileResult Open(const char* name, playerfile::Access access) override {
    if (Fails(Call::Open)) return {-1, fault_.Error};
    return host_.Open(name, access);
  }
  playerfile::FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    const playerfile::FileResult opened = host_.OpenJournal(name, mode);
    if (opened.Error == 0) journal_ = static_cast<int>(opened.Value);
    return opened;
  }
  playerfile::FileResult OpenJournalToRead(const char* name) override {
    const playerfile::FileResult opened = host_.OpenJournalToRead(name);
    if (opened.Error == 0) journal_ = static_cast<int>(opened.Value);
    return opened;
  }
  // No change notification: every load reads its record, as the faults'
  // counts of reads expect.
  playerfile::FileResult WatchStart() override { return {-1, ENOSYS}; }
  playerfile::FileResult Seekable(int handle) override {
    if (Fails(Call::Seek, handle)) return {-1, fault_.Error};
    return host_.Seekable(handle);
  }
  playerfile::FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                                std::int64_t offset) override {
    if (Fails(Call::Read, handle)) return {-1, fault_.Error};
    return host_.ReadAt(handle, buffer, count, offset);
  }
  playerfile::FileResult Read(int handle, std::uint8_t* buffer, std::size_t count) override {
    if (Fails(Call::Read, handle)) return {-1, fault_.Error};
    return host_.Read(handle, buffer, count);
  }
  playerfile::FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    if (handle == journal_ && journal_ >= 0) return JournalWrite(handle, data, count, offset);
    if (Fails(Call::Write, handle)) return {-1, fault_.Error};
    return host_.WriteAt(handle, data, count, offset);
  }
  playerfile::FileResult Length(int handle) override {
    if (Fails(Call::Length, handle)) return {-1, fault_.Error};
    return host_.Length(handle);
  }
  playerfile::FileResult Sync(int handle) override {
    if (Fails(Call::Sync, handle)) return {-1, fault_.Error};
    return host_.Sync(handle);
  }
  playerfile::FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    if (Fails(Call::Lock, handle)) return {-1, fault_.Error};
    return host_.Lock(handle, offset, count);
  }
  playerfile::FileResult LockShared(int handle, std::int64_t offset, std::size_t count) override {
    return host_.LockShared(handle, offset, count);
  }
  playerfile::FileResult Unlock(int handle, std::int64_t offset, std::size_t count) override {
    if (Fails(Call::Unlock, handle)) return {-1, fault_.Error};
    return host_.Unlock(handle, offset, count);
  }
  playerfile::FileIdentity Identify(int handle) override { return host_.Identify(handle); }
  playerfile::FileIdentity IdentifyName(const char* name) override {
    return host_.IdentifyName(name);
  }
  playerfile::FileResult Close(int handle) override {
    if (Fails(Call::Close, handle)) {
      // The handle is released all the same, as a failing close does.
      host_.Close(handle);
      return {-1, fault_.Error};
    }
    if (handle == journal_) journal_ = -1;
    return host_.Close(handle);
  }

 private:
  bool Fails(Call call) {
    if (call != fault_.Which) return false;
    if (++calls_ != fault_.Nth) return false;
    if (fault_.Error == Kill) ::raise(SIGKILL);
    return true;
  }
  // The disk fills up in the middle of the journal's Nth write.
  playerfile::FileResult JournalWrite(int handle, const std::uint8_t* data, std::size_t count,
                                      std::int64_t offset) {
    if (full_) return {-1, fault_.Error};
    if (!Fails(Call::JournalWrite)) return host_.WriteAt(handle, data, count, offset);
    full_ = true;
    return host_.WriteAt(handle, data, count / 2, offset);
  }
  bool Fails(Call call, int handle) { return handle != journal_ && Fails(call); }

  playerfile::FileOps& host_;
  Fault fault_;
  long calls_ = 0;
  int journal_ = -1;
  bool full_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* spec = std::getenv("PLAYEREDIT_FAULT");
  if (spec == nullptr) Refuse("");
  FaultyFileOps files(playerfile::HostFileOps(), ParseFault(spec));
  return cli::RunProgram(argc, argv, files);
}
