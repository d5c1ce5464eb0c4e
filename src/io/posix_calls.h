// The POSIX calls beneath this host's file access, as one table, so that a
// test can put an in-memory file system in their place.  Each entry takes
// the arguments and gives the results, errno included, of the call it is
// named after.
#ifndef QUENTO_IO_POSIX_CALLS_H_
#define QUENTO_IO_POSIX_CALLS_H_

#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct PosixCalls {
  int (*Open)(const char *path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void *buf, size_t n);
  ssize_t (*Write)(int fd, const void *buf, size_t n);
  off_t (*Lseek)(int fd, off_t offset, int whence);
  int (*Close)(int fd);
  int (*Fstat)(int fd, struct stat *st);
  int (*Stat)(const char *path, struct stat *st);
  char *(*Getcwd)(char *buf, size_t size);
  int (*Flock)(int fd, int operation);
  int (*Ftruncate)(int fd, off_t length);
  int (*Dup)(int fd);
  int (*Unlink)(const char *path);
  // The wait of a write that a FIFO or terminal could not take.
  int (*Poll)(struct pollfd *fds, nfds_t count, int timeout_ms);
  // The clock and the sleep of a bounded wait.
  int (*ClockGettime)(clockid_t clock, struct timespec *now);
  int (*Nanosleep)(const struct timespec *duration, struct timespec *left);
};

// The calls of a follower alone: the links of its file, its watch on the
// directory, and the signals that stop it.  A table of their own, so that a
// program that follows nothing neither links nor loads them.
struct PosixWatchCalls {
  int (*Lstat)(const char *path, struct stat *st);
  ssize_t (*Readlink)(const char *path, char *buf, size_t size);
  int (*InotifyInit1)(int flags);
  int (*InotifyAddWatch)(int fd, const char *path, uint32_t mask);
  int (*Sigprocmask)(int how, const sigset_t *set, sigset_t *old);
  int (*Signalfd)(int fd, const sigset_t *mask, int flags);
  // A lease on the followed file tells whether another program has it open.
  int (*Fcntl)(int fd, int command, int argument);
};

// The C library's calls.
extern const PosixCalls HostPosixCalls;
extern const PosixWatchCalls HostPosixWatchCalls;

// The calls the host's file access makes: the C library's unless a test has
// put its own in place.
extern const PosixCalls *ActivePosixCalls;
extern const PosixWatchCalls *ActivePosixWatchCalls;

// Records error as the reason that HostLastError() gives, for the host's
// files that make calls of their own.
void RecordHostError(int error);

#endif  // QUENTO_IO_POSIX_CALLS_H_
