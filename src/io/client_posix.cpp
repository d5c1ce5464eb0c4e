// The program that runs quento-sig, on Linux: its processes as /proc tells
// them, the boot's id and the boot-time clock.  Made through the table of
// posix_calls.h.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "io/host_client.h"
#include "io/host_follow.h"
#include "io/posix_calls.h"

// The whole of a small file of the kernel's, which gives it in one read,
// with a zero after it; its length, or -1 when it cannot be read.
static long ReadSmallFile(const char *path, char *text, size_t size) {
  int fd = ActivePosixCalls->Open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return RecordedFailure(-1L);
  ssize_t n = ActivePosixCalls->Read(fd, text, size - 1);
  if (n < 0)
    RecordHostError(errno);
  ActivePosixCalls->Close(fd);
  if (n < 0)
    return -1;
  text[n] = '\0';
  return static_cast<long>(n);
}

static bool FailWith(int error) {
  RecordHostError(error);
  return false;
}

// The fields of a stat file come after the command's name in parentheses,
// which may hold blanks and parentheses itself: they are counted from the
// last ')'.  The third is the state, the fourth the parent, the 22nd the
// start time.
bool HostDescribeProcess(long pid, long *parent, unsigned long long *start) {
  char path[40] = "/proc/self/stat";
  if (pid != 0)
    (void)snprintf(path, sizeof path, "/proc/%ld/stat", pid);  // fits
  char text[1024];
  if (ReadSmallFile(path, text, sizeof text) <= 0)
    return false;
  const char *at = strrchr(text, ')');
  for (int field = 3; at != nullptr && field <= 22; field++) {  // the blank before each field
    at = strchr(at + 1, ' ');
    if (at != nullptr && field == 4)
      *parent = strtol(at + 1, nullptr, 10);
  }
  if (at == nullptr) {
    RecordHostError(EINVAL);
    return false;
  }
  *start = strtoull(at + 1, nullptr, 10);
  return *start > 0 || FailWith(EINVAL);
}

// Shells that a system may leave out of /etc/shells, which lists the login
// shells that packages have added: none at all in a container that lacks it.
static const char *const kKnownShells[] = {"sh",   "dash", "bash", "rbash", "ksh",
                                           "mksh", "zsh",  "fish", "tcsh",  "csh"};

// The last component of the n bytes at path.
static const char *LastComponent(const char *path, size_t *n) {
  const char *name = path;
  for (size_t i = 0; i < *n; i++)
    if (path[i] == '/')
      name = path + i + 1;
  *n -= static_cast<size_t>(name - path);
  return name;
}

// Whether the line of /etc/shells at line (n bytes, a comment or a blank
// one included) names a shell called name.
static bool LineNamesShell(const char *line, size_t n, const char *name, size_t length) {
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
    n--;
  if (n == 0 || line[0] == '#')
    return false;
  const char *last = LastComponent(line, &n);
  return n == length && memcmp(last, name, n) == 0;
}

// A shell is told by its name alone, not by the whole of it: /proc gives an
// executable with its links followed (/usr/bin/dash for /bin/sh), and
// /etc/shells names both /bin and /usr/bin where those are one directory.
bool HostIsShellName(const char *path, const char *shells, size_t length) {
  size_t n = strlen(path);
  const char *name = LastComponent(path, &n);
  for (const char *known : kKnownShells)
    if (strlen(known) == n && memcmp(known, name, n) == 0)
      return true;
  for (size_t at = 0; at < length;) {
    const char *end = static_cast<const char *>(memchr(shells + at, '\n', length - at));
    size_t line = end == nullptr ? length - at : static_cast<size_t>(end - (shells + at));
    if (LineNamesShell(shells + at, line, name, n))
      return true;
    at += line + 1;
  }
  return false;
}

// The executable of process pid; false when it cannot be read (another
// user's process).  A file replaced since the process started, as an
// upgrade replaces it, is named with " (deleted)" after its name.
static bool ExecutableOf(long pid, char *out, size_t size) {
  char link[40];
  (void)snprintf(link, sizeof link, "/proc/%ld/exe", pid);  // fits
  ssize_t n = ActivePosixFollowCalls->Readlink(link, out, size - 1);
  if (n < 0)
    return RecordedFailure(false);
  out[n] = '\0';
  static const char kDeleted[] = " (deleted)";
  size_t deleted = sizeof kDeleted - 1;
  if (static_cast<size_t>(n) > deleted && strcmp(out + n - deleted, kDeleted) == 0)
    out[n - deleted] = '\0';
  return true;
}

// /etc/shells is read only for a program that is no known shell.  A list
// longer than the buffer is cut, and its last line with it: the known shells
// are enough.
static bool IsShell(long pid) {
  char executable[kHostDirectorySize];
  if (!ExecutableOf(pid, executable, sizeof executable))
    return false;  // a process that is not this user's is not told, and is no shell of ours
  if (HostIsShellName(executable, "", 0))
    return true;
  char shells[4096];
  long n = ReadSmallFile("/etc/shells", shells, sizeof shells);
  size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  if (length == sizeof shells - 1) {
    const char *last = static_cast<const char *>(memrchr(shells, '\n', length));
    length = last == nullptr ? 0 : static_cast<size_t>(last - shells);
  }
  return HostIsShellName(executable, shells, length);
}

bool HostFindClient(HostProcess *client) {
  enum { kMostShells = 8 };  // a script that runs a script that runs quento-sig, and a few more
  long pid = ActivePosixFollowCalls->Getppid();
  for (int depth = 0; depth < kMostShells; depth++) {
    long parent = 0;
    unsigned long long start = 0;
    if (!HostDescribeProcess(pid, &parent, &start))
      return false;
    *client = HostProcess{pid, start};
    if (parent <= 0 || !IsShell(pid))
      return true;
    pid = parent;
  }
  return true;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The kernel writes the id as 36 characters, 32 hexadecimal digits and four
// dashes between them.
bool HostBootId(uint8_t id[kHostBootIdSize]) {
  char text[64];
  if (ReadSmallFile("/proc/sys/kernel/random/boot_id", text, sizeof text) < 0)
    return false;
  const size_t kDigits = size_t{2} * kHostBootIdSize;
  size_t digits = 0;
  for (const char *at = text; *at != '\0' && *at != '\n'; at++) {
    int value = HexDigit(*at);
    if (*at == '-')
      continue;
    if (value < 0 || digits == kDigits)
      return FailWith(EINVAL);
    if (digits % 2 == 0)
      id[digits / 2] = static_cast<uint8_t>(value << 4);
    else
      id[digits / 2] = static_cast<uint8_t>(id[digits / 2] | value);
    digits++;
  }
  return digits == kDigits || FailWith(EINVAL);
}

long long HostBootMilliseconds() {
  struct timespec now = {0, 0};
  if (ActivePosixCalls->ClockGettime(CLOCK_BOOTTIME, &now) != 0)
    return RecordedFailure(-1LL);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
