// The follower's watch on a POSIX system: an inotify watch on the followed
// file's directory, and the stop signals taken through a signal descriptor.
// Made through the tables of posix_calls.h.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "io/host_follow.h"
#include "io/posix_calls.h"

static_assert(kHostNameSize == NAME_MAX + 1, "an event's name fits");
static_assert(kHostWatchBufferSize >= sizeof(struct inotify_event) + NAME_MAX + 1,
              "the buffer holds the longest event");

static const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
enum { kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0] };

// The stop signals whose bits are set in bits.
static sigset_t StopSet(unsigned bits) {
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < kStopSignalCount; i++)
    if (bits & 1u << i)
      sigaddset(&set, kStopSignals[i]);
  return set;
}

// A signal that the process ignores stays ignored: a blocked one would be
// queued all the same and taken as a stop.
bool HostBlockStopSignals(HostStopSignals *signals) {
  *signals = HostStopSignals{0, 0};
  for (int i = 0; i < kStopSignalCount; i++) {
    struct sigaction now;
    if (ActivePosixFollowCalls->Sigaction(kStopSignals[i], nullptr, &now) != 0)
      return RecordedFailure(false);
    if (now.sa_handler != SIG_IGN)
      signals->taken |= 1u << i;
  }
  sigset_t block = StopSet(signals->taken), old;
  if (ActivePosixFollowCalls->Sigprocmask(SIG_BLOCK, &block, &old) != 0)
    return RecordedFailure(false);
  for (int i = 0; i < kStopSignalCount; i++)
    if ((signals->taken & 1u << i) && !sigismember(&old, kStopSignals[i]))
      signals->added |= 1u << i;
  return true;
}

void HostRestoreStopSignals(const HostStopSignals *signals) {
  sigset_t added = StopSet(signals->added);
  (void)ActivePosixFollowCalls->Sigprocmask(SIG_UNBLOCK, &added, nullptr);  // cannot fail so
}

void HostEndWatch(HostWatch *watch) {
  if (watch->events >= 0)
    ActivePosixCalls->Close(watch->events);
  if (watch->signals >= 0)
    ActivePosixCalls->Close(watch->signals);
  watch->events = watch->signals = -1;
}

// The user's limits that the kernel sets on watches, named for the setting
// that raises them: inotify_init1's EMFILE is its instances, and
// inotify_add_watch's ENOSPC its watches.
static int NamedWatchLimit(int error, bool started) {
  if (!started && error == EMFILE)
    return kPosixNoWatchInstances;
  if (started && error == ENOSPC)
    return kPosixNoWatchesLeft;
  return error;
}

// A file watch asks for the opens and closes of the file alone: its move or
// removal is told by the directory's watch, as the name's.
static const uint32_t kFileMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

// The directory's own move or removal ends the watch; a move of a directory
// above it sends nothing, which HostIsDirectoryInPlace tells.  Its opens and
// closes are not asked for: only a file's watch tells which file was read.
bool HostStartWatch(HostWatch *watch, const HostDirectory *dir, const char *name, const char *temp,
                    const HostStopSignals *signals) {
  const uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                         IN_MOVE_SELF | IN_ONLYDIR;
  watch->pos = watch->length = 0;
  watch->events = -1;
  watch->directory = watch->file = -1;
  (void)snprintf(watch->name, sizeof watch->name, "%s", name);
  (void)snprintf(watch->temp, sizeof watch->temp, "%s", temp);
  sigset_t stop = StopSet(signals->taken);
  watch->signals = ActivePosixFollowCalls->Signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  if (watch->signals >= 0)
    watch->events = ActivePosixFollowCalls->InotifyInit1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->events >= 0)
    watch->directory = ActivePosixFollowCalls->InotifyAddWatch(watch->events, dir->path, kMask);
  if (watch->directory >= 0)
    return true;
  RecordHostError(watch->signals >= 0 ? NamedWatchLimit(errno, watch->events >= 0) : errno);
  HostEndWatch(watch);
  return false;
}

// Through the directory's descriptor, so that the path is short whatever
// the directory's is.
int HostWatchName(HostWatch *watch, const HostDirectory *dir, const char *name) {
  char path[sizeof "/proc/self/fd//" + 3 * sizeof(int) + kHostNameSize];
  (void)snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir->handle, name);
  int number =
      ActivePosixFollowCalls->InotifyAddWatch(watch->events, path, kFileMask | IN_DONT_FOLLOW);
  if (number < 0)
    RecordHostError(NamedWatchLimit(errno, true));
  return number;
}

