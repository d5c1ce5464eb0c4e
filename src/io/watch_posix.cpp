// The follower's watch on a POSIX system: an inotify watch on the followed
// file's directory, and the stop signals taken through a signal descriptor.
// Made through the tables of posix_calls.h.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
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

// The directory's own move or removal ends the watch; a move of a directory
// above it sends nothing, which HostIsDirectoryInPlace tells.
bool HostStartWatch(HostWatch *watch, const HostDirectory *dir, const HostStopSignals *signals) {
  const uint32_t kMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_MOVED_TO |
                         IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  watch->pos = watch->length = 0;
  watch->events = -1;
  sigset_t stop = StopSet(signals->taken);
  watch->signals = ActivePosixFollowCalls->Signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  if (watch->signals >= 0)
    watch->events = ActivePosixFollowCalls->InotifyInit1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->events >= 0 &&
      ActivePosixFollowCalls->InotifyAddWatch(watch->events, dir->path, kMask) >= 0)
    return true;
  RecordHostError(watch->signals >= 0 ? NamedWatchLimit(errno, watch->events >= 0) : errno);
  HostEndWatch(watch);
  return false;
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

static HostWatchKind KindOfMask(uint32_t mask) {
  if (mask & IN_Q_OVERFLOW)
    return kHostWatchOverflow;
  if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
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

// Reads the next batch of events; a watch that has none now ends the batch.
static HostNextResult Refill(HostWatch *watch) {
  watch->pos = watch->length = 0;
  long got = HostRead(watch->events, watch->buffer, sizeof watch->buffer);
  if (got < 0)
    return HostLastError() == EAGAIN ? kHostNoEvent : kHostNextFailed;
  if (static_cast<size_t>(got) < sizeof(struct inotify_event))
    return kHostNoEvent;
  watch->length = static_cast<size_t>(got);
  return kHostNextEvent;
}

// An event's name is as long as the kernel pads it, its zero included; a
// name that would not fit the event is taken as none.
HostNextResult HostNextWatchEvent(HostWatch *watch, HostWatchEvent *event) {
  if (watch->pos + sizeof(struct inotify_event) > watch->length) {
    HostNextResult refilled = Refill(watch);
    if (refilled != kHostNextEvent)
      return refilled;
  }
  struct inotify_event raw;
  memcpy(&raw, watch->buffer + watch->pos, sizeof raw);
  const char *name = reinterpret_cast<const char *>(watch->buffer + watch->pos + sizeof raw);
  size_t room = watch->length - watch->pos - sizeof raw;
  size_t length = raw.len <= room ? strnlen(name, raw.len) : 0;
  if (length >= sizeof event->name)
    length = 0;
  watch->pos += sizeof raw + (raw.len <= room ? raw.len : room);
  event->kind = KindOfMask(raw.mask);
  memcpy(event->name, name, length);
  event->name[length] = '\0';
  return kHostNextEvent;
}
