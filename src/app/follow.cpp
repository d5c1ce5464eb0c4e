#include "app/follow.h"

#include <string.h>

#include "io/host.h"
#include "io/path.h"

// What the watch has told so far about the followed name.
struct Readers {
  int open;            // opens not yet closed, never below 0
  bool read;           // a reader closed it since the last signature
  bool held;           // and another still had it open when it was due
  bool missing;        // it was removed and has not come back
  long long since_ms;  // the last reader's close, or the removal
};

// The time the next signature is due, or -1 when none is: once the file has
// been left alone for the quiet time after a read (and, when it was still
// held open then, after the next close), or has stayed away for as long.
static long long NextSignatureDue(const Readers &r) {
  if ((r.read && !r.held) || r.missing)
    return r.since_ms + kFollowQuietMilliseconds;
  return -1;
}

// Whether a reader still has the file open.  The count of opens and closes
// is wrong where the kernel merged two alike; a lease on the file is sure,
// where the file system has leases.
static bool StillOpen(const char *path, const Readers &r) {
  HostUse use = r.missing ? kHostNotInUse : HostFileInUse(path);
  return use == kHostInUse || (use == kHostUseUnknown && r.open > 0);
}

static void Closed(Readers *r) {
  if (r->open > 0)
    r->open--;
}

// A new file under the name (created, or renamed to it by an editor) keeps
// its bytes until its first read; lost events may have been reads.  The
// follower's own writes open and close the file for writing, and so never
// count as a read.  False once the directory has gone.
static bool Take(const HostWatchEvent &event, const char *name, long long now, Readers *r) {
  if (event.kind == kHostWatchGone)
    return false;
  if (event.kind == kHostWatchOverflow) {
    *r = Readers{0, true, false, false, now};
    return true;
  }
  if (strcmp(event.name, name) != 0)
    return true;  // another file of the directory, such as the tagline file
  switch (event.kind) {
  case kHostWatchOpened:
    r->open++;
    break;
  case kHostWatchClosedRead:
    Closed(r);
    r->read = true;
    r->held = false;
    r->since_ms = now;
    break;
  case kHostWatchClosedWrite:
    Closed(r);
    break;
  case kHostWatchArrived:
    *r = Readers{0, false, false, false, now};
    break;
  case kHostWatchLeft:
    *r = Readers{0, false, false, true, now};
    break;
  default:
    break;
  }
  return true;
}

// Splits path into the directory to watch and the name in it.
static const char *SplitName(const char *path, char *dir) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) {
    memcpy(dir, ".", sizeof ".");
    return path;
  }
  size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
  memcpy(dir, path, length);
  dir[length] = '\0';
  return slash + 1;
}

FollowEnd FollowReads(const char *path, bool (*write_next)()) {
  char dir[kPathSize];
  const char *name = SplitName(path, dir);
  if (!HostStartWatch(dir))
    return kFollowNoWatch;
  if (!write_next())
    return kFollowFirstWriteFailed;
  Readers readers = {0, false, false, false, 0};
  for (;;) {
    long long due = NextSignatureDue(readers);
    long long now = HostMonotonicMilliseconds();
    if (now < 0)
      return kFollowWaitFailed;
    if (due >= 0 && now >= due) {
      if (StillOpen(path, readers)) {
        readers.held = true;  // until its reader closes it
        continue;
      }
      readers = Readers{0, false, false, false, now};
      write_next();  // a failure is reported, and the next read tries again
      continue;
    }
    switch (HostAwaitWatch(due < 0 ? -1 : due - now)) {
    case kHostAwaitStop:
      return kFollowStopped;
    case kHostAwaitFailed:
      return kFollowWaitFailed;
    case kHostAwaitTimeout:
      break;
    case kHostAwaitEvents:
      now = HostMonotonicMilliseconds();  // when they were taken, for all of them
      for (HostWatchEvent event; HostNextWatchEvent(&event);)
        if (!Take(event, name, now, &readers))
          return kFollowDirectoryGone;
      break;
    }
  }
}
