#include "playerfile/record_lock.h"

#include <algorithm>
#include <cerrno>

#include "playerfile/player_record.h"

namespace playerfile {

namespace {

// A file put in the name's place again each time it is opened is taken as
// another program busy with the file: after this many in a row, each
// further one waits a pause, as a lock held does, so a batch gives up at
// its deadline and the editor waits on; never is a file that lost the name
// written.
constexpr int MostReopens = 16;

// Past this many pauses in a row every pause is the longest anyway.
constexpr int MostAttempts = 1 << 20;

constexpr auto RecordBytes = static_cast<std::int64_t>(PlayerRecord::Size);

enum class Tried { Held, Refused, NoLocks };

Tried TryOnce(NamedFile& file, RecordSpan span, LockKind kind) {
  FileOps& ops = file.Ops();
  const std::int64_t offset = span.First * RecordBytes;
  const auto count = static_cast<std::size_t>(span.Count * RecordBytes);
  const FileResult lock = kind == LockKind::Exclusive
                              ? ops.Lock(file.Handle(), offset, count)
                              : ops.LockShared(file.Handle(), offset, count);
  if (lock.Error == 0) return Tried::Held;
  // Another program holds some of it (EACCES on some systems), or a signal
  // came: tried again after a pause.
  if (lock.Error == EAGAIN || lock.Error == EACCES || lock.Error == EINTR) return Tried::Refused;
  // Any other error: a file that takes no locks, which is done without.
  return Tried::NoLocks;
}

// What locking one span came to; Moved: the name leads to another file,
// which is open now, and the locks had on the old one are gone.
struct SpanLock {
  enum class Outcome { Held, NoLocks, Moved, TimedOut, Failed } What = Outcome::Held;
  int Error = 0;
  RecordSpan Refused;
  std::chrono::milliseconds Waited{0};
};

SpanLock Ended(SpanLock::Outcome what, int error = 0) {
  SpanLock lock;
  lock.What = what;
  lock.Error = error;
  return lock;
}

SpanLock Done(Tried tried) {
  return Ended(tried == Tried::Held ? SpanLock::Outcome::Held : SpanLock::Outcome::NoLocks);
}

// The span waited for as one, with a look at the name at every pause.
SpanLock WaitFor(NamedFile& file, RecordSpan span, LockKind kind, LockPauses& pauses,
                 Follow follow) {
  for (;;) {
    const Tried tried = TryOnce(file, span, kind);
    if (tried != Tried::Refused) return Done(tried);
    if (!pauses.Pause()) return {SpanLock::Outcome::TimedOut, 0, span, pauses.Waited()};
    if (follow == Follow::Never) continue;
    const NamedFile::Followed followed = file.FollowName();
    if (followed.Error != 0) return Ended(SpanLock::Outcome::Failed, followed.Error);
    if (followed.Reopened) return Ended(SpanLock::Outcome::Moved);
  }
}

bool Had(const SpanLock& lock) {
  return lock.What == SpanLock::Outcome::Held || lock.What == SpanLock::Outcome::NoLocks;
}

// A run refused, halved down to the records another program holds, which
// are waited for one by one. `tried`: its first try was made already.
SpanLock LockRun(NamedFile& file, RecordSpan run, LockKind kind, LockPauses& pauses, Follow follow,
                 bool tried) {
  if (run.Count <= 1) return WaitFor(file, run, kind, pauses, follow);
  if (!tried) {
    const Tried once = TryOnce(file, run, kind);
    if (once != Tried::Refused) return Done(once);
  }
  const std::int64_t half = run.Count / 2;
  SpanLock lower = LockRun(file, {run.First, half}, kind, pauses, follow, false);
  if (!Had(lower) || lower.What == SpanLock::Outcome::NoLocks) return lower;
  return LockRun(file, {run.First + half, run.Count - half}, kind, pauses, follow, false);
}

SpanLock LockSpan(NamedFile& file, RecordSpan span, LockKind kind, LockPauses& pauses,
                  Follow follow) {
  // One record, or to the end of the file: no runs to make of it.
  if (span.Count <= 1) return WaitFor(file, span, kind, pauses, follow);
  // Nobody holds any of it, as is usual: one call.
  const Tried whole = TryOnce(file, span, kind);
  if (whole != Tried::Refused) return Done(whole);
  for (std::int64_t first = span.First; first < span.First + span.Count; first += RunRecords) {
    const RecordSpan run{first, std::min(RunRecords, span.First + span.Count - first)};
    const SpanLock lock = LockRun(file, run, kind, pauses, follow, run.Count == span.Count);
    if (!Had(lock) || lock.What == SpanLock::Outcome::NoLocks) return lock;
  }
  return Ended(SpanLock::Outcome::Held);
}

}  // namespace

LockPauses::LockPauses(LockWait& wait, std::optional<std::chrono::milliseconds> limit)
    : wait_(wait), limit_(limit), start_(Clock::now()) {}

bool LockPauses::Pause() {
  if (limit_ && Clock::now() - start_ >= *limit_) return false;
  wait_.Pause(attempt_);
  if (attempt_ < MostAttempts) ++attempt_;
  return true;
}

void LockPauses::Over() {
  if (attempt_ > 0) wait_.Over();
  attempt_ = 0;
}

std::chrono::milliseconds LockPauses::Waited() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
}

LockResult HoldRecords(NamedFile& file, RecordSpan span, LockKind kind, LockPauses& pauses,
                       Follow follow) {
  LockResult result;
  int reopens = 0;
  for (;; result.Reopened = true) {
    const SpanLock lock = LockSpan(file, span, kind, pauses, follow);
    if (lock.What == SpanLock::Outcome::TimedOut || lock.What == SpanLock::Outcome::Failed) {
      result = {
          lock.What == SpanLock::Outcome::TimedOut ? LockOutcome::TimedOut : LockOutcome::Failed,
          lock.Error, lock.Refused, lock.Waited, result.Reopened};
      break;
    }
    if (lock.What != SpanLock::Outcome::Moved) {
      result.What = lock.What == SpanLock::Outcome::Held ? LockOutcome::Held : LockOutcome::NoLocks;
      if (follow != Follow::AtPausesAndUnderLock) break;
      // Under the locks, the file the name leads to now: a file put in
      // place takes the change, and is locked in turn.
      const NamedFile::Followed followed = file.FollowName();
      if (followed.Error != 0) {
        if (result.What == LockOutcome::Held) ReleaseRecords(file, span);
        result = {LockOutcome::Failed, followed.Error, {}, {}, result.Reopened};
        break;
      }
      result.Length = followed.Length;
      if (!followed.Reopened) break;
    }
    if (++reopens > MostReopens && !pauses.Pause()) {
      result = {LockOutcome::TimedOut, 0, span, pauses.Waited(), true};
      break;
    }
  }
  pauses.Over();
  return result;
}

void ReleaseRecords(NamedFile& file, RecordSpan span) {
  // A lock that cannot be let go of goes with the handle at the latest.
  file.Ops().Unlock(file.Handle(), span.First * RecordBytes,
                    static_cast<std::size_t>(span.Count * RecordBytes));
}

}  // namespace playerfile
