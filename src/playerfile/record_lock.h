#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "playerfile/file_ops.h"
#include "playerfile/named_file.h"

namespace playerfile {

// The one wait for a lock another program holds, for every path: the
// editor's write-back and its view, a batch's changes, the listing and the
// dry run. Locks are tried, never waited for in the host (a program that
// never lets go would hold us for ever, and a signal could not cut that
// short); between tries the wait pauses as LockWait says, which is also
// where signals are dealt with, and looks at the name, so that a file put in
// place ends the wait on the one that lost it.

// A span of whole records, from First, Count of them.
struct RecordSpan {
  std::int64_t First = 0;
  std::int64_t Count = 0;
};

// How a lock is held.
enum class LockKind {
  Exclusive,  // to write: nobody else reads or writes under a lock
  Shared,     // to read: other readers share it
};

// What a wait for a lock ended in.
enum class LockOutcome {
  Held,      // the records are locked
  NoLocks,   // the file takes no locks (a file system without them): go on
             // without, as every real fault still shows at the read and
             // the write
  TimedOut,  // another program kept some of them past the deadline
  Failed,    // the name leads nowhere, or to a file refused: Error says
};

struct LockResult {
  LockOutcome What = LockOutcome::Held;
  int Error = 0;
  // For TimedOut: the records that stayed locked, and how long they were
  // waited for.
  RecordSpan Refused;
  std::chrono::milliseconds Waited{0};
  // Another file was put in the name's place during the wait, and is the
  // one locked (its length may differ from the one that lost the name).
  bool Reopened = false;
  // The length of the file the name led to at the last look under the
  // locks.
  std::int64_t Length = 0;
  // For TimedOut: it was the change's journal that stayed locked (the
  // records were let go meanwhile).
  bool Journal = false;
};

// The pauses of one wait: growing (LockPauseMilliseconds), up to a deadline
// or without one. The count of pauses stops growing at a bound, so a wait
// of weeks stays defined.
class LockPauses {
 public:
  LockPauses(LockWait& wait, std::optional<std::chrono::milliseconds> limit);
  // One more refusal: pauses and returns true, or false when the deadline
  // has passed.
  bool Pause();
  // Tells the LockWait that the wait is over, if it paused at all.
  void Over();
  // Since the first pause (0 without one).
  std::chrono::milliseconds Waited() const;
  // Pauses in a row so far, up to the bound.
  int Attempt() const { return attempt_; }
  // The pauses from now on are for the file of this name.
  void WaitingFor(std::string_view fileName) { wait_.WaitingFor(fileName); }

 private:
  using Clock = std::chrono::steady_clock;
  LockWait& wait_;
  std::optional<std::chrono::milliseconds> limit_;
  Clock::time_point start_{};
  int attempt_ = 0;
};

// When the name is looked at during a wait for locks.
enum class Follow {
  Never,                 // a listing, which reads one file from front to back
  AtPauses,              // the view: a file put in place ends the wait on the old
  AtPausesAndUnderLock,  // a change: and once more when all is locked
};

// Locks the records of `span` on the open file (Count 0: to the end of the
// file), ascending, and looks at the name as `follow` says: a file put in
// place is locked in turn, the one that lost the name let go. At first the whole span is tried at
// once (one call when nobody holds any of it); when refused, it is locked in runs of at most
// RunRecords, each run refused halved down to single records, and each of those waited for, so that
// another program's short locks on a few records delay the span but never keep it from being had.
// Every run locked stays locked (until the caller unlocks the span, or the file closes) while the
// later ones are waited for; ascending, so that two programs that lock so never wait for each other
// in a circle.
LockResult HoldRecords(NamedFile& file, RecordSpan span, LockKind kind, LockPauses& pauses,
                       Follow follow = Follow::AtPausesAndUnderLock);

// Lets go of the records' locks on the open file.
void ReleaseRecords(NamedFile& file, RecordSpan span);

// The most records locked in one call once the whole span was refused.
inline constexpr std::int64_t RunRecords = 256;

}  // namespace playerfile
