// The host's file access on a POSIX system, made through the table of
// posix_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "io/host.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

// open() takes its last argument only as a variadic one.
static int OpenFile(const char *path, int flags, mode_t mode) {
  return open(path, flags, mode);
}

// A duplicate that, like every handle of the host's, is not inherited.
static int DuplicateFile(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// clang-format off
const PosixCalls HostPosixCalls = {
    OpenFile, read, write, lseek, close, fstat, stat, getcwd, flock, ftruncate,
    DuplicateFile, unlink, poll, clock_gettime, nanosleep,
    getxattr, setxattr, removexattr, listxattr, fsync, sigaction,
};
// clang-format on

const PosixCalls *ActivePosixCalls = &HostPosixCalls;

// errno of the last failed call, or a reason of the host's own
// (posix_calls.h).
static int LastError;

void RecordHostError(int error) {
  LastError = error;
}

int HostLastError() {
  return LastError;
}

// The texts of the host's own reasons, beside strerror()'s.
static const struct {
  int error;
  const char *text;
} kHostReasons[] = {
    {kPosixNotRegular, "Not a regular file"},
    {kPosixWaitedTooLong, "Took no bytes for 10 seconds"},
    {kPosixNotYours, "Not a regular file of this user's"},
    {kPosixManyNames, "Has another name besides (a hard link): not the follower's to lock"},
    {kPosixForeignLink,
     "another user's link in a sticky directory that others may write: not followed"},
    {kPosixForeignDirectory,
     "in a directory of another user's, which the follower does not write into"},
    {kPosixSharedDirectory,
     "in a directory that others may write, which the follower does not write into"},
    {kPosixNoWatchesLeft, "the user's inotify watches are used up (fs.inotify.max_user_watches)"},
    {kPosixNoWatchInstances,
     "the user's inotify instances are used up (fs.inotify.max_user_instances)"},
};
static_assert(kHostWaitSeconds == 10, "a text above names the wait");

const char *HostErrorText(int error) {
  for (const auto &reason : kHostReasons)
    if (reason.error == error)
      return reason.text;
  return strerror(error);
}

static int OpenHostPath(const char *path, int flags) {
  HostPath host;
  if (!ToHostPath(path, &host)) {
    RecordHostError(ENAMETOOLONG);
    return -1;
  }
  int fd = ActivePosixCalls->Open(host.name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  return fd >= 0 ? fd : RecordedFailure(-1);
}

static void Describe(const struct stat &st, HostFileInfo *info) {
  info->regular = S_ISREG(st.st_mode);
  info->device = st.st_dev;
  info->inode = st.st_ino;
  info->size = static_cast<size_t>(st.st_size);
}

// fd of path opened with flags and *info filled from its fstat, or -1 with
// nothing open when either fails; *mode is the file's type and mode.
static int OpenDescribed(const char *path, int flags, HostFileInfo *info, mode_t *mode) {
  *info = HostFileInfo{};
  int fd = OpenHostPath(path, flags);
  if (fd < 0)
    return -1;
  struct stat st;
  if (ActivePosixCalls->Fstat(fd, &st) == 0) {
    Describe(st, info);
    *mode = st.st_mode;
    return fd;
  }
  RecordHostError(errno);
  ActivePosixCalls->Close(fd);
  return -1;
}

// Opened without blocking, so that naming a FIFO cannot hang the run before
// the file type is known; for a regular file the flag changes nothing.
int HostOpenRead(const char *path, HostFileInfo *info) {
  mode_t mode = 0;
  int fd = OpenDescribed(path, O_RDONLY, info, &mode);
  if (fd < 0 || info->regular)
    return fd;
  RecordHostError(S_ISDIR(mode) ? EISDIR : kPosixNotRegular);
  ActivePosixCalls->Close(fd);
  *info = HostFileInfo{};
  return -1;
}

// A file that is not regular keeps the flag that let the open go on without
// a reader: its writes then wait within a bound of their own (HostWrite),
// and a reader that sleeps cannot hold the run, and its locks, for ever.
static int OpenForWriting(const char *path, int flags, HostFileInfo *info) {
  mode_t mode = 0;
  return OpenDescribed(path, O_WRONLY | flags, info, &mode);
}

int HostOpenRewrite(const char *path, HostFileInfo *info) {
  return OpenForWriting(path, O_CREAT, info);
}

// The exclusive open tells a file that this open creates from one that was
// there already.
int HostOpenAppend(const char *path, HostFileInfo *info) {
  int fd = OpenForWriting(path, O_CREAT | O_APPEND | O_EXCL, info);
  if (fd >= 0)
    info->created = true;
  else if (LastError == EEXIST)
    fd = OpenForWriting(path, O_CREAT | O_APPEND, info);
  return fd;
}

int HostDuplicate(int handle) {
  int fd = ActivePosixCalls->Dup(handle);
  return fd >= 0 ? fd : RecordedFailure(-1);
}

long HostRead(int handle, void *buf, size_t n) {
  ssize_t got;
  do
    got = ActivePosixCalls->Read(handle, buf, n);
  while (got < 0 && errno == EINTR);
  return got >= 0 ? got : RecordedFailure(got);
}

long long HostMonotonicMilliseconds() {
  struct timespec now = {0, 0};
  if (ActivePosixCalls->ClockGettime(CLOCK_MONOTONIC, &now) != 0)
    return RecordedFailure(-1LL);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until handle may take bytes again, within what is left of the
// stream's wait; false once the wait is used up or the clock fails.  A poll
// that ends early leaves the decision to the next try.
static bool AwaitRoom(int handle, HostWait *wait) {
  long long now = HostMonotonicMilliseconds();
  if (now < 0)
    return false;
  if (wait->deadline_ms == 0)
    wait->deadline_ms = now + kHostWaitSeconds * 1000LL;
  long long left = wait->deadline_ms - now;
  if (left <= 0) {
    RecordHostError(kPosixWaitedTooLong);
    return false;
  }
  struct pollfd room = {handle, POLLOUT, 0};
  if (ActivePosixCalls->Poll(&room, 1, static_cast<int>(left)) < 0 && errno != EINTR)
    return RecordedFailure(false);
  return true;
}

size_t HostWrite(int handle, const void *buf, size_t n, HostWait *wait) {
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t put = ActivePosixCalls->Write(handle, p + done, n - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (AwaitRoom(handle, wait))
        continue;
      return done;
    }
    if (put == 0)
      errno = EIO;  // no progress, and no reason given
    if (put <= 0)
      return RecordedFailure(done);
    done += static_cast<size_t>(put);
  }
  return done;
}

bool HostRewind(int handle) {
  return ActivePosixCalls->Lseek(handle, 0, SEEK_SET) == 0 || RecordedFailure(false);
}

bool HostCutTo(int handle, size_t length) {
  return ActivePosixCalls->Ftruncate(handle, static_cast<off_t>(length)) == 0 ||
         RecordedFailure(false);
}

bool HostClose(int handle) {
  return ActivePosixCalls->Close(handle) == 0 || RecordedFailure(false);
}

// The errors by which flock() says that the file system has no locks.
bool PosixMeansNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
         error == EBADF;
}

// A run holds its locks for about a millisecond, so a short sleep between
// tries keeps the wait close to that.  An error of any other kind is no
// lock either, and nothing may be written then; so is a clock that fails,
// which could not end the wait.
HostLockResult HostLockFile(int handle) {
  const struct timespec pause = {0, 5000000L};  // 5 ms
  long long start = HostMonotonicMilliseconds();
  for (;;) {
    if (ActivePosixCalls->Flock(handle, LOCK_EX | LOCK_NB) == 0)
      return kHostLocked;
    if (errno == EINTR)
      continue;
    if (PosixMeansNoLocks(errno))
      return kHostNoLocks;
    if (errno != EWOULDBLOCK)
      return kHostLockBusy;
    long long now = HostMonotonicMilliseconds();
    if (start < 0 || now < 0 || now - start >= kHostWaitSeconds * 1000LL)
      return kHostLockBusy;
    ActivePosixCalls->Nanosleep(&pause, nullptr);
  }
}

bool HostCurrentDirectory(char *buf, size_t size) {
  if (ActivePosixCalls->Getcwd(buf, size) != nullptr)
    return true;
  buf[0] = '\0';
  return RecordedFailure(false);
}

static bool StatPath(const char *path, struct stat *st) {
  HostPath host;
  return ToHostPath(path, &host) && ActivePosixCalls->Stat(host.name, st) == 0;
}

static bool IsFile(const HostFileInfo *info, const struct stat &st) {
  return IsSameFile(*info, FileIdOf(st));
}

bool HostIsFileAt(const HostFileInfo *info, const char *path) {
  struct stat named;
  return StatPath(path, &named) && IsFile(info, named);
}

bool HostIsSamePath(const char *path, const char *other) {
  struct stat a, b;
  return StatPath(path, &a) && StatPath(other, &b) && IsSameFile(FileIdOf(a), FileIdOf(b));
}

bool HostRemoveFileAt(const HostFileInfo *info, const char *path) {
  HostPath host;
  struct stat named;
  if (!ToHostPath(path, &host) || ActivePosixCalls->Stat(host.name, &named) != 0 ||
      !IsFile(info, named))
    return false;
  return ActivePosixCalls->Unlink(host.name) == 0 || RecordedFailure(false);
}

void HostIgnoreBrokenPipes() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  (void)ActivePosixCalls->Sigaction(SIGPIPE, &ignore, nullptr);  // cannot fail for SIGPIPE
}

HostPathKind HostKindOfPath(const char *path) {
  struct stat st;
  if (!StatPath(path, &st))
    return kHostNothing;
  return S_ISREG(st.st_mode) ? kHostRegular : kHostOther;
}

bool HostIsDirectory(const char *path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

// Debian's C library builds C.UTF-8 in; the locale is made once and used
// only by the thread that asks, so nothing else of the program changes.
static locale_t WidthLocale = nullptr;

void HostStartCharWidths() {
  if (WidthLocale == nullptr)
    WidthLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (WidthLocale != nullptr)
    (void)uselocale(WidthLocale);
}

// wchar_t holds the code point itself under a UTF-8 locale.
int HostCharWidth(unsigned long code) {
  return code <= static_cast<unsigned long>(WCHAR_MAX) ? wcwidth(static_cast<wchar_t>(code)) : -1;
}

void HostStopCharWidths() {
  (void)uselocale(LC_GLOBAL_LOCALE);
}
