// The host's file access beneath the text streams and the run driver.
// Paths are quento's own: a host maps their separators at this boundary.
#ifndef QUENTO_IO_HOST_H_
#define QUENTO_IO_HOST_H_

#include <stddef.h>

enum { kHostStandardOutput = 1, kHostStandardError = 2 };

// Two records name one file when their devices and inodes are equal; each
// is any record of the host's that holds both (HostFileInfo, HostNameInfo,
// HostFileId...).
template <typename A, typename B>
bool IsSameFile(const A &a, const B &b) {
  return a.device == b.device && a.inode == b.inode;
}

// A file's device and inode alone.
struct HostFileId {
  unsigned long long device, inode;
};

// What an open learnt of the file, kept so that no later question about it
// needs another call.
struct HostFileInfo {
  bool regular;  // a regular file: one that is locked, cut and set back to its start
  bool created;  // HostOpenAppend: this open created the file
  unsigned long long device, inode;
  size_t size;  // the file's size at the open
};

// Each open returns a handle and fills *info, or returns -1 when the file
// cannot be opened.  HostOpenRead refuses anything but a regular file.  The
// two opens for writing never wait, so a FIFO without a reader is a file that
// cannot be opened; a file that is not regular stays non-blocking, and
// writing to it waits a bounded time (HostWrite).
int HostOpenRead(const char *path, HostFileInfo *info);
int HostOpenRewrite(const char *path, HostFileInfo *info);  // created if missing, not emptied
int HostOpenAppend(const char *path, HostFileInfo *info);   // created if missing
// A second handle of the same open file, sharing its lock; -1 on failure.
int HostDuplicate(int handle);

// Bytes read (0 at the end of the file), or -1 when reading fails.
long HostRead(int handle, void *buf, size_t n);

// The waiting of one stream's writes: kHostWaitSeconds in all, counted from
// the first write that had to wait.  All zero: none has waited yet.
struct HostWait {
  long long deadline_ms;
};
// Writes n bytes and returns how many reached the file: fewer than n when
// writing failed, or when a file that stops taking bytes (a FIFO whose reader
// sleeps) has used up the wait.
size_t HostWrite(int handle, const void *buf, size_t n, HostWait *wait);
// Sets the file back to its start; false when it cannot be.
bool HostRewind(int handle);
// Cuts a regular file to length bytes; false when it cannot be cut.
bool HostCutTo(int handle, size_t length);
// False when closing reports an error, such as data that never reached the disk.
bool HostClose(int handle);

enum HostLockResult {
  kHostLocked,    // held until the handle is closed
  kHostNoLocks,   // the file system has no locks: go on without
  kHostLockBusy,  // held by another process for the whole wait, or refused
};
enum { kHostWaitSeconds = 10 };

// Takes an exclusive advisory lock on the file of handle, waiting at most
// kHostWaitSeconds for another process to let go of it.
HostLockResult HostLockFile(int handle);

// The current directory in size bytes; false, leaving it empty, when it
// cannot be read or does not fit.
bool HostCurrentDirectory(char *buf, size_t size);

// True when path names the opened file of info, under any spelling or
// through another hard link; HostIsSamePath when two paths name one file.
bool HostIsFileAt(const HostFileInfo *info, const char *path);
bool HostIsSamePath(const char *path, const char *other);
// Removes path while it still names the opened file of info; false when it
// names another file or none, or cannot be removed.
bool HostRemoveFileAt(const HostFileInfo *info, const char *path);

// A reader that goes away makes a write fail instead of ending the process.
void HostIgnoreBrokenPipes();

// What path names: nothing, a regular file, or a file of another kind.
enum HostPathKind { kHostNothing, kHostRegular, kHostOther };
HostPathKind HostKindOfPath(const char *path);
// Whether path names a directory, also through a link.
bool HostIsDirectory(const char *path);

// The columns that the character of a Unicode code point takes on a
// terminal, by the C library's rule for a UTF-8 locale (0 for a combining
// mark, 2 for a wide character), between HostStartCharWidths and
// HostStopCharWidths; -1 where it cannot tell, and for every character but
// ASCII when the host has no UTF-8 locale installed.  The locale is the
// caller's alone: the rest of the program keeps its own.
void HostStartCharWidths();
int HostCharWidth(unsigned long code);
void HostStopCharWidths();

// The monotonic clock in milliseconds, or -1 when it cannot be read.
long long HostMonotonicMilliseconds();

// The host's reason for the last call above that failed, as a code of the
// host's own, 0 before any; and the reason as text for a person ("No such
// file or directory", "Not a regular file").  The follower's calls
// (host_follow.h) record theirs here too.
int HostLastError();
const char *HostErrorText(int error);

#endif  // QUENTO_IO_HOST_H_
