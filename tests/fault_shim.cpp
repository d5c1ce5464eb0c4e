// Faults of the real system calls, preloaded into quento by the end-to-end
// tests: an attribute that cannot be stored, and a bad block at a given byte
// of a given file.  Without its environment variables the shim changes
// nothing.
//
//   QUENTO_FAULT_SETXATTR=N       setxattr() and fsetxattr() fail with errno N
//   QUENTO_FAULT_READ_FILE=PATH   read() of that file gets its bytes up to
//   QUENTO_FAULT_READ_AT=N        byte N, then fails with EIO, like a bad block
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

template <typename Function>
static Function Next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

static bool SetxattrFails() {
  const char *error = getenv("QUENTO_FAULT_SETXATTR");
  if (error == nullptr)
    return false;
  errno = static_cast<int>(strtol(error, nullptr, 10));
  return true;
}

extern "C" int setxattr(const char *path, const char *name, const void *value, size_t size,
                        int flags) {
  static auto real =
      Next<int (*)(const char *, const char *, const void *, size_t, int)>("setxattr");
  return SetxattrFails() ? -1 : real(path, name, value, size, flags);
}

extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) {
  static auto real = Next<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr");
  return SetxattrFails() ? -1 : real(fd, name, value, size, flags);
}

// How many bytes of fd can still be read before the bad block; -1 when fd
// is not the file that has one.
static long BeforeBadBlock(int fd) {
  const char *path = getenv("QUENTO_FAULT_READ_FILE");
  const char *at = getenv("QUENTO_FAULT_READ_AT");
  struct stat file, named;
  if (path == nullptr || at == nullptr || fstat(fd, &file) != 0 || stat(path, &named) != 0 ||
      file.st_dev != named.st_dev || file.st_ino != named.st_ino)
    return -1;
  off_t offset = lseek(fd, 0, SEEK_CUR);
  long bad = strtol(at, nullptr, 10);
  return offset < bad ? bad - offset : 0;
}

extern "C" ssize_t read(int fd, void *buf, size_t n) {
  static auto real = Next<ssize_t (*)(int, void *, size_t)>("read");
  long room = BeforeBadBlock(fd);
  if (room == 0) {
    errno = EIO;
    return -1;
  }
  if (room > 0 && n > static_cast<size_t>(room))
    n = static_cast<size_t>(room);
  return real(fd, buf, n);
}
