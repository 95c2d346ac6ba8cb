// The journal file on the host's file system: made at the first change with
// its header and the mode given, numbered on from its tail however that
// ends (a torn line, a line longer than a read, thousands of lines), read
// only at its tail, written in one write before one sync, and never taken
// through a link or when it is not a plain file.

#include "playerfile/journal_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "playerfile/forwarding_file_ops.h"
#include "playerfile/journal_landings.h"
#include "scratch_dir.h"

namespace playerfile {
namespace {

namespace fs = std::filesystem;
using playerfile::testing::ScratchDir;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const std::string Header(JournalHeader);

// The journal's calls, in order, with the bytes read and written.
class RecordingOps final : public ForwardingFileOps {
 public:
  FileResult ReadAt(int handle, std::uint8_t* buffer, std::size_t count,
                    std::int64_t offset) override {
    const FileResult read = ForwardingFileOps::ReadAt(handle, buffer, count, offset);
    BytesRead += read.Value > 0 ? read.Value : 0;
    Calls.push_back("read");
    return read;
  }
  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    Calls.push_back("write");
    return ForwardingFileOps::WriteAt(handle, data, count, offset);
  }
  FileResult Sync(int handle) override {
    Calls.push_back("sync");
    return ForwardingFileOps::Sync(handle);
  }
  FileResult SyncFolderOf(const char* name) override {
    Calls.push_back(std::string("sync folder of ") + name);
    return ForwardingFileOps::SyncFolderOf(name);
  }
  FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back("lock");
    return ForwardingFileOps::Lock(handle, offset, count);
  }
  FileResult Close(int handle) override {
    Calls.push_back("close");
    return ForwardingFileOps::Close(handle);
  }
  std::int64_t BytesRead = 0;
  std::vector<std::string> Calls;
};

// The journal's steps as a change takes them: opened by its name, locked
// (refused: EAGAIN), the lines appended, and let go.
JournalAppend AppendToJournal(FileOps& ops, const std::string& path, JournalAccess access,
                              const JournalLines& lines, JournalTail& seen) {
  JournalFile journal(ops, path, access);
  if (const int error = journal.Open(); error != 0) return {0, error};
  if (const int error = journal.TryLock(); error != 0) return {0, error};
  JournalAppend appended = journal.Append(lines, seen);
  const int closed = journal.Close();
  if (appended.Error == 0) appended.Error = closed;
  return appended;
}

// Lines made beforehand without their change number, each beginning with
// the tab before the time, appended to the journal at `path` as a change.
JournalAppend AppendToJournal(FileOps& ops, const std::string& path, JournalAccess access,
                              std::string_view lines) {
  const JournalLines numbered = [lines](std::string& out, std::string_view number) {
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = std::min(lines.find('\n', at), lines.size() - 1);
      out += number;
      out.append(lines, at, end + 1 - at);
      at = end + 1;
    }
  };
  JournalTail seen;
  return AppendToJournal(ops, path, access, numbered, seen);
}

JournalAppend Append(FileOps& ops, std::string_view lines, std::uint32_t mode = 0644) {
  return AppendToJournal(ops, "j", mode, lines);
}

TEST(JournalFileTest, IsMadeAtTheFirstChangeWithItsHeaderAndTheModeGiven) {
  ScratchDir dir;
  const mode_t umask = ::umask(022);
  const JournalAppend first = Append(HostFileOps(), "\tA\n\tB\n", 0660);
  const JournalAppend second = Append(HostFileOps(), "\tC\n", 0600);
  ::umask(umask);
  EXPECT_EQ(first.Error, 0);
  EXPECT_EQ(first.Change, 1);
  EXPECT_EQ(second.Change, 2);
  EXPECT_EQ(ReadText("j"), Header + "1\tA\n1\tB\n2\tC\n");
  // The mode of the making, though the umask took the group's write.
  EXPECT_EQ(fs::status("j").permissions(), fs::perms(0660));
}

