// The journal's step of the write road: a record's lines as a table of
// changes (each changed field once, with the listed values, the miner's
// names before; bytes the listing does not show accounted for all the
// same), and the step on the player file's own writes: the journal synced
// under the record's lock and before the first byte of the record, nothing
// journaled for a pass that changes nothing, and a journal that cannot be
// made told once with the change made.

#include "miners/journal_step.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "miners/journal_lines.h"
#include "playerfile/batch_file.h"
#include "playerfile/forwarding_file_ops.h"
#include "playerfile/journal_file.h"
#include "playerfile/journal_landings.h"
#include "playerfile/player_file.h"
#include "playerfile/scratch_dir.h"

namespace miners {
namespace {

using playerfile::PlayerRecord;

PlayerRecord Miner() {
  PlayerRecord record;
  record.SetFirstName("Ada");
  record.SetLastName("Stone");
  record.SetGold(1000);
  record.SetTurnsUsed(3);
  record.SetLastPlayed("03/10/1994");
  return record;
}

struct LinesCase {
  const char* Name;
  void (*Change)(PlayerRecord& record);
  std::string Lines;
  friend void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.Name; }
};

class ChangeLinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ChangeLinesTest, ALineAChangedField) {
  const PlayerRecord before = Miner();
  PlayerRecord after = before;
  GetParam().Change(after);
  std::string lines;
  AppendChangeLines(lines, ChangeLead("3", {"2026-12-19T03:12:45Z", "sysop", "edit"}), 7, before,
                    after);
  EXPECT_EQ(lines, GetParam().Lines);
}

constexpr const char* Who = "3\t2026-12-19T03:12:45Z\tsysop\tedit\t7\tAda\tStone\t";

// Each line with its check (the CRC-32 itself is tested with the journal's
// file).
std::string Lines(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) playerfile::AppendChecked(text, Who + field);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeLinesTest,
    ::testing::Values(
        LinesCase{"Nothing", [](PlayerRecord&) {}, ""},
        LinesCase{"Gold", [](PlayerRecord& r) { r.SetGold(-2147483647 - 1); },
                  Lines({"gold\t1000\t-2147483648"})},
        LinesCase{"TurnsAsTurnsLeft", [](PlayerRecord& r) { r.SetTurnsUsed(0); },
                  Lines({"turns_left\t7\t10"})},
        LinesCase{"RenamedUnderTheOldNames",
                  [](PlayerRecord& r) {
                    r.SetFirstName("Ren\x82");
                    r.SetLastName("Dubois");
                  },
                  // The names in code page 437: é is 0x82, shown as é.
                  Lines({"first_name\tAda\tRen\xC3\xA9", "last_name\tStone\tDubois"})},
        LinesCase{"TwoFieldsInTheRecordsOrder",
                  [](PlayerRecord& r) {
                    r.SetLastPlayed("01/02/1994");
                    r.SetGold(5);
                  },
                  Lines({"gold\t1000\t5", "date_last_played\t03/10/1994\t01/02/1994"})},
        LinesCase{"BytesBehindANamesLength",
                  [](PlayerRecord& r) { r.Bytes[playerfile::RecordLayout[0].Offset + 10] ^= 0x55; },
                  Lines({"first_name\tAda\tAda"})},
        LinesCase{"TheSlot", [](PlayerRecord& r) { r.SetSlot(9); }, Lines({"slot\t0\t9"})}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JournalTimeTest, IsUtcToTheSecond) {
  using namespace std::chrono;
  const sys_seconds moment = sys_days(year(2026) / December / 19) + 3h + 12min + 45s;
  EXPECT_EQ(JournalTime(moment + 999ms), "2026-12-19T03:12:45Z");
  EXPECT_EQ(JournalTime(sys_days(year(1970) / January / 1)), "1970-01-01T00:00:00Z");
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file calls in order, told apart by the file they are on.
class OrderOps final : public playerfile::ForwardingFileOps {
 public:
  playerfile::FileResult Open(const char* name, playerfile::Access access) override {
    const playerfile::FileResult opened = ForwardingFileOps::Open(name, access);
    if (opened.Error == 0) player_ = static_cast<int>(opened.Value);
    return opened;
  }
  playerfile::FileResult OpenJournal(const char* name, std::uint32_t mode) override {
    Calls.push_back("journal open");
    return ForwardingFileOps::OpenJournal(name, mode);
  }
  playerfile::FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    Calls.push_back(Of(handle) + " write");
    return ForwardingFileOps::WriteAt(handle, data, count, offset);
  }
  playerfile::FileResult Sync(int handle) override {
    Calls.push_back(Of(handle) + " sync");
    return ForwardingFileOps::Sync(handle);
  }
  playerfile::FileResult Lock(int handle, std::int64_t offset, std::size_t count) override {
    Calls.push_back(Of(handle) + " lock");
    return ForwardingFileOps::Lock(handle, offset, count);
  }
  std::vector<std::string> Calls;

 private:
  std::string Of(int handle) const { return handle == player_ ? "player" : "journal"; }
  int player_ = -1;
};

