// When a followed file's next signature is due.  What the watches report
// goes in; the time of the next signature, and the watches to add and
// remove, come out.
//
// Each signature is a new file put under the name, so a reader that has
// the old one open reads it whole, and no reader needs to be waited for.
// Reads are told by the file, not by the name: only the opens and closes
// that the watch of the file under the name reports count, so that a reader
// of a file since replaced, or removed, takes nothing when it closes it.
#ifndef QUENTO_SIG_FOLLOW_RULES_H_
#define QUENTO_SIG_FOLLOW_RULES_H_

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

// What the watches have told of the name since the last signature.
struct FollowState {
  int current;           // the watch of the file under the name; -1: none
  bool opened;           // that file was opened since it came, or since the last read
  bool read;             // a program read the file since
  bool missing;          // the name was removed, or renamed away, and is not back
  long long since_ms;    // the last read's close, or the removal
  long long retry_ms;    // when a failed signature is tried again; -1: none is
  long long backoff_ms;  // the wait after the next failure
  bool arrived;          // the name's watch asked for is for a file that came
};

// What the follower does with the watches after an event.
struct FollowAsk {
  bool watch_name;  // adds a watch to the file under the name, and tells FollowWatched
  int unwatch;      // removes this watch; -1: none
};

// The rules once the first signature, with the watch current, is in place.
FollowState FollowFromStart(int current);
// Takes one event of the watches, at now_ms, for the file called name.
FollowAsk FollowTake(FollowState *rules, const HostWatchEvent &event, const char *name,
                     long long now_ms);
// The watch that the file under the name has after watch_name: the same
// number as current for the same file, -1 when none is there.
FollowAsk FollowWatched(FollowState *rules, int watch);
// The time the next signature is due, or -1 when none is.
long long FollowDue(const FollowState &rules);
// A signature was written at its time, the watch current of its file, or
// failed at now_ms.
void FollowWritten(FollowState *rules, int current);
void FollowFailed(FollowState *rules, long long now_ms);

#endif  // QUENTO_SIG_FOLLOW_RULES_H_
