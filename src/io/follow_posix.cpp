// The follower's files on a POSIX system: the links of the followed file,
// its directory's descriptor, through which every name beside it is made,
// and the lock file.  Made through the table of posix_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/host_follow.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

// openat() and fcntl() take their last argument only as a variadic one.
static int OpenAt(int dir, const char *name, int flags, mode_t mode) {
  return openat(dir, name, flags, mode);
}

static int LockOpenFile(int fd, int command, struct flock *lock) {
  return fcntl(fd, command, lock);
}

// clang-format off
const PosixFollowCalls HostPosixFollowCalls = {
    lstat, readlink, OpenAt, fstatat, renameat, renameat2, unlinkat, fchmod, mkdir, umask, geteuid,
    getpid, LockOpenFile, inotify_init1, inotify_add_watch, inotify_rm_watch, sigaction,
    sigprocmask, signalfd,
};
// clang-format on

const PosixFollowCalls *ActivePosixFollowCalls = &HostPosixFollowCalls;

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
  HostPath host;
  if (!ToHostPath(path, &host) || strlen(host.name) >= size)
    return NotFollowed(ENAMETOOLONG);
  memcpy(out, host.name, strlen(host.name) + 1);
  for (int hops = 0; hops < kMostLinks; hops++) {
    struct stat st;
    if (ActivePosixFollowCalls->Lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    char target[kPathSize];
    ssize_t n = ActivePosixFollowCalls->Readlink(out, target, sizeof target);
    if (n <= 0)
      return n < 0 ? RecordedFailure(false) : NotFollowed(ENOENT);
    if (static_cast<size_t>(n) >= sizeof target ||
        !FollowOneLink(out, size, target, static_cast<size_t>(n)))
      return NotFollowed(ENAMETOOLONG);
  }
  return NotFollowed(ELOOP);
}

static bool IsDirectory(const HostDirectory *dir, const struct stat &st) {
  return S_ISDIR(st.st_mode) && st.st_dev == dir->device && st.st_ino == dir->inode;
}

bool HostOpenDirectory(const char *path, HostDirectory *dir) {
  dir->handle = -1;
  size_t length = strnlen(path, sizeof dir->path);
  if (length == sizeof dir->path)
    return NotFollowed(ENAMETOOLONG);
  memcpy(dir->path, path, length + 1);
  int fd = ActivePosixCalls->Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(false);
  struct stat st;
  if (ActivePosixCalls->Fstat(fd, &st) != 0) {
    RecordHostError(errno);
    ActivePosixCalls->Close(fd);
    return false;
  }
  dir->handle = fd;
  dir->device = st.st_dev;
  dir->inode = st.st_ino;
  return true;
}

bool HostIsDirectoryInPlace(const HostDirectory *dir) {
  struct stat st;
  return ActivePosixCalls->Stat(dir->path, &st) == 0 && IsDirectory(dir, st);
}

void HostCloseDirectory(HostDirectory *dir) {
  if (dir->handle >= 0)
    ActivePosixCalls->Close(dir->handle);
  dir->handle = -1;
}