JournalSettings Settings(std::string path, std::string how) {
  JournalSettings settings;
  settings.Path = std::move(path);
  settings.How = std::move(how);
  settings.User = "op\terator";
  settings.Now = [] { return std::chrono::system_clock::time_point{}; };
  return settings;
}

void WriteRecords(int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    PlayerRecord record = Miner();
    record.SetGold(i);
    bytes.insert(bytes.end(), record.Bytes.begin(), record.Bytes.end());
  }
  playerfile::testing::WriteBytes("PLAYER.DAT", bytes);
}

// The change's lines synced before the record's first byte; its close
// after the record's sync, with no sync of its own.
const std::vector<std::string> WriteRoad = {"player lock",   "journal open", "journal lock",
                                            "journal write", "journal sync", "player write",
                                            "player sync",   "journal write"};

// The journal as made: its header, then each line with its check.
std::string JournalText(std::initializer_list<std::string> lines) {
  std::string text(playerfile::JournalHeader);
  for (const std::string& line : lines) playerfile::AppendChecked(text, line);
  return text;
}

// A scratch folder with a player file of `records` records, and the
// journal step made `how`, on calls told in order.
struct WriteRoadFixture {
  WriteRoadFixture(int records, std::string how)
      : journal(ops, Settings("PLAYER.DAT.journal", std::move(how))) {
    WriteRecords(records);
  }
  playerfile::testing::ScratchDir dir;
  OrderOps ops;
  console::PendingFailure failure;
  JournalStep journal;
};

TEST(JournalStepTest, EditorWriteBackIsJournaledUnderItsLockBeforeItsWrite) {
  WriteRoadFixture fixture(2, "edit");
  auto& [dir, ops, failure, journal] = fixture;
  playerfile::PlayerFile file(failure, ops, "PLAYER.DAT");
  file.SetJournal(journal);
  file.OpenPlayerFile();
  file.SeekRecord(1);
  PlayerRecord record;
  file.ReadRecord(record);
  // A pass without an edit: written back, nothing journaled.
  file.SeekRecord(1);
  file.WriteBackRecord(record, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists("PLAYER.DAT.journal"));
  ops.Calls.clear();
  record.SetGold(77);
  file.SeekRecord(1);
  file.WriteBackRecord(record, playerfile::FieldId::Gold);
  EXPECT_FALSE(failure.IsSet());
  EXPECT_EQ(ops.Calls, WriteRoad);
  const std::string lead = "1\t1970-01-01T00:00:00Z\top?erator\tedit\t";
  EXPECT_EQ(ReadText("PLAYER.DAT.journal"),
            JournalText({lead + "1\tAda\tStone\tgold\t1\t77", lead + "\t\t\tlanded\t1\t"}));
  EXPECT_FALSE(journal.TakeFailure());
}

// The same, with all its records read by a batch that journals them.
struct BatchFixture : WriteRoadFixture {
  BatchFixture(int records, std::string how) : WriteRoadFixture(records, std::move(how)) {
    file.SetJournal(journal);
    file.Open();
    file.ReadRecords(0, records, std::chrono::seconds(1));
  }
  template <typename How>
  void Change(std::int64_t player, How how) {
    PlayerRecord record = file.Record(player);
    how(record);
    file.SetRecord(player, record);
  }
  playerfile::BatchFile file{failure, ops, "PLAYER.DAT", playerfile::Access::ReadWrite};
};

TEST(JournalStepTest, BatchIsOneChangeJournaledBeforeItsFirstWrite) {
  BatchFixture fixture(3, "set");
  for (const std::int64_t player : {0, 2}) {
    fixture.Change(player, [](PlayerRecord& r) { r.SetTurnsUsed(0); });
  }
  fixture.ops.Calls.clear();
  fixture.file.WriteChanged();
  fixture.file.Close();
  EXPECT_FALSE(fixture.failure.IsSet());
  // The batch's records are locked at its read, before the calls counted.
  std::vector<std::string> road(WriteRoad.begin() + 1, WriteRoad.end());
  road.insert(road.end() - 2, "player write");
  EXPECT_EQ(fixture.ops.Calls, road);
  const std::string lead = "1\t1970-01-01T00:00:00Z\top?erator\tset\t";
  EXPECT_EQ(ReadText("PLAYER.DAT.journal"),
            JournalText({lead + "0\tAda\tStone\tturns_left\t7\t10",
                         lead + "2\tAda\tStone\tturns_left\t7\t10", lead + "\t\t\tlanded\t2\t"}));
}

