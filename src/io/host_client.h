// The program that runs quento-sig, as a mail client runs its signature
// command: which process it is, told apart from a later one of the same
// id, on which boot, and the clock that times its runs.  Failures leave
// their reason for HostLastError().
#ifndef QUENTO_IO_HOST_CLIENT_H_
#define QUENTO_IO_HOST_CLIENT_H_

#include <stddef.h>
#include <stdint.h>

// A process, by its id and its start time in clock ticks since boot, which
// tells it from a later process given the same id.
struct HostProcess {
  long pid;
  unsigned long long start;
};

// What a process's stat file says of it: its parent's id and its start
// time.  pid 0 is this process.  False when it cannot be read: the process
// is gone, or the file is not as the kernel writes it.
bool HostDescribeProcess(long pid, long *parent, unsigned long long *start);

// The client of this run: its parent, or, where the parent is a shell, the
// nearest process above it that is not one, since a shell that runs a
// command or a script as its child is a new process each time the client
// starts it.  False when a process on the way cannot be told.
bool HostFindClient(HostProcess *client);

// Whether the program at path, an executable's full name, is a shell: its
// last component is that of a line of shells (the text of /etc/shells), or
// one of a few shells that are often left out of it.
bool HostIsShellName(const char *path, const char *shells, size_t length);

enum { kHostBootIdSize = 16 };
// The kernel's id of this boot, its 16 bytes; false when it cannot be read.
bool HostBootId(uint8_t id[kHostBootIdSize]);

// The time since boot, suspend included, in milliseconds, which setting the
// clock does not move; -1 when it cannot be read.
long long HostBootMilliseconds();

#endif  // QUENTO_IO_HOST_CLIENT_H_