// The descriptor's link in /proc is followed to its file.
int HostWatchOpenFile(HostWatch *watch, int fd) {
  char path[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  (void)snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int number = ActivePosixFollowCalls->InotifyAddWatch(watch->events, path, kFileMask);
  if (number < 0)
    RecordHostError(NamedWatchLimit(errno, true));
  return number;
}

// EINVAL: the kernel dropped the watch when its file went.
void HostUnwatch(HostWatch *watch, int number) {
  if (number >= 0)
    (void)ActivePosixFollowCalls->InotifyRmWatch(watch->events, number);
}

HostAwaitResult HostAwaitWatch(HostWatch *watch, long long timeout_ms) {
  struct pollfd ready[2] = {{watch->signals, POLLIN, 0}, {watch->events, POLLIN, 0}};
  int timeout = timeout_ms < 0 ? -1 : timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
  int n = ActivePosixCalls->Poll(ready, 2, timeout);
  if (n < 0)
    return errno == EINTR ? kHostAwaitTimeout : RecordedFailure(kHostAwaitFailed);
  if (ready[0].revents != 0) {
    struct signalfd_siginfo taken;
    (void)ActivePosixCalls->Read(watch->signals, &taken, sizeof taken);  // whichever: it stops
    return kHostAwaitStop;
  }
  return n == 0 ? kHostAwaitTimeout : kHostAwaitEvents;
}

// Only the directory's own end ends the follower: a file watch's IN_IGNORED
// is its file gone, or its watch removed.
static HostWatchKind KindOfMask(uint32_t mask, bool directory) {
  if (mask & IN_Q_OVERFLOW)
    return kHostWatchOverflow;
  if (directory && (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
    return kHostWatchGone;
  if (mask & IN_OPEN)
    return kHostWatchOpened;
  if (mask & IN_CLOSE_NOWRITE)
    return kHostWatchClosedRead;
  if (mask & IN_CLOSE_WRITE)
    return kHostWatchClosedWrite;
  if (mask & (IN_CREATE | IN_MOVED_TO))
    return kHostWatchArrived;
  return kHostWatchLeft;
}

// Reads the next batch of events after the keep bytes at pos that are left
// of the last one; a watch that has none now ends the batch.
static HostNextResult Refill(HostWatch *watch, size_t keep) {
  memmove(watch->buffer, watch->buffer + watch->pos, keep);
  watch->pos = 0;
  watch->length = keep;
  long got = HostRead(watch->events, watch->buffer + keep, sizeof watch->buffer - keep);
  if (got < 0)
    return HostLastError() == EAGAIN ? kHostNoEvent : kHostNextFailed;
  watch->length += static_cast<size_t>(got);
  return watch->length >= sizeof(struct inotify_event) ? kHostNextEvent : kHostNoEvent;
}

// The raw event at at, and its name, which is as long as the kernel pads it,
// its zero included: one that would not fit the event is taken as none.
// Returns the bytes it takes, 0 when no whole header is there.
static size_t RawEvent(const HostWatch *watch, size_t at, struct inotify_event *raw, char *name) {
  if (at + sizeof *raw > watch->length)
    return 0;
  memcpy(raw, watch->buffer + at, sizeof *raw);
  const char *text = reinterpret_cast<const char *>(watch->buffer + at + sizeof *raw);
  size_t room = watch->length - at - sizeof *raw;
  size_t length = raw->len <= room ? strnlen(text, raw->len) : 0;
  if (length >= kHostNameSize)
    length = 0;
  memcpy(name, text, length);
  name[length] = '\0';
  return sizeof *raw + (raw->len <= room ? raw->len : room);
}

// The follower's exchange moves the replaced file from the name to its new
// file's name in one rename, whose IN_MOVED_TO carries the same cookie: the
// name has a file all along.  The kernel queues each half on its own, so
// another program's events may come between them; the rest of the batch is
// looked through, and more read while nothing that has come is that half.
static bool IsMovedAside(HostWatch *watch, const struct inotify_event &raw, const char *name,
                         size_t size) {
  if (!(raw.mask & IN_MOVED_FROM) || raw.wd != watch->directory || strcmp(name, watch->name) != 0)
    return false;
  for (size_t at = watch->pos + size;;) {
    struct inotify_event next;
    char next_name[kHostNameSize];
    size_t next_size = RawEvent(watch, at, &next, next_name);
    if (next_size == 0) {
      size_t pos = watch->pos, kept = watch->length - watch->pos;
      if (Refill(watch, kept) == kHostNextFailed || watch->length == kept)
        return false;  // nothing more has come, or the buffer is full
      at -= pos;
      continue;
    }
    if ((next.mask & IN_MOVED_TO) && next.cookie == raw.cookie)
      return next.wd == watch->directory && strcmp(next_name, watch->temp) == 0;
    at += next_size;
  }
}

// A file watch's IN_IGNORED, and the name's move aside, are told as nothing.
HostNextResult HostNextWatchEvent(HostWatch *watch, HostWatchEvent *event) {
  for (;;) {
    struct inotify_event raw;
    size_t size = RawEvent(watch, watch->pos, &raw, event->name);
    if (size == 0) {
      HostNextResult refilled = Refill(watch, watch->length - watch->pos);
      if (refilled != kHostNextEvent)
        return refilled;
      continue;
    }
    bool told = !((raw.mask & IN_IGNORED) && raw.wd != watch->directory) &&
                !IsMovedAside(watch, raw, event->name, size);
    watch->pos += size;
    if (!told)
      continue;
    event->kind = KindOfMask(raw.mask, raw.wd == watch->directory);
    event->watch = raw.wd;
    event->cookie = raw.cookie;
    return kHostNextEvent;
  }
}