// A journal of before lines had checks: its header and lines left as they
// are, read as landed, and the change appended after them with its checks
// and close, numbered on.
TEST(JournalStepTest, BatchAppendsToAJournalOfBeforeChecksWithItsOwn) {
  BatchFixture fixture(2, "set");
  const std::string old = std::string(playerfile::UncheckedJournalHeader) +
                          "7\t2026-12-19T03:12:45Z\tsysop\tset\t1\tAda\tStone\tgold\t5\t1\n";
  std::ofstream("PLAYER.DAT.journal", std::ios::binary) << old;
  fixture.Change(1, [](PlayerRecord& r) { r.SetGold(9); });
  fixture.file.WriteChanged();
  fixture.file.Close();
  EXPECT_FALSE(fixture.failure.IsSet());
  const std::string text = ReadText("PLAYER.DAT.journal");
  ASSERT_TRUE(text.starts_with(old)) << text;
  std::string added;
  const std::string lead = "8\t1970-01-01T00:00:00Z\top?erator\tset\t";
  playerfile::AppendChecked(added, lead + "1\tAda\tStone\tgold\t1\t9");
  playerfile::AppendChecked(added, lead + "\t\t\tlanded\t1\t");
  EXPECT_EQ(text.substr(old.size()), added);
  EXPECT_EQ(playerfile::testing::JournalLandings(text), "+7 +8 ");
}

// A record changed more than once (as an undo puts back field after field)
// is journaled from what it held as read to what is written; one put back
// as it was, not at all.
TEST(JournalStepTest, BatchRecordChangedTwiceIsJournaledFromWhatWasRead) {
  BatchFixture fixture(3, "undo 4");
  fixture.Change(0, [](PlayerRecord& r) { r.SetGold(5); });
  fixture.Change(1, [](PlayerRecord& r) { r.SetGold(9); });
  fixture.Change(0, [](PlayerRecord& r) {
    r.SetGold(6);
    r.SetTurnsUsed(0);
  });
  fixture.Change(1, [](PlayerRecord& r) { r.SetGold(1); });
  fixture.file.WriteChanged();
  fixture.file.Close();
  EXPECT_FALSE(fixture.failure.IsSet());
  const std::string lead = "1\t1970-01-01T00:00:00Z\top?erator\tundo 4\t";
  EXPECT_EQ(ReadText("PLAYER.DAT.journal"),
            JournalText({lead + "0\tAda\tStone\tgold\t0\t6",
                         lead + "0\tAda\tStone\tturns_left\t7\t10", lead + "\t\t\tlanded\t2\t"}));
}

// A batch whose every change was put back changes no byte: no journal is
// made, and no change number spent.
TEST(JournalStepTest, BatchWhoseChangesWereAllPutBackJournalsNothing) {
  BatchFixture fixture(2, "apply");
  fixture.Change(1, [](PlayerRecord& r) { r.SetGold(5); });
  fixture.Change(1, [](PlayerRecord& r) { r.SetGold(1); });
  fixture.file.WriteChanged();
  fixture.file.Close();
  EXPECT_FALSE(fixture.failure.IsSet());
  EXPECT_FALSE(std::filesystem::exists("PLAYER.DAT.journal"));
}

// No right to make it, a folder not there: the change is made, the failure
// told once however many changes follow.
TEST(JournalStepTest, JournalThatCannotBeMadeIsToldOnceAndTheChangeMade) {
  playerfile::testing::ScratchDir dir;
  WriteRecords(1);
  console::PendingFailure failure;
  JournalStep journal(playerfile::HostFileOps(), Settings("nowhere/PLAYER.DAT.journal", "edit"));
  playerfile::PlayerFile file(failure, playerfile::HostFileOps(), "PLAYER.DAT");
  file.SetJournal(journal);
  file.OpenPlayerFile();
  PlayerRecord record;
  file.ReadRecord(record);
  for (const std::int32_t gold : {5, 6}) {
    record.SetGold(gold);
    file.SeekRecord(0);
    file.WriteBackRecord(record, playerfile::FieldId::Gold);
    EXPECT_FALSE(failure.IsSet());
    EXPECT_EQ(journal.TakeFailure(), gold == 5 ? std::optional<int>(ENOENT) : std::nullopt);
  }
  file.SeekRecord(0);
  file.ReadRecord(record);
  EXPECT_EQ(record.Gold(), 6);
  EXPECT_EQ(JournalStep::Notice("PLAYER.DAT.journal", EACCES),
            "No journal: PLAYER.DAT.journal: Permission denied; changes cannot be undone");
}

