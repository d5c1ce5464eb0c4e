// The host's file access on a POSIX system.
#include "app/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix_path.h"

// Each path passed in goes through ToHostPath before the system sees it, and one that fails there
// counts as a failed call; handles are plain descriptors, released with HostClose.
enum { kHostPathSize = 260 };

static int OpenHostPath(const char *path, int flags) {
  char host[kHostPathSize];
  if (!ToHostPath(path, host, sizeof host))
    return -1;
  // The mode matters only with O_CREAT, and the umask narrows it.
  return open(host, flags | O_CLOEXEC, 0666);
}

// Opened without blocking, so that naming a FIFO cannot hang the run before
// the file type is known.
int HostOpenRead(const char *path) {
  int fd = OpenHostPath(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat st;
  // Asking the descriptor, not the path, checks the very file that was opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

int HostOpenWrite(const char *path) {
  return OpenHostPath(path, O_WRONLY | O_CREAT | O_TRUNC);
}

int HostOpenAppend(const char *path) {
  return OpenHostPath(path, O_WRONLY | O_CREAT | O_APPEND);
}

long HostRead(int handle, void *buf, size_t n) {
  ssize_t got;
  // A signal before any byte arrived is no failure, so the read is repeated.
  do
    got = read(handle, buf, n);
  while (got < 0 && errno == EINTR);
  return got;
}

bool HostWrite(int handle, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t put = write(handle, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    // A short write goes on with the rest: 4 of 10 bytes taken leaves 6.
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool HostRewind(int handle) {
  return lseek(handle, 0, SEEK_SET) == 0;
}

bool HostClose(int handle) {
  return close(handle) == 0;
}

bool HostCurrentDirectory(char *buf, size_t size) {
  if (getcwd(buf, size) != nullptr)
    return true;
  buf[0] = '\0';
  return false;
}

bool HostIsSameFile(int handle, const char *path) {
  char host[kHostPathSize];
  struct stat open_file, named;
  if (!ToHostPath(path, host, sizeof host) || fstat(handle, &open_file) != 0 ||
      stat(host, &named) != 0)
    return false;
  // Inode numbers are unique only within one device, so both must match.
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}
