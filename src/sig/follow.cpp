#include "sig/follow.h"

#include "io/host.h"
#include "io/host_follow.h"
#include "sig/follow_rules.h"

void FollowWrote(Following *following, int tagline) {
  following->tagline = tagline;
  HostTellLockTagline(&following->lock, tagline);
}

// A file of another program's under the name holds none of the follower's
// taglines, which the lock file tells.
static void TellAnotherProgramsFile(Following *following) {
  if (following->tagline == kHostTaglineOther)
    return;
  following->tagline = kHostTaglineOther;
  HostTellLockTagline(&following->lock, kHostTaglineOther);
}

// The lock file under its name must be the one locked: one removed or
// replaced would let a second follower run beside this one.  A new one is
// made and locked in its place.
static bool KeepLock(Following *following, FollowEnd *end) {
  HostLock *lock = &following->lock;
  if (!lock->held || HostIsLockFileInPlace(&following->dir, following->lock_name, lock))
    return true;
  HostLock renewed;
  HostClaimResult claim =
      HostClaimLockFile(&following->dir, following->lock_name, &renewed, &following->holder);
  if (claim == kHostClaimed || claim == kHostClaimNoLocks) {  // as at the start
    HostReleaseLock(lock);
    *lock = renewed;
    HostTellLockTagline(lock, following->tagline);
    return true;
  }
  *end = claim == kHostClaimTaken ? kFollowLockTaken : kFollowLockLost;
  return false;
}

// Does what the rules ask of the watches, at once, so that the opens of a
// file that came are seen from then on.  A file that cannot be watched has
// none: no read of it is seen.  The follower's own file was watched before
// it came under the name, so the watch of the file under the name changes
// only for another program's.
static void WatchAsAsked(Following *following, FollowState *rules, FollowAsk ask) {
  if (ask.watch_name) {
    int before = rules->current;
    int watch = HostWatchName(&following->watch, &following->dir, following->name);
    FollowAsk then = FollowWatched(rules, watch);
    HostUnwatch(&following->watch, then.unwatch);
    if (rules->current != before)
      TellAnotherProgramsFile(following);
  }
  HostUnwatch(&following->watch, ask.unwatch);
  following->watch.file = rules->current;  // the file that the next step replaces
}

// Takes every event that has arrived; false when the watch ended or failed,
// with *end saying how.
static bool TakeEvents(Following *following, FollowState *rules, FollowEnd *end) {
  long long now = HostMonotonicMilliseconds();  // when they were taken, for all of them
  if (now < 0) {
    *end = kFollowWaitFailed;
    return false;
  }
  for (;;) {
    HostWatchEvent event;
    HostNextResult next = HostNextWatchEvent(&following->watch, &event);
    if (next == kHostNoEvent)
      return true;
    if (next == kHostNextFailed) {
      *end = kFollowWaitFailed;
      return false;
    }
    if (event.kind == kHostWatchGone) {
      *end = kFollowDirectoryMoved;
      return false;
    }
    WatchAsAsked(following, rules, FollowTake(rules, event, following->name, now));
  }
}

// Waits for what comes next, at most until due and for the check's time;
// false when the wait ends the follower.
static bool Await(Following *following, FollowState *rules, long long due, long long now,
                  FollowEnd *end) {
  long long wait = kFollowCheckMilliseconds;
  if (due >= 0 && due - now < wait)
    wait = due - now;
  switch (HostAwaitWatch(&following->watch, wait)) {
  case kHostAwaitStop:
    *end = kFollowStopped;
    return false;
  case kHostAwaitFailed:
    *end = kFollowWaitFailed;
    return false;
  case kHostAwaitTimeout:
    return true;
  case kHostAwaitEvents:
    break;
  }
  return TakeEvents(following, rules, end);
}

// The directory is looked at before each step and at each wake: a
// signature is never written into a directory that its path no longer names.
// A path that cannot be looked at for the moment (EACCES, EIO) moves
// nothing: its step fails, and is tried again.
static FollowEnd Follow(Following *following, bool (*step)(void *context, int unseen),
                        void *context) {
  HostDirectoryPlace place = HostPlaceOfDirectory(&following->dir);
  if (place == kHostMoved)
    return kFollowDirectoryMoved;
  if (!step(context, place == kHostUnseen ? HostLastError() : 0))
    return kFollowFirstWriteFailed;
  FollowState rules = FollowFromStart(following->watch.file);
  for (FollowEnd end = kFollowStopped;;) {
    long long now = HostMonotonicMilliseconds();
    if (now < 0)
      return kFollowWaitFailed;
    place = HostPlaceOfDirectory(&following->dir);
    if (place == kHostMoved)
      return kFollowDirectoryMoved;
    int unseen = place == kHostUnseen ? HostLastError() : 0;
    if (!KeepLock(following, &end))
      return end;
    long long due = FollowDue(rules);
    if (due >= 0 && now >= due) {
      if (step(context, unseen))
        FollowWritten(&rules, following->watch.file);
      else
        FollowFailed(&rules, now);
    } else if (!Await(following, &rules, due, now, &end)) {
      return end;
    }
  }
}

FollowEnd FollowReads(Following *following, bool (*step)(void *context, int unseen),
                      void *context) {
  if (!HostStartWatch(&following->watch, &following->dir, following->name, following->temp_name,
                      &following->signals))
    return kFollowNoWatch;
  FollowEnd end = Follow(following, step, context);
  HostEndWatch(&following->watch);
  return end;
}
