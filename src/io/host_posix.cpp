// The host's file access on a POSIX system, made through the table of
// posix_calls.h.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/host.h"
#include "io/posix_calls.h"
#include "io/posix_path.h"

// open() takes its mode only as a variadic argument.
static int OpenFile(const char *path, int flags, mode_t mode) {
  return open(path, flags, mode);
}

const PosixCalls HostPosixCalls = {
    OpenFile, read, write, lseek, close, fstat, stat, getcwd,
};

const PosixCalls *ActivePosixCalls = &HostPosixCalls;

static int OpenHostPath(const char *path, int flags) {
  char host[kPathSize];
  if (!ToHostPath(path, host, sizeof host))
    return -1;
  return ActivePosixCalls->Open(host, flags | O_CLOEXEC, 0666);
}

// Opened without blocking, so that naming a FIFO cannot hang the run before
// the file type is known.
int HostOpenRead(const char *path) {
  int fd = OpenHostPath(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  struct stat st;
  if (ActivePosixCalls->Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ActivePosixCalls->Close(fd);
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
  do
    got = ActivePosixCalls->Read(handle, buf, n);
  while (got < 0 && errno == EINTR);
  return got;
}

bool HostWrite(int handle, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t put = ActivePosixCalls->Write(handle, p, n);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool HostRewind(int handle) {
  return ActivePosixCalls->Lseek(handle, 0, SEEK_SET) == 0;
}

bool HostClose(int handle) {
  return ActivePosixCalls->Close(handle) == 0;
}

bool HostCurrentDirectory(char *buf, size_t size) {
  if (ActivePosixCalls->Getcwd(buf, size) != nullptr)
    return true;
  buf[0] = '\0';
  return false;
}

bool HostIsSameFile(int handle, const char *path) {
  char host[kPathSize];
  struct stat open_file, named;
  if (!ToHostPath(path, host, sizeof host) || ActivePosixCalls->Fstat(handle, &open_file) != 0 ||
      ActivePosixCalls->Stat(host, &named) != 0)
    return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}
