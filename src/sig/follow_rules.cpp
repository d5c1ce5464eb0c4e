#include "sig/follow_rules.h"

#include <string.h>

static const FollowAsk kNothingAsked = {false, -1};

FollowState FollowFromStart(int current) {
  FollowState rules;
  rules.current = current;
  rules.opened = false;
  rules.read = false;
  rules.missing = false;
  rules.since_ms = 0;
  rules.retry_ms = -1;
  rules.backoff_ms = kFollowFirstRetryMilliseconds;
  rules.arrived = false;
  return rules;
}

static void Read(FollowState *rules, long long now_ms) {
  rules->read = true;
  rules->since_ms = now_ms;
}

// The name is gone: a mail client that found none would send no signature.
// Its file's opens and closes are no longer the name's.
static FollowAsk Left(FollowState *rules, long long now_ms) {
  FollowAsk ask = {false, rules->current};
  rules->current = -1;
  rules->opened = false;
  rules->read = false;
  rules->missing = true;
  rules->since_ms = now_ms;
  return ask;
}

// Only the file under the name is read: the directory's opens and closes,
// and those of a file replaced, removed or not yet under the name, are
// nobody's read.  A close after writing reads nothing.
static void TakeOfFile(FollowState *rules, const HostWatchEvent &event, long long now_ms) {
  if (rules->current < 0 || event.watch != rules->current)
    return;
  if (event.kind == kHostWatchOpened)
    rules->opened = true;
  else if (event.kind == kHostWatchClosedRead && rules->opened)
    Read(rules, now_ms);
}

// An arrival, the follower's own file or another program's (an editor's
// save), and lost events ask which file is under the name now.  Lost
// events may have been reads.  The directory's own end is the follower's,
// not the rules'.
FollowAsk FollowTake(FollowState *rules, const HostWatchEvent &event, const char *name,
                     long long now_ms) {
  FollowAsk ask = kNothingAsked;
  switch (event.kind) {
  case kHostWatchOverflow:
    rules->opened = true;
    Read(rules, now_ms);
    ask.watch_name = true;
    rules->arrived = false;
    break;
  case kHostWatchArrived:
    ask.watch_name = strcmp(event.name, name) == 0;
    rules->arrived = ask.watch_name || rules->arrived;
    break;
  case kHostWatchLeft:
    if (strcmp(event.name, name) == 0)
      ask = Left(rules, now_ms);
    break;
  default:
    TakeOfFile(rules, event, now_ms);
    break;
  }
  return ask;
}

// The follower's own file keeps its watch.  Another program's file keeps
// its bytes until its first read: a read begun before it came is forgotten.
FollowAsk FollowWatched(FollowState *rules, int watch) {
  FollowAsk ask = kNothingAsked;
  bool arrived = rules->arrived;
  rules->arrived = false;
  if (watch == rules->current)
    return ask;
  ask.unwatch = rules->current;
  rules->current = watch;
  rules->opened = false;
  if (arrived) {
    rules->read = false;
    rules->missing = false;
    rules->retry_ms = -1;
  }
  return ask;
}

long long FollowDue(const FollowState &rules) {
  long long due = rules.read || rules.missing ? rules.since_ms + kFollowQuietMilliseconds : -1;
  if (rules.retry_ms >= 0 && (due < 0 || rules.retry_ms < due))
    due = rules.retry_ms;
  return due;
}

// The reads before it are the signature's, and its file is a new one.
void FollowWritten(FollowState *rules, int current) {
  rules->current = current;
  rules->opened = false;
  rules->read = false;
  rules->missing = false;
  rules->retry_ms = -1;
  rules->backoff_ms = kFollowFirstRetryMilliseconds;
}

void FollowFailed(FollowState *rules, long long now_ms) {
  rules->read = false;
  rules->missing = false;
  rules->retry_ms = now_ms + rules->backoff_ms;
  rules->backoff_ms *= 2;
  if (rules->backoff_ms > kFollowLastRetryMilliseconds)
    rules->backoff_ms = kFollowLastRetryMilliseconds;
}
