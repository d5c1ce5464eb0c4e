// The host's file access on a POSIX system, made through the table of
// posix_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "io/host.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

// open() and fcntl() take their last argument only as a variadic one.
static int OpenFile(const char *path, int flags, mode_t mode) {
  return open(path, flags, mode);
}

static int ControlFile(int fd, int command, int argument) {
  return fcntl(fd, command, argument);
}

const PosixCalls HostPosixCalls = {
    OpenFile, read,  write,     lseek,       close,         fstat,     stat,
    getcwd,   flock, ftruncate, ControlFile, clock_gettime, nanosleep,
};

const PosixCalls *ActivePosixCalls = &HostPosixCalls;

// errno of the last failed call, or kNotRegular: an open for reading that
// found a FIFO, socket or device.
static int LastError;
enum { kNotRegular = -1 };

// Records the reason of a failure that errno holds; returns failed, so that
// a failing path can say "return Failed(...)".
template <typename T>
static T Failed(T failed) {
  LastError = errno;
  return failed;
}

int HostLastError() {
  return LastError;
}

const char *HostErrorText(int error) {
  return error == kNotRegular ? "Not a regular file" : strerror(error);
}

static int OpenHostPath(const char *path, int flags) {
  char host[kPathSize];
  if (!ToHostPath(path, host, sizeof host)) {
    LastError = ENAMETOOLONG;
    return -1;
  }
  int fd = ActivePosixCalls->Open(host, flags | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : Failed(-1);
}

// Opened without blocking, so that naming a FIFO cannot hang the run before
// the file type is known.
int HostOpenRead(const char *path, size_t *size) {
  int fd = OpenHostPath(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat st;
  if (ActivePosixCalls->Fstat(fd, &st) != 0)
    LastError = errno;
  else if (S_ISREG(st.st_mode)) {
    *size = static_cast<size_t>(st.st_size);
    return fd;
  } else
    LastError = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
  ActivePosixCalls->Close(fd);
  return -1;
}

// The open does not wait for a FIFO's reader; what is written afterwards
// waits for the reader to take it, as for any pipe.
static int OpenForWriting(const char *path, int flags) {
  int fd = OpenHostPath(path, O_WRONLY | O_CREAT | O_NONBLOCK | flags);
  if (fd < 0)
    return -1;
  int status = ActivePosixCalls->Fcntl(fd, F_GETFL, 0);
  if (status >= 0 && ActivePosixCalls->Fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0)
    return fd;
  LastError = errno;
  ActivePosixCalls->Close(fd);
  return -1;
}

int HostOpenRewrite(const char *path) {
  return OpenForWriting(path, 0);
}

int HostOpenAppend(const char *path) {
  return OpenForWriting(path, O_APPEND);
}

int HostOpenForLock(const char *path) {
  return OpenHostPath(path, O_RDONLY | O_NONBLOCK);
}

long HostRead(int handle, void *buf, size_t n) {
  ssize_t got;
  do
    got = ActivePosixCalls->Read(handle, buf, n);
  while (got < 0 && errno == EINTR);
  return got >= 0 ? got : Failed(got);
}

size_t HostWrite(int handle, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t put = ActivePosixCalls->Write(handle, p + done, n - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put == 0)
      errno = EIO;  // no progress, and no reason given
    if (put <= 0)
      return Failed(done);
    done += static_cast<size_t>(put);
  }
  return done;
}

bool HostRewind(int handle) {
  return ActivePosixCalls->Lseek(handle, 0, SEEK_SET) == 0 || Failed(false);
}

bool HostCutTo(int handle, size_t length) {
  struct stat st;
  if (ActivePosixCalls->Fstat(handle, &st) != 0)
    return Failed(false);
  return !S_ISREG(st.st_mode) ||
         ActivePosixCalls->Ftruncate(handle, static_cast<off_t>(length)) == 0 || Failed(false);
}

bool HostClose(int handle) {
  return ActivePosixCalls->Close(handle) == 0 || Failed(false);
}

static long long MonotonicMilliseconds() {
  struct timespec now = {0, 0};
  ActivePosixCalls->ClockGettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The errors by which flock() says that the file system has no locks.
static bool MeansNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
         error == EBADF;
}

// A run holds its locks for about a millisecond, so a short sleep between
// tries keeps the wait close to that.  An error of any other kind is no
// lock either, and nothing may be written then.
HostLockResult HostLockFile(int handle) {
  const struct timespec pause = {0, 5000000L};  // 5 ms
  long long deadline = MonotonicMilliseconds() + kHostLockWaitSeconds * 1000LL;
  for (;;) {
    if (ActivePosixCalls->Flock(handle, LOCK_EX | LOCK_NB) == 0)
      return kHostLocked;
    if (errno == EINTR)
      continue;
    if (MeansNoLocks(errno))
      return kHostNoLocks;
    if (errno != EWOULDBLOCK || MonotonicMilliseconds() >= deadline)
      return kHostLockBusy;
    ActivePosixCalls->Nanosleep(&pause, nullptr);
  }
}

bool HostCurrentDirectory(char *buf, size_t size) {
  if (ActivePosixCalls->Getcwd(buf, size) != nullptr)
    return true;
  buf[0] = '\0';
  return false;
}

static bool IsSame(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static bool StatPath(const char *path, struct stat *st) {
  char host[kPathSize];
  return ToHostPath(path, host, sizeof host) && ActivePosixCalls->Stat(host, st) == 0;
}

bool HostIsSameFile(int handle, const char *path) {
  struct stat open_file, named;
  return ActivePosixCalls->Fstat(handle, &open_file) == 0 && StatPath(path, &named) &&
         IsSame(open_file, named);
}

bool HostIsSamePath(const char *path, const char *other) {
  struct stat a, b;
  return StatPath(path, &a) && StatPath(other, &b) && IsSame(a, b);
}
