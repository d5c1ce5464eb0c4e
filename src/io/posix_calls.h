// The POSIX calls beneath this host's file access, as one table, so that a
// test can put an in-memory file system in their place.  Each entry takes
// the arguments and gives the results, errno included, of the call it is
// named after.
#ifndef QUENTO_IO_POSIX_CALLS_H_
#define QUENTO_IO_POSIX_CALLS_H_

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "io/host.h"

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
  // A file's extended attributes, by path, its links followed, and the sync
  // that makes a change of them durable.
  ssize_t (*Getxattr)(const char *path, const char *name, void *value, size_t size);
  int (*Setxattr)(const char *path, const char *name, const void *value, size_t size, int flags);
  int (*Removexattr)(const char *path, const char *name);
  ssize_t (*Listxattr)(const char *path, char *list, size_t size);
  int (*Fsync)(int fd);
  // A signal's disposition: a broken pipe is a failed write, not the end.
  int (*Sigaction)(int signal, const struct sigaction *action, struct sigaction *old);
};

// Which file a stat result describes, for IsSameFile.
inline HostFileId FileIdOf(const struct stat &st) {
  return HostFileId{static_cast<unsigned long long>(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino)};
}

// The calls of quento-sig alone: the links of the followed file, the files
// it makes beside it through its directory's descriptor, their lock, the
// directories of the default followed file, the watch on the directory, and
// the signals that stop a follower.  A table of their own, so that quento
// neither links nor loads them.
struct PosixFollowCalls {
  int (*Lstat)(const char *path, struct stat *st);
  ssize_t (*Readlink)(const char *path, char *buf, size_t size);
  int (*Openat)(int dir, const char *name, int flags, mode_t mode);
  int (*Fstatat)(int dir, const char *name, struct stat *st, int flags);
  int (*Renameat)(int from_dir, const char *from, int to_dir, const char *to);
  // renameat2(), for RENAME_EXCHANGE.
  int (*Renameat2)(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
  int (*Unlinkat)(int dir, const char *name, int flags);
  int (*Fchmod)(int fd, mode_t mode);
  // The directories that the default followed file needs.
  int (*Mkdir)(const char *path, mode_t mode);
  mode_t (*Umask)(mode_t mask);
  uid_t (*Geteuid)();
  pid_t (*Getpid)();
  // An open file description's lock (F_OFD_SETLK, F_OFD_GETLK).
  int (*LockOpenFile)(int fd, int command, struct flock *lock);
  int (*InotifyInit1)(int flags);
  int (*InotifyAddWatch)(int fd, const char *path, uint32_t mask);
  int (*InotifyRmWatch)(int fd, int watch);
  int (*Sigaction)(int signal, const struct sigaction *action, struct sigaction *old);
  int (*Sigprocmask)(int how, const sigset_t *set, sigset_t *old);
  int (*Signalfd)(int fd, const sigset_t *mask, int flags);
  // The lock file's holder, written in place.
  ssize_t (*Pwrite)(int fd, const void *buf, size_t n, off_t offset);
  // Whether a directory's group is the user's alone.
  struct passwd *(*Getpwuid)(uid_t uid);
  struct group *(*Getgrgid)(gid_t gid);
  // The names in the directory of the followers' entries.
  DIR *(*Fdopendir)(int fd);
  struct dirent *(*Readdir)(DIR *dir);
  int (*Closedir)(DIR *dir);
};

// The C library's calls.
extern const PosixCalls HostPosixCalls;
extern const PosixFollowCalls HostPosixFollowCalls;

// The calls the host's file access makes: the C library's unless a test has
// put its own in place.
extern const PosixCalls *ActivePosixCalls;
extern const PosixFollowCalls *ActivePosixFollowCalls;

// Reasons of the host's own beside errno's, as HostLastError() gives them.
enum {
  kPosixNotRegular = -1,        // an open for reading found a FIFO, socket or device
  kPosixWaitedTooLong = -2,     // a file took no bytes for the whole wait
  kPosixNotYours = -3,          // a file of the follower's own is not a regular file of this user's
  kPosixManyNames = -4,         // a lock file has another name besides (a hard link)
  kPosixForeignLink = -5,       // another user's link, in a directory that the kernel protects
  kPosixForeignDirectory = -6,  // a directory to write into is another user's
  kPosixSharedDirectory = -7,   // a directory to write into is one that others may write
  kPosixNoWatchesLeft = -8,     // inotify_add_watch: ENOSPC
  kPosixNoWatchInstances = -9,  // inotify_init1: EMFILE
};

// Records error as the reason that HostLastError() gives, for the host's
// files that make calls of their own.
void RecordHostError(int error);

// Records errno as the reason of a failure; returns failed, so that a
// failing path can say "return RecordedFailure(...)".
template <typename T>
inline T RecordedFailure(T failed) {
  RecordHostError(errno);
  return failed;
}

// Whether a lock call's error says that the file system has no locks.
bool PosixMeansNoLocks(int error);

#endif  // QUENTO_IO_POSIX_CALLS_H_
