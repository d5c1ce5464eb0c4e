#include "app/follow.h"

#include "app/follow_rules.h"
#include "app/followed_file.h"
#include "io/host.h"
#include "io/host_follow.h"

// Does what the rules ask of the watches, at once, so that the opens of a
// file that came are seen from then on.  A file that cannot be watched has
// none: no read of it is seen.
static void Do(Following *following, FollowRules *rules, FollowAsk ask) {
  if (ask.watch_name) {
    int watch = HostWatchName(&following->watch, &following->dir, following->name);
    FollowAsk then = FollowWatched(rules, watch);
    HostUnwatch(&following->watch, then.unwatch);
  }
  HostUnwatch(&following->watch, ask.unwatch);
  following->watch.file = rules->current;  // the file that the next step replaces
}

// Takes every event that has arrived; false when the watch ended or failed,
// with *end saying how.
static bool TakeEvents(Following *following, FollowRules *rules, FollowEnd *end) {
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
    Do(following, rules, FollowTake(rules, event, following->name, now));
  }
}

// Waits for what comes next, at most until due and for the check's time;
// false when the wait ends the follower.
static bool Await(Following *following, FollowRules *rules, long long due, long long now,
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
static FollowEnd Follow(Following *following, bool (*step)(void *context), void *context) {
  if (!HostIsDirectoryInPlace(&following->dir))
    return kFollowDirectoryMoved;
  if (!step(context))
    return kFollowFirstWriteFailed;
  FollowRules rules = FollowFromStart(following->watch.file);
  for (FollowEnd end = kFollowStopped;;) {
    long long now = HostMonotonicMilliseconds();
    if (now < 0)
      return kFollowWaitFailed;
    if (!HostIsDirectoryInPlace(&following->dir))
      return kFollowDirectoryMoved;
    long long due = FollowDue(rules);
    if (due >= 0 && now >= due) {
      if (step(context))
        FollowWritten(&rules, following->watch.file);
      else
        FollowFailed(&rules, now);
    } else if (!Await(following, &rules, due, now, &end)) {
      return end;
    }
  }
}

FollowEnd FollowReads(Following *following, bool (*step)(void *context), void *context) {
  char temp[kHostNameSize], lock[kHostNameSize];
  FollowerFileNames(following->name, temp, lock);
  if (!HostStartWatch(&following->watch, &following->dir, following->name, temp,
                      &following->signals))
    return kFollowNoWatch;
  FollowEnd end = Follow(following, step, context);
  HostEndWatch(&following->watch);
  return end;
}
