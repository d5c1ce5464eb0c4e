// Following a signature file: the next signature is written into it each
// time another program has read it, so that a mail client that reads a file
// (and runs no command) gets the next tagline with each message.
#ifndef QUENTO_APP_FOLLOW_H_
#define QUENTO_APP_FOLLOW_H_

enum FollowEnd {
  kFollowStopped,           // a stop signal ended it between two signatures
  kFollowFirstWriteFailed,  // the first signature could not be written
  kFollowNoWatch,           // the directory cannot be watched (HostLastError says why)
  kFollowDirectoryGone,     // the directory of the file went away
  kFollowWaitFailed,        // waiting for the watch failed (HostLastError says why)
};

// How long the file must have been left alone, by every reader, after a
// read: a program that reads it twice in a row (one compose window) takes one
// signature.
enum { kFollowQuietMilliseconds = 200 };

// Watches path (a file named in its directory, links already followed),
// writes a signature with write_next, and writes the next after each time
// another program has read path and closed it, or when path was removed and
// has not come back.  write_next reports its own failures; only the first is
// the end.  Returns how it ended.
FollowEnd FollowReads(const char *path, bool (*write_next)());

#endif  // QUENTO_APP_FOLLOW_H_