bool HostDescribeName(const HostDirectory *dir, const char *name, HostNameInfo *info) {
  *info = HostNameInfo{kHostNothing, false, 0, 0, 0};
  struct stat st;
  if (ActivePosixFollowCalls->Fstatat(dir->handle, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || RecordedFailure(false);
  info->kind = S_ISREG(st.st_mode) ? kHostRegular : kHostOther;
  info->owned = st.st_uid == ActivePosixFollowCalls->Geteuid();
  info->mode = st.st_mode & 07777;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  return true;
}

// A write that makes no progress, and gives no reason, is an I/O error.
static bool WriteWhole(int fd, const void *bytes, size_t n) {
  const char *p = static_cast<const char *>(bytes);
  for (size_t done = 0; done < n;) {
    ssize_t put = ActivePosixCalls->Write(fd, p + done, n - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put == 0)
      errno = EIO;
    if (put <= 0)
      return RecordedFailure(false);
    done += static_cast<size_t>(put);
  }
  return true;
}

// The bits are set before any byte is written, so that the file is never
// open to more than they let in.
static bool WriteNewFile(int fd, unsigned mode, const void *bytes, size_t n) {
  if (ActivePosixFollowCalls->Fchmod(fd, static_cast<mode_t>(mode)) != 0)
    return RecordedFailure(false);
  return WriteWhole(fd, bytes, n);
}

// An exchange leaves the replaced file under temp, *exchanged, to be
// removed: a rename over a file makes some file systems (ext4) write the new
// one's blocks out at once.  Only a regular file is exchanged, never a
// directory put there, which the rename refuses.  Without a file under the
// name (ENOENT), or on a file system that cannot exchange (EINVAL), the new
// file is renamed.
static bool PutUnderName(const HostDirectory *dir, const char *temp, const char *name,
                         bool exchange, bool *exchanged) {
  *exchanged = exchange && ActivePosixFollowCalls->Renameat2(dir->handle, temp, dir->handle, name,
                                                             RENAME_EXCHANGE) == 0;
  if (*exchanged)
    return true;
  if (exchange && errno != ENOENT && errno != EINVAL)
    return false;
  return ActivePosixFollowCalls->Renameat(dir->handle, temp, dir->handle, name) == 0;
}

// The replaced file's watch goes before the file itself, whose removal is
// then the one event of it left.
bool HostReplaceFile(const HostDirectory *dir, HostWatch *watch, const char *temp, const char *name,
                     bool exchange, unsigned mode, const void *bytes, size_t n) {
  int fd = ActivePosixFollowCalls->Openat(
      dir->handle, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return RecordedFailure(false);
  bool written = WriteNewFile(fd, mode, bytes, n);
  int number = written ? HostWatchOpenFile(watch, fd) : -1;
  written = written && number >= 0;
  if (ActivePosixCalls->Close(fd) != 0 && written)
    written = RecordedFailure(false);
  bool exchanged = false;
  if (written && PutUnderName(dir, temp, name, exchange, &exchanged)) {
    HostUnwatch(watch, watch->file);
    watch->file = number;
    return !exchanged || HostRemoveName(dir, temp);
  }
  if (written)
    RecordHostError(errno);
  HostUnwatch(watch, number);
  (void)ActivePosixFollowCalls->Unlinkat(dir->handle, temp, 0);  // the reason is the failure's
  return false;
}

// umask() is asked by setting it; it is set back at once.
unsigned HostNewFileMode() {
  mode_t mask = ActivePosixFollowCalls->Umask(022);
  (void)ActivePosixFollowCalls->Umask(mask);
  return 0666 & ~mask;
}

bool HostRemoveName(const HostDirectory *dir, const char *name) {
  return ActivePosixFollowCalls->Unlinkat(dir->handle, name, 0) == 0 || RecordedFailure(false);
}

// The process id that the holder wrote, 0 when none can be read.
static long ReadHolder(int fd) {
  char text[32];
  if (ActivePosixCalls->Lseek(fd, 0, SEEK_SET) != 0)
    return 0;
  ssize_t n = ActivePosixCalls->Read(fd, text, sizeof text - 1);
  if (n <= 0)
    return 0;
  text[n] = '\0';
  long pid = strtol(text, nullptr, 10);
  return pid > 0 ? pid : 0;
}

// The id only tells a person which process to look at: a lock held without
// it is still held.
static void WriteHolder(int fd) {
  char text[32];
  int n = snprintf(text, sizeof text, "%ld\n", static_cast<long>(ActivePosixFollowCalls->Getpid()));
  if (ActivePosixCalls->Ftruncate(fd, 0) == 0 && ActivePosixCalls->Lseek(fd, 0, SEEK_SET) == 0)
    (void)WriteWhole(fd, text, static_cast<size_t>(n));
}

// A lock file that is not a regular file of this user's could be anybody's:
// it is neither locked nor written.
static int OpenLockFile(const HostDirectory *dir, const char *name) {
  int fd = ActivePosixFollowCalls->Openat(dir->handle, name,
                                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return RecordedFailure(-1);
  struct stat st;
  bool described = ActivePosixCalls->Fstat(fd, &st) == 0;
  if (described && S_ISREG(st.st_mode) && st.st_uid == ActivePosixFollowCalls->Geteuid())
    return fd;
  RecordHostError(described ? kPosixNotYours : errno);
  ActivePosixCalls->Close(fd);
  return -1;
}

HostClaimResult HostClaimLockFile(const HostDirectory *dir, const char *name, int *handle,
                                  long *holder) {
  *handle = -1;
  *holder = 0;
  int fd = OpenLockFile(dir, name);
  if (fd < 0)
    return kHostClaimFailed;
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (ActivePosixFollowCalls->LockOpenFile(fd, F_OFD_SETLK, &lock) == 0) {
    WriteHolder(fd);
    *handle = fd;
    return kHostClaimed;
  }
  if (PosixMeansNoLocks(errno)) {
    *handle = fd;
    return kHostClaimNoLocks;
  }
  bool taken = errno == EAGAIN || errno == EACCES;
  RecordHostError(errno);
  if (taken)
    *holder = ReadHolder(fd);
  ActivePosixCalls->Close(fd);
  return taken ? kHostClaimTaken : kHostClaimFailed;
}

HostHolderResult HostLockFileHolder(const HostDirectory *dir, const char *name, long *holder) {
  *holder = 0;
  int fd = ActivePosixFollowCalls->Openat(dir->handle, name,
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT)
    return kHostNoHolder;
  if (fd < 0)
    return RecordedFailure(kHostHolderUnknown);
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  HostHolderResult result = kHostHolderUnknown;
  if (ActivePosixFollowCalls->LockOpenFile(fd, F_OFD_GETLK, &lock) != 0)
    RecordHostError(errno);
  else if (lock.l_type == F_UNLCK)
    result = kHostNoHolder;
  else
    result = kHostHeld;
  if (result == kHostHeld)
    *holder = ReadHolder(fd);
  ActivePosixCalls->Close(fd);
  return result;
}

// A FIFO or a device is looked at before it is opened: opening one can
// wake its other end, or do what the device does on an open.
int HostOpenUnread(const char *path) {
  HostPath host;
  if (!ToHostPath(path, &host)) {
    RecordHostError(ENAMETOOLONG);
    return -1;
  }
  struct stat st;
  if (ActivePosixCalls->Stat(host.name, &st) != 0)
    return RecordedFailure(-1);
  if (!S_ISREG(st.st_mode)) {
    RecordHostError(kPosixNotRegular);
    return -1;
  }
  int fd = ActivePosixCalls->Open(host.name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(-1);
  bool described = ActivePosixCalls->Fstat(fd, &st) == 0;
  if (described && S_ISREG(st.st_mode))
    return fd;
  RecordHostError(described ? kPosixNotRegular : errno);
  ActivePosixCalls->Close(fd);
  return -1;
}

// A name already there is taken when it is a directory: another process
// may have made it meanwhile.
static bool MakeDirectory(const char *path) {
  if (ActivePosixFollowCalls->Mkdir(path, 0700) == 0)
    return true;
  if (errno != EEXIST)
    return RecordedFailure(false);
  struct stat st;
  if (ActivePosixCalls->Stat(path, &st) != 0)
    return RecordedFailure(false);
  return S_ISDIR(st.st_mode) || NotFollowed(ENOTDIR);
}

bool HostMakeDirectories(const char *path, size_t keep) {
  HostPath host;
  if (!ToHostPath(path, &host))
    return NotFollowed(ENAMETOOLONG);
  char *dir = host.name;
  size_t length = strlen(dir);
  for (size_t at = keep + 1; at <= length; at++) {
    if (dir[at] != '/' && dir[at] != '\0')
      continue;
    char kept = dir[at];
    dir[at] = '\0';
    struct stat st;
    bool there = ActivePosixCalls->Stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    bool made = there || MakeDirectory(dir);
    dir[at] = kept;
    if (!made)
      return false;
  }
  return true;
}
