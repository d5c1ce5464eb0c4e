// When a followed file's next signature is due.  What the watch reports of
// the file's name goes in; the time of the next signature comes out.
//
// Each signature is a new file renamed onto the name, so a reader that has
// the old one open reads it whole, and no reader needs to be waited for.  A
// close reported under the name is a read of the file under it only when an
// open of the name came after that file arrived: a reader of a file since
// replaced, or removed, closes it under the name too.
#ifndef QUENTO_APP_FOLLOW_RULES_H_
#define QUENTO_APP_FOLLOW_RULES_H_

#include "io/host_follow.h"

enum {
  // How long the file must have been left alone after a read: the reads of
  // one compose window take one signature.
  kFollowQuietMilliseconds = 200,
  // A signature that failed is tried again after this, the wait doubling
  // up to the last, until one is written.
  kFollowFirstRetryMilliseconds = 1000,
  kFollowLastRetryMilliseconds = 60000,
};

// What the watch has told of the name since the last signature.
struct FollowRules {
  bool opened;           // an open of the name came after its file arrived
  bool read;             // a program read the file since
  bool missing;          // the name was removed, or renamed away, and is not back
  long long since_ms;    // the last read's close, or the removal
  long long retry_ms;    // when a failed signature is tried again; -1: none is
  long long backoff_ms;  // the wait after the next failure
};

// The rules once the first signature is in place.
FollowRules FollowFromStart();
// Takes one event of the watch, at now_ms, for the file called name.
void FollowTake(FollowRules *rules, const HostWatchEvent &event, const char *name,
                long long now_ms);
// The time the next signature is due, or -1 when none is.
long long FollowDue(const FollowRules &rules);
// A signature was written at its time, or failed at now_ms.
void FollowWritten(FollowRules *rules);
void FollowFailed(FollowRules *rules, long long now_ms);

#endif  // QUENTO_APP_FOLLOW_RULES_H_
