#pragma once

// Two machines sharing the game's folder, on one: the real playeredit and a
// game's node working through the two mounts of one GlusterFS volume
// (support/gluster_volume.h), set up as doc/sharing.md tells operators to.
// The volume is made once for the test program; each case starts on an
// empty one. The file is judged as the brick holds it, past every client.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/player_image.h"
#include "editor/pty/editor_session.h"
#include "playerfile/scratch_dir.h"
#include "support/gluster_volume.h"
#include "support/pty_session.h"

namespace machines {

using editor::testing::Bytes;
namespace fields = editor::testing::fields;

enum class Machine { A, B };

class TwoMachines : public editor::testing::EditorSession {
 public:
  static void SetUpTestSuite() {
    volume_ = new testsupport::GlusterVolume(testsupport::DocumentedGlusterSetting());
  }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  void SetUp() override {
    if (!volume_->Unavailable().empty()) GTEST_SKIP() << volume_->Unavailable();
    volume_->Clear();
  }

  static testsupport::GlusterVolume& Volume() { return *volume_; }
  static std::filesystem::path Folder(Machine machine) {
    return machine == Machine::A ? volume_->A() : volume_->B();
  }
  static std::filesystem::path PlayerFile(Machine machine) {
    return Folder(machine) / editor::testing::PlayerFileName;
  }

  // The player file put on the volume through A, synced.
  static void PutFile(const Bytes& bytes) {
    const std::filesystem::path path = PlayerFile(Machine::A);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }
  // A file of the volume as the server holds it.
  static Bytes Served(const std::string& name = editor::testing::PlayerFileName) {
    return playerfile::testing::ReadBytes(volume_->Brick() / name);
  }

  // playeredit, or `program`, as started on `machine`: in its folder of the
  // game.
  static testsupport::LaunchOptions On(Machine machine, std::vector<std::string> arguments,
                                       std::string program = PLAYEREDIT_PATH) {
    testsupport::LaunchOptions options;
    options.Program = std::move(program);
    options.Arguments = std::move(arguments);
    options.WorkingDirectory = Folder(machine).string();
    return options;
  }
  // playeredit run to its end on `machine`, with no terminal.
  static testsupport::DetachedRun Run(Machine machine, std::vector<std::string> arguments) {
    testsupport::DetachedRun run = testsupport::RunWithoutTerminal(On(machine, arguments));
    EXPECT_FALSE(run.TimedOut);
    return run;
  }
  // The editor in a terminal on `machine`, showing player 0.
  static std::unique_ptr<testsupport::PtySession> Editor(Machine machine) {
    auto session = std::make_unique<testsupport::PtySession>(On(machine, {}));
    EXPECT_TRUE(WaitForPlayer(*session, 0, editor::testing::FirstScreenTimeout)) << session->Dump();
    return session;
  }

  // One turn of a game's node on the record of `player`, through
  // `machine`'s mount: the record locked (waiting), read under the lock as
  // the node reads it (a plain read), `change` made to it, the whole record
  // written back, synced and let go.
  template <typename Change>
  static void GameTurn(Machine machine, int player, Change change) {
    const std::filesystem::path path = PlayerFile(machine);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const off_t at = static_cast<off_t>(player) * editor::testing::RecordSize;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = editor::testing::RecordSize;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLKW, &lock), 0);
    Bytes record(editor::testing::RecordSize);
    ASSERT_EQ(::pread(fd, record.data(), record.size(), at), static_cast<ssize_t>(record.size()));
    change(record);
    ASSERT_EQ(::pwrite(fd, record.data(), record.size(), at), static_cast<ssize_t>(record.size()));
    ASSERT_EQ(::fdatasync(fd), 0);
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &lock);
    ::close(fd);
  }

  // A turn that adds `delta` to the record's gold.
  static void AddGold(Machine machine, int player, std::int32_t delta) {
    GameTurn(machine, player, [&](Bytes& record) {
      std::int64_t gold = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        gold |= std::int64_t{record[fields::Gold.Offset + i]} << (8 * i);
      }
      editor::testing::PutInteger(record, fields::Gold.Offset, gold + delta, 4);
    });
  }

  static testsupport::GlusterVolume* volume_;
};

inline testsupport::GlusterVolume* TwoMachines::volume_ = nullptr;

}  // namespace machines
