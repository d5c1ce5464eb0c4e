// The follower's files on a POSIX system: the links of the followed file,
// its directory's descriptor, through which every name beside it is made,
// and the lock file.  Made through the table of posix_calls.h.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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
    sigprocmask, signalfd, pwrite, getpwuid, getgrgid, fdopendir, readdir, closedir,
};
// clang-format on

const PosixFollowCalls *ActivePosixFollowCalls = &HostPosixFollowCalls;

static_assert(kHostDirectorySize == PATH_MAX, "the follower's directory is bounded by the host");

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

// Records error as the reason of the failure; returns false.
static bool FailWithError(int error) {
  RecordHostError(error);
  return false;
}

// The kernel's rule where fs.protected_symlinks is set, kept whatever it
// says, for the superuser too: another user's link is not followed out of
// a sticky directory that others may write, unless that directory's owner
// owns the link.  A directory that cannot be looked at protects its links.
static bool IsProtectedLink(const char *link, const struct stat &st) {
  if (st.st_uid == ActivePosixFollowCalls->Geteuid())
    return false;
  char dir[kPathSize] = ".";
  size_t length = DirectoryLength(link);
  if (length > 0) {
    length = length > 1 ? length - 1 : 1;  // its slash, but the root's
    memcpy(dir, link, length);
    dir[length] = '\0';
  }
  struct stat parent;
  if (ActivePosixCalls->Stat(dir, &parent) != 0)
    return true;
  const mode_t kShared = S_ISVTX | S_IWOTH;
  return (parent.st_mode & kShared) == kShared && parent.st_uid != st.st_uid;
}

