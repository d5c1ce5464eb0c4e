// The host's file access beneath the text streams and the run driver.
// Paths are quento's own: a host maps their separators at this boundary.
#ifndef QUENTO_IO_HOST_H_
#define QUENTO_IO_HOST_H_

#include <stddef.h>

enum { kHostStandardOutput = 1, kHostStandardError = 2 };

// Each open returns a handle, or -1 when the file cannot be opened.
// HostOpenRead refuses anything but a file that can be set back to its start,
// and stores the size that the file has at the open in *size.
// The two opens for writing never wait, so a FIFO without a reader is a file
// that cannot be opened; writing through the handle then waits as usual.
int HostOpenRead(const char *path, size_t *size);
int HostOpenRewrite(const char *path);  // created if missing, not emptied
int HostOpenAppend(const char *path);   // created if missing
// A handle that only holds a lock on the file at path.
int HostOpenForLock(const char *path);

// Bytes read (0 at the end of the file), or -1 when reading fails.
long HostRead(int handle, void *buf, size_t n);
// Writes n bytes and returns how many reached the file: fewer than n when
// writing failed.
size_t HostWrite(int handle, const void *buf, size_t n);
// Sets the file back to its start; false when it cannot be.
bool HostRewind(int handle);
// Cuts a regular file to length bytes; other files (devices, FIFOs,
// terminals) stay as they are.  False when a regular file cannot be cut.
bool HostCutTo(int handle, size_t length);
// False when closing reports an error, such as data that never reached the disk.
bool HostClose(int handle);

enum HostLockResult {
  kHostLocked,    // held until the handle is closed
  kHostNoLocks,   // the file system has no locks: go on without
  kHostLockBusy,  // held by another process for the whole wait, or refused
};
enum { kHostLockWaitSeconds = 10 };

// Takes an exclusive advisory lock on the file of handle, waiting at most
// kHostLockWaitSeconds for another process to let go of it.
HostLockResult HostLockFile(int handle);

// The current directory in size bytes; false, leaving it empty, when it
// cannot be read or does not fit.
bool HostCurrentDirectory(char *buf, size_t size);

// True when path names the file that handle has open, under any spelling
// or through another hard link; HostIsSamePath when two paths name one file.
bool HostIsSameFile(int handle, const char *path);
bool HostIsSamePath(const char *path, const char *other);

// The host's reason for the last call above that failed, as a code of the
// host's own, 0 before any; and the reason as text for a person ("No such
// file or directory", "Not a regular file").
int HostLastError();
const char *HostErrorText(int error);

#endif  // QUENTO_IO_HOST_H_