// Only a journal this run made takes the player file's group and bits: an
// empty file of the running user's put at the name (a root-only file
// renamed there) keeps its own.
TEST(JournalFileTest, OnlyAJournalMadeHereTakesThePlayerFilesGroupAndBits) {
  ScratchDir dir;
  const mode_t umask = ::umask(077);
  const gid_t group = ::geteuid() == 0 ? 100 : ::getegid();
  WriteText("found", "");
  ASSERT_EQ(::chmod("found", 0600), 0);
  const struct stat before = [] {
    struct stat info {};
    ::stat("found", &info);
    return info;
  }();
  const JournalAppend kept =
      AppendToJournal(HostFileOps(), "found", JournalAccess(0660, group), "\tX\n");
  const JournalAppend made =
      AppendToJournal(HostFileOps(), "made", JournalAccess(0660, group), "\tX\n");
  ::umask(umask);
  ASSERT_EQ(kept.Error, 0);
  ASSERT_EQ(made.Error, 0);
  struct stat found {};
  struct stat fresh {};
  ASSERT_EQ(::stat("found", &found), 0);
  ASSERT_EQ(::stat("made", &fresh), 0);
  EXPECT_EQ(found.st_mode & 07777, 0600u);
  EXPECT_EQ(found.st_gid, before.st_gid);
  EXPECT_EQ(fresh.st_mode & 07777, 0660u);
  EXPECT_EQ(fresh.st_gid, group);
}

