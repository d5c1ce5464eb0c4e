// Following a signature file: the next signature is written into it each
// time another program has read it, so that a mail client that reads a file
// (and runs no command) gets the next tagline with each message.
#ifndef QUENTO_SIG_FOLLOW_H_
#define QUENTO_SIG_FOLLOW_H_

#include "io/host_follow.h"

enum FollowEnd {
  kFollowStopped,           // a stop signal ended it between two signatures
  kFollowFirstWriteFailed,  // the first signature could not be written
  kFollowNoWatch,           // the directory cannot be watched (HostLastError says why)
  kFollowDirectoryMoved,    // the directory, or one above it, was renamed or removed
  kFollowWaitFailed,        // waiting for the watch, or reading it, failed (HostLastError)
  kFollowLockTaken,         // its lock file was replaced, and another follower holds the new one
  kFollowLockLost,  // its lock file was replaced, and no new one could be had (HostLastError)
};

// The followed file: its directory, held open, in which every file of the
// follower's is made, and its name there; the new file of each signature,
// put under the name; the lock file that keeps a second
// follower out, and what it tells; the watches on the directory and on the
// file under the name, and the stop signals that they take.
struct Following {
  HostDirectory dir;
  char name[kHostNameSize];
  char temp_name[kHostNameSize];
  char lock_name[kHostNameSize];
  HostLock lock;
  HostHolder holder;  // who holds the lock file that replaced the follower's (kFollowLockTaken)
  int tagline;        // what the file under the name holds, as the lock file tells it
  HostStopSignals signals;
  HostWatch watch;
};

// How often, at the least, the follower looks whether its directory is
// still where its path says: a move of a directory above it sends nothing.
enum { kFollowCheckMilliseconds = 1000 };

// Watches the file of following, writes a signature with step(context, 0),
// and writes the next after each time another program has read the file,
// when it was removed and has not come back, or when the last step failed
// and its wait is over.  A directory whose path cannot be looked at is a
// step that fails: step(context, error) writes nothing and fails with that
// reason.  step reports its own failures; only the first signature's is the
// end.  The lock file is looked at before each step and at each wake, and
// made and locked again when it is not the one locked.  Returns how it
// ended, the watch ended.
FollowEnd FollowReads(Following *following, bool (*step)(void *context, int unseen), void *context);
// The step wrote tagline into the file under the name: it is the follower's.
void FollowWrote(Following *following, int tagline);

#endif  // QUENTO_SIG_FOLLOW_H_
