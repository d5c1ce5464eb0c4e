#include "app/follow_rules.h"

#include <string.h>

FollowRules FollowFromStart() {
  FollowRules rules;
  rules.opened = false;
  rules.read = false;
  rules.missing = false;
  rules.since_ms = 0;
  rules.retry_ms = -1;
  rules.backoff_ms = kFollowFirstRetryMilliseconds;
  return rules;
}

// A new file under the name, the follower's own or another program's (an
// editor's save), keeps its bytes until its first read.
static void Arrived(FollowRules *rules) {
  rules->opened = false;
  rules->read = false;
  rules->missing = false;
  rules->retry_ms = -1;
}

static void Read(FollowRules *rules, long long now_ms) {
  rules->read = true;
  rules->since_ms = now_ms;
}

// The name is gone: a mail client that found none would send no signature.
static void Left(FollowRules *rules, long long now_ms) {
  rules->opened = false;
  rules->read = false;
  rules->missing = true;
  rules->since_ms = now_ms;
}

// Lost events may have been reads.  The directory's own end is the
// follower's, not the rules'.
void FollowTake(FollowRules *rules, const HostWatchEvent &event, const char *name,
                long long now_ms) {
  if (event.kind == kHostWatchOverflow) {
    rules->opened = true;
    Read(rules, now_ms);
    return;
  }
  if (strcmp(event.name, name) != 0)
    return;  // another file of the directory, such as the tagline file
  switch (event.kind) {
  case kHostWatchOpened:
    rules->opened = true;
    break;
  case kHostWatchClosedRead:
    if (rules->opened)
      Read(rules, now_ms);
    break;
  case kHostWatchArrived:
    Arrived(rules);
    break;
  case kHostWatchLeft:
    Left(rules, now_ms);
    break;
  default:  // a close after writing reads nothing
    break;
  }
}

long long FollowDue(const FollowRules &rules) {
  long long due = rules.read || rules.missing ? rules.since_ms + kFollowQuietMilliseconds : -1;
  if (rules.retry_ms >= 0 && (due < 0 || rules.retry_ms < due))
    due = rules.retry_ms;
  return due;
}

// The reads before it are the signature's; its own arrival comes later.
void FollowWritten(FollowRules *rules) {
  rules->read = false;
  rules->missing = false;
  rules->retry_ms = -1;
  rules->backoff_ms = kFollowFirstRetryMilliseconds;
}

void FollowFailed(FollowRules *rules, long long now_ms) {
  rules->read = false;
  rules->missing = false;
  rules->retry_ms = now_ms + rules->backoff_ms;
  rules->backoff_ms *= 2;
  if (rules->backoff_ms > kFollowLastRetryMilliseconds)
    rules->backoff_ms = kFollowLastRetryMilliseconds;
}