// Whether another program may read the journal now: a shared lock tried
// by a child process (an open and close here would let go of this
// process's own locks on it).
bool JournalReadable(const char* path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The player file's writes fail while told to; each player write looks at
// whether the journal could be read meanwhile.
class PlayerWriteOps final : public playerfile::ForwardingFileOps {
 public:
  playerfile::FileResult Open(const char* name, playerfile::Access access) override {
    const playerfile::FileResult opened = ForwardingFileOps::Open(name, access);
    if (opened.Error == 0) player_ = static_cast<int>(opened.Value);
    return opened;
  }
  playerfile::FileResult WriteAt(int handle, const std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    if (handle == player_) {
      ReadableDuringWrite.push_back(JournalReadable("PLAYER.DAT.journal"));
      if (FailPlayerWrite) return {-1, EIO};
    }
    return ForwardingFileOps::WriteAt(handle, data, count, offset);
  }
  bool FailPlayerWrite = false;
  std::vector<bool> ReadableDuringWrite;

 private:
  int player_ = -1;
};

// A change whose record could not be written is left without its close,
// and the journal let go of; the next one is closed once it has landed.
// Meanwhile no reader gets the journal between a change's lines and its
// close.
TEST(JournalStepTest, ChangeIsClosedOnlyOnceItHasLandedAndHeldLockedUntilThen) {
  playerfile::testing::ScratchDir dir;
  WriteRecords(1);
  PlayerWriteOps ops;
  console::PendingFailure failure;
  JournalStep journal(ops, Settings("PLAYER.DAT.journal", "edit"));
  playerfile::PlayerFile file(failure, ops, "PLAYER.DAT");
  file.SetJournal(journal);
  file.OpenPlayerFile();
  PlayerRecord record;
  file.ReadRecord(record);

  ops.FailPlayerWrite = true;
  record.SetGold(5);
  file.SeekRecord(0);
  file.WriteBackRecord(record, playerfile::FieldId::Gold);
  EXPECT_TRUE(failure.IsSet());
  // Let go with the change, without its close.
  EXPECT_TRUE(JournalReadable("PLAYER.DAT.journal"));
  EXPECT_FALSE(journal.TakeFailure());
  EXPECT_EQ(playerfile::testing::JournalLandings(ReadText("PLAYER.DAT.journal")), "-1 ");

  failure.Clear();
  ops.FailPlayerWrite = false;
  record.SetGold(6);
  file.SeekRecord(0);
  file.WriteBackRecord(record, playerfile::FieldId::Gold);
  EXPECT_FALSE(failure.IsSet());
  EXPECT_EQ(playerfile::testing::JournalLandings(ReadText("PLAYER.DAT.journal")), "-1 +2 ");
  EXPECT_TRUE(JournalReadable("PLAYER.DAT.journal"));
  EXPECT_EQ(ops.ReadableDuringWrite, (std::vector<bool>{false, false}));
}

// Every kind of failure is told the first time it comes, each once however
// often it comes again (the change tells the step each journal it could not
// have, as the step tells itself each append that failed).
TEST(JournalStepTest, EachKindOfFailureIsToldOnceARun) {
  playerfile::testing::ScratchDir dir;
  playerfile::ForwardingFileOps ops;
  JournalStep journal(ops, Settings("PLAYER.DAT.journal", "set"));
  std::vector<std::optional<int>> told;
  for (const int error : {EACCES, EACCES, ENOSPC, EACCES, EAGAIN, ENOSPC}) {
    journal.Failed(error);
    told.push_back(journal.TakeFailure());
  }
  EXPECT_EQ(told, (std::vector<std::optional<int>>{EACCES, std::nullopt, ENOSPC, std::nullopt,
                                                   EAGAIN, std::nullopt}));
}

// The notices of a journal that cannot be numbered on say how to mend it,
// and a row too short for the whole notice gets its first part whole.
TEST(JournalStepTest, UnusableJournalNoticeSaysToRotateIt) {
  EXPECT_EQ(JournalStep::Notice("PLAYER.DAT.journal", EBADMSG),
            "No journal: PLAYER.DAT.journal: no whole line in its last 64 KiB; rotate it; "
            "changes cannot be undone");
  EXPECT_EQ(JournalStep::Notice("PLAYER.DAT.journal", EOVERFLOW),
            "No journal: PLAYER.DAT.journal: its change numbers are used up; rotate it; changes "
            "cannot be undone");
  // On an 80-column row: what fits, never a part cut.
  EXPECT_EQ(JournalStep::Notice("PLAYER.DAT.journal", EBADMSG, 80),
            "No journal: PLAYER.DAT.journal: no whole line in its last 64 KiB; rotate it");
  EXPECT_EQ(JournalStep::Notice("PLAYER.DAT.journal", EACCES, 80),
            "No journal: PLAYER.DAT.journal: Permission denied; changes cannot be undone");
}

}  // namespace
}  // namespace miners