struct TailCase {
  const char* Name;
  std::string Before;  // the journal's text before the append
  std::string After;   // after appending "\tX\n"
  friend void PrintTo(const TailCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(JournalTailTest, NumbersOnFromTheLastLineAndStartsOnANewLine) {
  ScratchDir dir;
  WriteText("j", GetParam().Before);
  RecordingOps ops;
  EXPECT_EQ(Append(ops, "\tX\n").Error, 0);
  EXPECT_EQ(ReadText("j"), GetParam().After);
}

std::string ManyLines(int count) {
  std::string text = Header;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\tsome change of some field\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Tails, JournalTailTest,
    ::testing::Values(TailCase{"Empty", "", Header + "1\tX\n"},
                      TailCase{"HeaderAlone", Header, Header + "1\tX\n"},
                      TailCase{"TornAfterItsNumber", Header + "4\tA\n5\t2026-12",
                               Header + "4\tA\n5\t2026-12\n6\tX\n"},
                      TailCase{"TornInItsNumber", Header + "4\tA\n5", Header + "4\tA\n5\n5\tX\n"},
                      TailCase{"BadLinesAtTheEnd", Header + "9\tA\nnonsense\n\n",
                               Header + "9\tA\nnonsense\n\n10\tX\n"},
                      TailCase{"ManyPiecesOfTail", ManyLines(5000), ManyLines(5000) + "5001\tX\n"},
                      TailCase{"LastLineLongerThanARead",
                               Header + "7\t" + std::string(40000, 'x') + "\n",
                               Header + "7\t" + std::string(40000, 'x') + "\n8\tX\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A long journal is read at its tail only; the lines go in one write, made
// durable before the journal is let go, under its lock.
TEST(JournalFileTest, ReadsTheTailOnlyAndWritesOnceBeforeTheSync) {
  ScratchDir dir;
  WriteText("j", ManyLines(100000));
  RecordingOps ops;
  const JournalAppend appended = Append(ops, "\tX\n\tY\n\tZ\n");
  EXPECT_EQ(appended.Change, 100001);
  EXPECT_LE(ops.BytesRead, JournalTailBytes);
  EXPECT_EQ(ops.Calls, (std::vector<std::string>{"lock", "read", "write", "sync", "close"}));
  EXPECT_TRUE(
      ReadText("j").ends_with("100000\tsome change of some field\n100001\tX\n100001\tY\n"
                              "100001\tZ\n"));
}

// A journal just made keeps its name through a power loss only once its
// folder is synced too: after its own sync, before the player file is
// written; a journal already there is not a new name.
TEST(JournalFileTest, JustMadeHasItsFolderSyncedOnce) {
  ScratchDir dir;
  fs::create_directory("sub");
  // Its folder told from the name however it is given: as it stands, in a
  // folder, by the whole path.
  const std::vector<std::string> names{"j", "sub/j", (fs::current_path() / "sub" / "k").string()};
  for (const std::string& name : names) {
    RecordingOps ops;
    const JournalAppend made = AppendToJournal(ops, name, 0644, "\tX\n");
    EXPECT_EQ(made.Error, 0) << name;
    EXPECT_EQ(ops.Calls, (std::vector<std::string>{"lock", "write", "sync",
                                                   "sync folder of " + name, "close"}))
        << name;
    ops.Calls.clear();
    EXPECT_EQ(AppendToJournal(ops, name, 0644, "\tY\n").Error, 0) << name;
    EXPECT_EQ(ops.Calls, (std::vector<std::string>{"lock", "read", "write", "sync", "close"}))
        << name;
  }
}

struct RefusalCase {
  const char* Name;
  void (*Place)();
  int Error;
  // Root makes the plant another user's.
  bool NeedsRoot = false;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A user that owns neither the folder nor the player file.
constexpr uid_t Stranger = 54321;

void StrangersLink(const char* target) {
  fs::create_symlink(target, "j");
  ASSERT_EQ(::lchown("j", Stranger, Stranger), 0);
}

TEST_P(JournalRefusalTest, IsNotTakenAndNothingIsWritten) {
  if (GetParam().NeedsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to plant as another";
  ScratchDir dir;
  GetParam().Place();
  EXPECT_EQ(Append(HostFileOps(), "\tX\n").Error, GetParam().Error);
  if (fs::exists("target")) {
    EXPECT_EQ(ReadText("target"), "kept\n");
  }
  if (fs::is_regular_file(fs::symlink_status("j"))) {
    EXPECT_EQ(ReadText("j"), "kept\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, JournalRefusalTest,
    ::testing::Values(RefusalCase{"StrangersSymbolicLink",
                                  [] {
                                    WriteText("target", "kept\n");
                                    StrangersLink("target");
                                  },
                                  EACCES, true},
                      RefusalCase{"StrangersDanglingSymbolicLink",
                                  [] {
                                    StrangersLink("target");
                                    EXPECT_FALSE(fs::exists("target"));
                                  },
                                  EACCES, true},
                      RefusalCase{"FileOfAStranger",
                                  [] {
                                    WriteText("j", "kept\n");
                                    ASSERT_EQ(::chown("j", Stranger, Stranger), 0);
                                  },
                                  EACCES, true},
                      RefusalCase{"Fifo", [] { ASSERT_EQ(::mkfifo("j", 0644), 0); }, EACCES},
                      RefusalCase{"Folder", [] { fs::create_directory("j"); }, EACCES},
                      // A second name planted for another's file.
                      RefusalCase{"HardLink",
                                  [] {
                                    WriteText("target", "kept\n");
                                    fs::create_hard_link("target", "j");
                                  },
                                  EACCES}),
    [](const auto& info) { return std::string(info.param.Name); });

// The editor's appends, one at a time: a journal found as it was seen (at
// the start, or left by the append before) is not read again; one that
// another program has appended to, moved away or torn since is.
struct SeenCase {
  const char* Name;
  void (*Since)();     // what becomes of the journal after it was seen
  bool Read;           // whether the append reads its tail
  std::string Ending;  // how the journal ends after the append of "X"
  friend void PrintTo(const SeenCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalSeenTest : public ::testing::TestWithParam<SeenCase> {};

JournalAppend AppendSeen(FileOps& ops, JournalTail& seen) {
  const JournalLines lines = [](std::string& out, std::string_view number) {
    out += std::string(number) + "\tX\n";
  };
  return AppendToJournal(ops, "j", 0644, lines, seen);
}

TEST_P(JournalSeenTest, IsReadAgainOnlyWhenItChangedSince) {
  ScratchDir dir;
  WriteText("j", ManyLines(7));
  RecordingOps ops;
  JournalTail seen = LookAtJournal(ops, "j");
  ASSERT_TRUE(seen.Known);
  EXPECT_EQ(seen.Change, 7);
  ops.Calls.clear();
  // Seen at the start: the first append reads nothing either.
  ASSERT_EQ(AppendSeen(ops, seen).Change, 8);
  EXPECT_EQ(ops.Calls, (std::vector<std::string>{"lock", "write", "sync", "close"}));
  GetParam().Since();
  ops.Calls.clear();
  EXPECT_EQ(AppendSeen(ops, seen).Error, 0);
  const bool read = std::find(ops.Calls.begin(), ops.Calls.end(), "read") != ops.Calls.end();
  EXPECT_EQ(read, GetParam().Read);
  EXPECT_TRUE(ReadText("j").ends_with(GetParam().Ending)) << ReadText("j");
}

INSTANTIATE_TEST_SUITE_P(
    Since, JournalSeenTest,
    ::testing::Values(
        SeenCase{"Nothing", [] {}, false, "8\tX\n9\tX\n"},
        SeenCase{"AnotherAppend", [] { Append(HostFileOps(), "\tY\n"); }, true,
                 "8\tX\n9\tY\n10\tX\n"},
        SeenCase{"TornByAnother",
                 [] { std::ofstream("j", std::ios::binary | std::ios::app) << "9\t2026"; }, true,
                 "8\tX\n9\t2026\n10\tX\n"},
        SeenCase{"MovedAwayAndMadeAgain",
                 [] {
                   fs::rename("j", "j.1");
                   Append(HostFileOps(), "\tY\n");
                 },
                 true, Header + "1\tY\n2\tX\n"},
        SeenCase{"MovedAwayAndMadeAgainAsLong",
                 [] {
                   // A new journal of the very length the old one had.
                   const std::string old = ReadText("j");
                   fs::rename("j", "j.1");
                   WriteText("j", Header + "3\t" +
                                      std::string(old.size() - Header.size() - 3, 'y') + "\n");
                 },
                 true, "\n4\tX\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Looking ahead makes no journal and takes none that is not a plain file
// reached without a stranger's link.
TEST(JournalFileTest, IsLookedAtWithoutBeingMadeOrTakenThroughALink) {
  ScratchDir dir;
  EXPECT_FALSE(LookAtJournal(HostFileOps(), "j").Known);
  EXPECT_FALSE(fs::exists("j"));
  WriteText("target", Header + "4\tA\n5\t20");
  if (::geteuid() == 0) {
    StrangersLink("target");
    EXPECT_FALSE(LookAtJournal(HostFileOps(), "j").Known);
    fs::remove("j");
  }
  fs::create_symlink("target", "j");
  EXPECT_TRUE(LookAtJournal(HostFileOps(), "j").Known) << "the running user's own link";
  fs::remove("j");
  ASSERT_EQ(::mkfifo("j", 0644), 0);
  EXPECT_FALSE(LookAtJournal(HostFileOps(), "j").Known);
  fs::remove("j");
  fs::rename("target", "j");
  const JournalTail seen = LookAtJournal(HostFileOps(), "j");
  EXPECT_TRUE(seen.Known);
  EXPECT_EQ(seen.Change, 5);
  EXPECT_TRUE(seen.Torn);
  EXPECT_EQ(seen.Length, static_cast<std::int64_t>(fs::file_size("j")));
}

// The check is the CRC-32 zlib and the ethernet compute.
TEST(JournalCheckTest, IsTheStandardCrc32AsEightLowercaseHexDigits) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Carried on a piece at a time, the same.
  EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u);
  const CheckText check = CheckOf(0x0BF4392Au);
  EXPECT_EQ(std::string(check.begin(), check.end()), "0bf4392a");
  std::string line;
  AppendChecked(line, "123456789");
  EXPECT_EQ(line, "123456789\tcbf43926\n");
}

// A journal that cannot be numbered on is not written: one whose last
// 64 KiB hold no whole line (read no further, with the records locked),
// and one whose numbers would pass what its reader reads back.
struct UnusableCase {
  const char* Name;
  std::string Text;
  int Error;
  friend void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalUnusableTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(JournalUnusableTest, IsLeftAsItIs) {
  ScratchDir dir;
  WriteText("j", GetParam().Text);
  RecordingOps ops;
  EXPECT_EQ(Append(ops, "\tX\n").Error, GetParam().Error);
  EXPECT_LE(ops.BytesRead, JournalTailBytes);
  EXPECT_EQ(ReadText("j"), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Unusable, JournalUnusableTest,
    ::testing::Values(UnusableCase{"NoLineEndInItsLast64KiB",
                                   Header + "7\tA\n" + std::string(70000, 'x'), EBADMSG},
                      UnusableCase{"LastLineBeginsBeforeItsLast64KiB",
                                   Header + "7\t" + std::string(70000, 'x') + "\n", EBADMSG},
                      UnusableCase{"NumbersUsedUp", Header + "999999999999999999\tA\n", EOVERFLOW}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JournalFileTest, NumbersGoOnToTheLastTheReaderReads) {
  ScratchDir dir;
  WriteText("j", Header + "999999999999999998\tA\n");
  EXPECT_EQ(Append(HostFileOps(), "\tX\n").Change, 999999999999999999);
}

// Appends that fail half way: the disk full after some of the lines, or
// the sync failing.
class FailingJournalOps final : public ForwardingFileOps {
 public:
  FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                     std::int64_t offset) override {
    if (!FailWrite) return ForwardingFileOps::WriteAt(handle, data, count, offset);
    // Part of it written, then the disk is full.
    if (count > 10) return ForwardingFileOps::WriteAt(handle, data, count / 2, offset);
    return {-1, ENOSPC};
  }
  FileResult Sync(int handle) override {
    if (FailSync) return {-1, EIO};
    return ForwardingFileOps::Sync(handle);
  }
  FileResult Truncate(int handle, std::int64_t length) override {
    if (FailTruncate) return {-1, EIO};
    return ForwardingFileOps::Truncate(handle, length);
  }
  bool FailWrite = false;
  bool FailSync = false;
  bool FailTruncate = false;
};

// One change appended and closed through a JournalFile, as the journal
// step does it: the lines synced, the close written after with no sync.
JournalAppend AppendAndLand(FileOps& ops, int& landed) {
  JournalFile journal(ops, "j", 0644);
  JournalTail seen;
  const JournalLines lines = [](std::string& out, std::string_view number) {
    for (const char* player : {"1", "2"}) {
      AppendChecked(out, std::string(number) + "\t2026-12-19T03:12:45Z\top\tset\t" + player +
                             "\tA\tB\tgold\t1\t2");
    }
  };
  if (const int error = journal.Open(); error != 0) return {0, error};
  if (const int error = journal.TryLock(); error != 0) return {0, error};
  const JournalAppend appended = journal.Append(lines, seen);
  landed = appended.Error == 0 ? journal.Land(seen) : EBADF;
  return appended;
}

TEST(JournalFileTest, ChangeIsClosedByItsLandedLineWithoutASync) {
  ScratchDir dir;
  RecordingOps ops;
  int landed = -1;
  ASSERT_EQ(AppendAndLand(ops, landed).Change, 1);
  EXPECT_EQ(landed, 0);
  EXPECT_EQ(ops.Calls, (std::vector<std::string>{"lock", "write", "sync", "sync folder of j",
                                                 "write", "close"}));
  std::string close;
  AppendChecked(close, "1\t2026-12-19T03:12:45Z\top\tset\t\t\t\tlanded\t2\t");
  EXPECT_TRUE(ReadText("j").ends_with(close)) << ReadText("j");
  EXPECT_EQ(testing::JournalLandings(ReadText("j")), "+1 ");
}

struct CutCase {
  const char* Name;
  bool FailWrite;
  bool FailSync;
  bool FailTruncate;
  int Error;
  std::string Landings;  // of the journal after a change that works follows
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.Name; }
};

class JournalCutBackTest : public ::testing::TestWithParam<CutCase> {};

// What a failed append left is cut back to the length before it; where
// that fails too, it stays as a change never taken for landed, and the
// next change goes on after it.
TEST_P(JournalCutBackTest, LeavesNoChangeThatCountsAsLanded) {
  ScratchDir dir;
  int landed = -1;
  ASSERT_EQ(AppendAndLand(HostFileOps(), landed).Change, 1);
  const std::string before = ReadText("j");
  FailingJournalOps failing;
  failing.FailWrite = GetParam().FailWrite;
  failing.FailSync = GetParam().FailSync;
  failing.FailTruncate = GetParam().FailTruncate;
  EXPECT_EQ(AppendAndLand(failing, landed).Error, GetParam().Error);
  if (!GetParam().FailTruncate) {
    EXPECT_EQ(ReadText("j"), before);
  }
  AppendAndLand(HostFileOps(), landed);
  EXPECT_EQ(landed, 0);
  EXPECT_EQ(testing::JournalLandings(ReadText("j")), GetParam().Landings);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, JournalCutBackTest,
    ::testing::Values(CutCase{"DiskFull", true, false, false, ENOSPC, "+1 +2 "},
                      CutCase{"SyncFailed", false, true, false, EIO, "+1 +2 "},
                      // Its first line whole, its second torn: told, and not landed.
                      CutCase{"DiskFullAndNotCut", true, false, true, ENOSPC, "+1 bad 6 -2 +3 "},
                      // Its lines whole, without a close: not landed.
                      CutCase{"SyncFailedAndNotCut", false, true, true, EIO, "+1 -2 +3 "}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace playerfile
