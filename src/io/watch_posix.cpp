// The follower's part of the host layer on a POSIX system: its file's links,
// an inotify watch on the file's directory, and the stop signals taken
// through a signal descriptor.  Made through the tables of posix_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/host.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

// fcntl() takes its last argument only as a variadic one.
static int ControlFile(int fd, int command, int argument) {
  return fcntl(fd, command, argument);
}

// clang-format off
const PosixWatchCalls HostPosixWatchCalls = {
    lstat, readlink, inotify_init1, inotify_add_watch, sigprocmask, signalfd, ControlFile,
};
// clang-format on

const PosixWatchCalls *ActivePosixWatchCalls = &HostPosixWatchCalls;

// Records the reason of a failure that errno holds; returns failed.
template <typename T>
static T Recorded(T failed) {
  RecordHostError(errno);
  return failed;
}

// Where the name of path ends its directory part: after its last slash.
static size_t DirectoryLength(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// A relative link is taken from the directory of the link itself.
static bool FollowOneLink(char *name, size_t size, const char *target, size_t length) {
  size_t keep = target[0] == '/' ? 0 : DirectoryLength(name);
  if (keep + length >= size)
    return false;
  memcpy(name + keep, target, length);
  name[keep + length] = '\0';
  return true;
}

// Records why a name could not be followed; returns false.
static bool NotFollowed(int error) {
  RecordHostError(error);
  return false;
}

bool HostFollowLinks(const char *path, char *out, size_t size) {
  enum { kMostLinks = 40 };  // as the kernel follows at most
  if (!ToHostPath(path, out, size))
    return NotFollowed(ENAMETOOLONG);
  for (int hops = 0; hops < kMostLinks; hops++) {
    struct stat st;
    if (ActivePosixWatchCalls->Lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    char target[kPathSize];
    ssize_t n = ActivePosixWatchCalls->Readlink(out, target, sizeof target);
    if (n <= 0)
      return n < 0 ? Recorded(false) : NotFollowed(ENOENT);
    if (static_cast<size_t>(n) >= sizeof target ||
        !FollowOneLink(out, size, target, static_cast<size_t>(n)))
      return NotFollowed(ENAMETOOLONG);
  }
  return NotFollowed(ELOOP);
}

static int WatchHandle = -1;   // the inotify instance
static int SignalHandle = -1;  // the stop signals, as a file

// The events that one read brought, taken one at a time.  The buffer holds
// at least one event with the longest name.
enum { kWatchBufferSize = 4096 + sizeof(struct inotify_event) + NAME_MAX + 1 };
alignas(struct inotify_event) static unsigned char WatchBuffer[kWatchBufferSize];
static size_t WatchPos, WatchLength;

static bool HoldStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  if (ActivePosixWatchCalls->Sigprocmask(SIG_BLOCK, &stop, nullptr) != 0)
    return Recorded(false);
  SignalHandle = ActivePosixWatchCalls->Signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  return SignalHandle >= 0 || Recorded(false);
}

bool HostStartWatch(const char *dir) {
  const uint32_t kMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_MOVED_TO |
                         IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  char host[kPathSize];
  if (!ToHostPath(dir, host, sizeof host)) {
    RecordHostError(ENAMETOOLONG);
    return false;
  }
  if (!HoldStopSignals())
    return false;
  WatchPos = WatchLength = 0;  // nothing left of an earlier watch in this process
  WatchHandle = ActivePosixWatchCalls->InotifyInit1(IN_NONBLOCK | IN_CLOEXEC);
  if (WatchHandle < 0)
    return Recorded(false);
  return ActivePosixWatchCalls->InotifyAddWatch(WatchHandle, host, kMask) >= 0 || Recorded(false);
}

HostAwaitResult HostAwaitWatch(long long timeout_ms) {
  struct pollfd ready[2] = {{SignalHandle, POLLIN, 0}, {WatchHandle, POLLIN, 0}};
  int timeout = timeout_ms < 0            ? -1
                : timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF
                                          : static_cast<int>(timeout_ms);
  int n = ActivePosixCalls->Poll(ready, 2, timeout);
  if (n < 0)
    return errno == EINTR ? kHostAwaitTimeout : Recorded(kHostAwaitFailed);
  if (ready[0].revents != 0) {
    struct signalfd_siginfo taken;
    (void)ActivePosixCalls->Read(SignalHandle, &taken, sizeof taken);  // whichever: it stops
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

// An event's name is as long as the kernel pads it, its zero included; a
// name that would not fit the event is taken as none.
bool HostNextWatchEvent(HostWatchEvent *event) {
  if (WatchPos + sizeof(struct inotify_event) > WatchLength) {
    long got = HostRead(WatchHandle, WatchBuffer, sizeof WatchBuffer);
    WatchPos = 0;
    WatchLength = got > 0 ? static_cast<size_t>(got) : 0;
    if (WatchLength < sizeof(struct inotify_event))
      return false;
  }
  struct inotify_event raw;
  memcpy(&raw, WatchBuffer + WatchPos, sizeof raw);
  const char *name = reinterpret_cast<const char *>(WatchBuffer + WatchPos + sizeof raw);
  size_t room = WatchLength - WatchPos - sizeof raw;
  size_t length = raw.len <= room ? strnlen(name, raw.len) : 0;
  if (length >= sizeof event->name)
    length = 0;
  WatchPos += sizeof raw + (raw.len <= room ? raw.len : room);
  event->kind = KindOfMask(raw.mask);
  memcpy(event->name, name, length);
  event->name[length] = '\0';
  return true;
}

// A write lease can be had only while no other open file description of the
// file exists; the handle that takes it is opened for writing, so that its
// own close is no read.  A file system without leases, or a file of another
// owner, cannot tell.
HostUse HostFileInUse(const char *path) {
  char host[kPathSize];
  if (!ToHostPath(path, host, sizeof host))
    return kHostUseUnknown;
  int fd = ActivePosixCalls->Open(host, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return kHostUseUnknown;
  HostUse use = kHostUseUnknown;
  if (ActivePosixWatchCalls->Fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    use = kHostNotInUse;
    (void)ActivePosixWatchCalls->Fcntl(fd, F_SETLEASE, F_UNLCK);  // the close lets go as well
  } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
    use = kHostInUse;
  }
  ActivePosixCalls->Close(fd);
  return use;
}