bool HostFollowLinks(const char *path, char *out, size_t size) {
  enum { kMostLinks = 40 };  // as the kernel follows at most
  HostPath host;
  if (!ToHostPath(path, &host) || strlen(host.name) >= size)
    return FailWithError(ENAMETOOLONG);
  memcpy(out, host.name, strlen(host.name) + 1);
  for (int hops = 0; hops < kMostLinks; hops++) {
    struct stat st;
    if (ActivePosixFollowCalls->Lstat(out, &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    if (IsProtectedLink(out, st))
      return FailWithError(kPosixForeignLink);
    char target[kPathSize];
    ssize_t n = ActivePosixFollowCalls->Readlink(out, target, sizeof target);
    if (n <= 0)
      return n < 0 ? RecordedFailure(false) : FailWithError(ENOENT);
    if (static_cast<size_t>(n) >= sizeof target ||
        !FollowOneLink(out, size, target, static_cast<size_t>(n)))
      return FailWithError(ENAMETOOLONG);
  }
  return FailWithError(ELOOP);
}

static bool IsDirectory(const HostDirectory *dir, const struct stat &st) {
  return S_ISDIR(st.st_mode) && IsSameFile(*dir, FileIdOf(st));
}

bool HostOpenDirectory(const char *path, HostDirectory *dir) {
  dir->handle = -1;
  size_t length = strnlen(path, sizeof dir->path);
  if (length == sizeof dir->path)
    return FailWithError(ENAMETOOLONG);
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

// A group is the user's own when it is the user's group, named as the user,
// and lists no one else: a private group, whose write bit is the user's.
static bool IsUsersOwnGroup(gid_t gid, uid_t uid) {
  const struct passwd *user = ActivePosixFollowCalls->Getpwuid(uid);
  if (user == nullptr || user->pw_gid != gid || strlen(user->pw_name) >= kHostNameSize)
    return false;
  char name[kHostNameSize];
  memcpy(name, user->pw_name, strlen(user->pw_name) + 1);
  const struct group *group = ActivePosixFollowCalls->Getgrgid(gid);
  if (group == nullptr || strcmp(group->gr_name, name) != 0)
    return false;
  for (char *const *member = group->gr_mem; *member != nullptr; member++)
    if (strcmp(*member, name) != 0)
      return false;
  return true;
}

// Why a directory is not one to write into, or 0.  The group's bits are an
// ACL's mask where there is one: a user named in the ACL writes only as it
// lets.
static int DistrustOf(const struct stat &st) {
  uid_t user = ActivePosixFollowCalls->Geteuid();
  if (st.st_uid != user && st.st_uid != 0)
    return kPosixForeignDirectory;
  if ((st.st_mode & S_ISVTX) != 0)
    return 0;
  if ((st.st_mode & S_IWOTH) != 0)
    return kPosixSharedDirectory;
  if ((st.st_mode & S_IWGRP) != 0 && !(st.st_uid == user && IsUsersOwnGroup(st.st_gid, user)))
    return kPosixSharedDirectory;
  return 0;
}

// Judged by the directory opened, not by its name.
static bool IsTrusted(int handle) {
  struct stat st;
  if (ActivePosixCalls->Fstat(handle, &st) != 0)
    return RecordedFailure(false);
  int distrust = DistrustOf(st);
  return distrust == 0 || FailWithError(distrust);
}

bool HostIsDirectoryTrusted(const HostDirectory *dir) {
  return IsTrusted(dir->handle);
}

HostDirectoryPlace HostPlaceOfDirectory(const HostDirectory *dir) {
  struct stat st;
  if (ActivePosixCalls->Stat(dir->path, &st) == 0)
    return IsDirectory(dir, st) ? kHostInPlace : kHostMoved;
  if (errno == ENOENT || errno == ENOTDIR)
    return kHostMoved;
  return RecordedFailure(kHostUnseen);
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

// A new file left by a process that was killed before its rename is in the
// way of O_EXCL: the directory is this user's alone, so it is removed first.
bool HostPutFile(const HostDirectory *dir, const char *temp, const char *name, const void *bytes,
                 size_t n) {
  (void)ActivePosixFollowCalls->Unlinkat(dir->handle, temp, 0);
  int fd = ActivePosixFollowCalls->Openat(
      dir->handle, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return RecordedFailure(false);
  bool written = WriteWhole(fd, bytes, n);
  if (ActivePosixCalls->Close(fd) != 0 && written)
    written = RecordedFailure(false);
  if (written && ActivePosixFollowCalls->Renameat(dir->handle, temp, dir->handle, name) == 0)
    return true;
  if (written)
    RecordHostError(errno);
  (void)ActivePosixFollowCalls->Unlinkat(dir->handle, temp, 0);  // the reason is the failure's
  return false;
}

// Read until the buffer is full or the file ends, so that a file longer
// than the caller's bound is told by a full buffer.
bool HostReadOwnFile(const HostDirectory *dir, const char *name, char *buf, size_t size,
                     size_t *n) {
  *n = 0;
  int fd = ActivePosixFollowCalls->Openat(dir->handle, name,
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(false);
  struct stat st;
  bool described = ActivePosixCalls->Fstat(fd, &st) == 0;
  bool yours = described && S_ISREG(st.st_mode) && st.st_uid == ActivePosixFollowCalls->Geteuid();
  bool read = yours && st.st_nlink == 1;
  if (!read)
    RecordHostError(!described ? errno : yours ? kPosixManyNames : kPosixNotYours);
  while (read && *n < size) {
    ssize_t got = ActivePosixCalls->Read(fd, buf + *n, size - *n);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      read = RecordedFailure(false);
    if (got <= 0)
      break;
    *n += static_cast<size_t>(got);
  }
  ActivePosixCalls->Close(fd);
  return read;
}

bool HostStartNames(const HostDirectory *dir, HostNames *names) {
  names->stream = nullptr;
  int fd = ActivePosixFollowCalls->Openat(dir->handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(false);
  DIR *stream = ActivePosixFollowCalls->Fdopendir(fd);
  if (stream == nullptr) {
    RecordHostError(errno);
    ActivePosixCalls->Close(fd);
    return false;
  }
  names->stream = stream;
  return true;
}

// readdir() tells its end from a failure only by errno.
HostNameResult HostNextName(HostNames *names, char *name) {
  for (;;) {
    errno = 0;
    const struct dirent *entry = ActivePosixFollowCalls->Readdir(static_cast<DIR *>(names->stream));
    if (entry == nullptr)
      return errno == 0 ? kHostNoMoreNames : RecordedFailure(kHostNamesFailed);
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    size_t length = strnlen(entry->d_name, kHostNameSize);
    if (length == kHostNameSize)
      continue;  // longer than any name of this host's: not one to list
    memcpy(name, entry->d_name, length + 1);
    return kHostName;
  }
}

void HostEndNames(HostNames *names) {
  if (names->stream != nullptr)
    (void)ActivePosixFollowCalls->Closedir(static_cast<DIR *>(names->stream));
  names->stream = nullptr;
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

// A process's start time, field 22 of its stat file, which comes after the
// command's name in parentheses; 0 when it cannot be read.
static unsigned long long StartTimeOf(const char *stat_path) {
  int fd = ActivePosixCalls->Open(stat_path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  char text[1024];
  ssize_t n = ActivePosixCalls->Read(fd, text, sizeof text - 1);
  ActivePosixCalls->Close(fd);
  if (n <= 0)
    return 0;
  text[n] = '\0';
  const char *at = strrchr(text, ')');
  if (at == nullptr)
    return 0;
  for (int field = 3; field <= 22; field++) {  // the space before each field up to the 22nd
    at = strchr(at + 1, ' ');
    if (at == nullptr)
      return 0;
  }
  return strtoull(at + 1, nullptr, 10);
}

// "PID STARTTIME TAGLINE\n", always this many bytes, so that each write
// covers the last whole and a reader never sees two writes' bytes mixed.
enum { kHolderTextSize = 10 + 1 + 20 + 1 + 5 + 1 };

static void WriteHolder(const HostLock *lock, int tagline) {
  char field[12] = "-";
  if (tagline == kHostTaglineOther)
    memcpy(field, "none", sizeof "none");
  else if (tagline >= 0)
    (void)snprintf(field, sizeof field, "%d", tagline);
  char text[kHolderTextSize + 1];
  int n = snprintf(text, sizeof text, "%10ld %20llu %5s\n", lock->pid, lock->start, field);
  if (n == kHolderTextSize)  // the id only tells a person: a lock held without it is held
    (void)ActivePosixFollowCalls->Pwrite(lock->handle, text, kHolderTextSize, 0);
}

// The holder's text as written, false when it is not whole.
static bool ReadHolderText(int fd, long *pid, unsigned long long *start, int *tagline) {
  char text[kHolderTextSize + 1];
  if (ActivePosixCalls->Lseek(fd, 0, SEEK_SET) != 0)
    return false;
  ssize_t n = ActivePosixCalls->Read(fd, text, kHolderTextSize);
  if (n != kHolderTextSize || text[kHolderTextSize - 1] != '\n')
    return false;
  text[n] = '\0';
  char *end = nullptr;
  *pid = strtol(text, &end, 10);
  *start = strtoull(end, &end, 10);
  while (*end == ' ')
    end++;
  *tagline = kHostTaglineUnknown;
  if (strncmp(end, "none\n", 5) == 0)
    *tagline = kHostTaglineOther;
  else if (*end >= '0' && *end <= '9')
    *tagline = static_cast<int>(strtol(end, nullptr, 10));
  return *pid > 0 && *start > 0;
}

// A process is named only when it is the one that wrote the text: its
// start time is the text's.  A holder that has not written yet, or the
// text of one that ended, is waited for a little, then told as unknown.
static void ReadHolder(int fd, HostHolder *holder) {
  enum { kTries = 10, kTryMilliseconds = 20 };  // about 200 ms in all
  *holder = HostHolder{0, kHostTaglineUnknown};
  for (int i = 0; i < kTries; i++) {
    long pid = 0;
    unsigned long long start = 0;
    int tagline = kHostTaglineUnknown;
    if (ReadHolderText(fd, &pid, &start, &tagline)) {
      char stat_path[40];
      (void)snprintf(stat_path, sizeof stat_path, "/proc/%ld/stat", pid);
      if (StartTimeOf(stat_path) == start) {
        *holder = HostHolder{pid, tagline};
        return;
      }
    }
    struct timespec pause = {0, kTryMilliseconds * 1000000L};
    (void)ActivePosixCalls->Nanosleep(&pause, nullptr);
  }
}

// A lock file that is not a regular file of this user's could be anybody's,
// and one with another name is another file too: it is neither locked nor
// written.
static int OpenLockFile(const HostDirectory *dir, const char *name, struct stat *st) {
  int fd = ActivePosixFollowCalls->Openat(dir->handle, name,
                                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return RecordedFailure(-1);
  bool described = ActivePosixCalls->Fstat(fd, st) == 0;
  bool yours = described && S_ISREG(st->st_mode) && st->st_uid == ActivePosixFollowCalls->Geteuid();
  if (yours && st->st_nlink == 1)
    return fd;
  RecordHostError(!described ? errno : yours ? kPosixManyNames : kPosixNotYours);
  ActivePosixCalls->Close(fd);
  return -1;
}

HostClaimResult HostClaimLockFile(const HostDirectory *dir, const char *name, HostLock *lock,
                                  HostHolder *holder) {
  *lock = HostLock{-1, false, 0, 0, 0, 0};
  *holder = HostHolder{0, kHostTaglineUnknown};
  struct stat st;
  int fd = OpenLockFile(dir, name, &st);
  if (fd < 0)
    return kHostClaimFailed;
  struct flock request;
  memset(&request, 0, sizeof request);
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  if (ActivePosixFollowCalls->LockOpenFile(fd, F_OFD_SETLK, &request) == 0) {
    *lock = HostLock{fd,
                     true,
                     st.st_dev,
                     st.st_ino,
                     static_cast<long>(ActivePosixFollowCalls->Getpid()),
                     StartTimeOf("/proc/self/stat")};
    WriteHolder(lock, kHostTaglineUnknown);
    return kHostClaimed;
  }
  if (PosixMeansNoLocks(errno)) {
    *lock = HostLock{fd, false, st.st_dev, st.st_ino, 0, 0};
    return kHostClaimNoLocks;
  }
  bool taken = errno == EAGAIN || errno == EACCES;
  RecordHostError(errno);
  if (taken)
    ReadHolder(fd, holder);
  ActivePosixCalls->Close(fd);
  return taken ? kHostClaimTaken : kHostClaimFailed;
}

void HostTellLockTagline(const HostLock *lock, int tagline) {
  if (lock->handle >= 0 && lock->held)
    WriteHolder(lock, tagline);
}

bool HostIsLockFileInPlace(const HostDirectory *dir, const char *name, const HostLock *lock) {
  struct stat st;
  return ActivePosixFollowCalls->Fstatat(dir->handle, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && IsSameFile(*lock, FileIdOf(st));
}

void HostReleaseLock(HostLock *lock) {
  if (lock->handle >= 0)
    ActivePosixCalls->Close(lock->handle);
  lock->handle = -1;
  lock->held = false;
}

HostHolderResult HostLockFileHolder(const HostDirectory *dir, const char *name,
                                    HostHolder *holder) {
  *holder = HostHolder{0, kHostTaglineUnknown};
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
    ReadHolder(fd, holder);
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
  return S_ISDIR(st.st_mode) || FailWithError(ENOTDIR);
}

// The directory at path, as it is when opened.
static bool IsTrustedPath(const char *path) {
  int fd = ActivePosixCalls->Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(false);
  bool trusted = IsTrusted(fd);
  ActivePosixCalls->Close(fd);
  return trusted;
}

bool HostMakeDirectories(const char *path, size_t keep) {
  HostPath host;
  if (!ToHostPath(path, &host))
    return FailWithError(ENAMETOOLONG);
  char *dir = host.name;
  size_t length = strlen(dir);
  for (size_t at = keep + 1; at <= length; at++) {
    if (dir[at] != '/' && dir[at] != '\0')
      continue;
    char kept = dir[at];
    dir[at] = '\0';
    struct stat st;
    bool there = ActivePosixCalls->Stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
    bool made = (there || MakeDirectory(dir)) && IsTrustedPath(dir);
    dir[at] = kept;
    if (!made)
      return false;
  }
  return true;
}
