// The follower's part of the host layer: the links of the file it follows,
// that file's directory held open so that every name it writes is in the
// directory it watches, the new files it puts under the followed name, a
// lock file of its own beside them, the watches on the directory and on the
// file under the name, and the signals that stop it.  Failures leave their
// reason for HostLastError().
#ifndef QUENTO_IO_HOST_FOLLOW_H_
#define QUENTO_IO_HOST_FOLLOW_H_

#include <stddef.h>

#include "io/host.h"
#include "io/path.h"

// The name that path comes to once its final symbolic links are followed,
// in out (size bytes); path itself when it is no link.  False when the
// links loop, the name does not fit, or a link is one that the kernel
// protects others from: another user's, in a sticky directory that others
// may write and that the link's owner does not own.
bool HostFollowLinks(const char *path, char *out, size_t size);

// The longest path of a directory on this host, its zero included: the
// follower's directory is bounded by the host, not by quento's paths.
enum { kHostDirectorySize = 4096 };

// A directory held open, and the absolute path by which it was found.
struct HostDirectory {
  int handle;  // -1 when none is open
  unsigned long long device, inode;
  char path[kHostDirectorySize];
};

// Opens the directory at path, which begins with a slash; false, with none
// open, when it cannot be.
bool HostOpenDirectory(const char *path, HostDirectory *dir);
// Whether the directory held is one to write into: owned by this user or
// the superuser, and written by no one else but where the sticky bit keeps
// each one's names their own (a group that is this user's alone counts as
// this user).  False, with the reason, when it is not or cannot be asked.
bool HostIsDirectoryTrusted(const HostDirectory *dir);
// Where dir's path stands now.
enum HostDirectoryPlace {
  kHostInPlace,  // it names the directory held
  kHostMoved,    // that directory, or one above it, was renamed or removed
  kHostUnseen,   // it cannot be looked at now (HostLastError says why)
};
HostDirectoryPlace HostPlaceOfDirectory(const HostDirectory *dir);
void HostCloseDirectory(HostDirectory *dir);

// What a name in an open directory stands for, a symbolic link not followed.
struct HostNameInfo {
  HostPathKind kind;
  bool owned;     // by this process's effective user
  unsigned mode;  // the permission bits
  unsigned long long device, inode;
};
// False when the name cannot be looked at; a name that is not there is
// kHostNothing.
bool HostDescribeName(const HostDirectory *dir, const char *name, HostNameInfo *info);

struct HostWatch;
// Writes n bytes into a new file temp in dir, created only where nothing of
// that name stands, with the permission bits mode, adds watch's file watch
// to it, and puts it under name, which replaces whatever stands there (a
// file, or a link, never followed); the replaced file's watch, watch->file,
// is removed, and the new file's takes its place.  No file goes under the
// name without its watch.  With exchange, a regular file stands there: the
// two are exchanged and the old one removed.  False when any of it fails;
// temp is removed then, and watch->file is kept.
bool HostReplaceFile(const HostDirectory *dir, HostWatch *watch, const char *temp, const char *name,
                     bool exchange, unsigned mode, const void *bytes, size_t n);
bool HostRemoveName(const HostDirectory *dir, const char *name);
// Writes n bytes into a new file temp in dir, mode 0600, and renames it
// onto name, so that a reader finds the old file or the new one, whole.
// False when any of it fails; temp is removed then.
bool HostPutFile(const HostDirectory *dir, const char *temp, const char *name, const void *bytes,
                 size_t n);
// Reads the file name in dir, a regular file of this user's with one name,
// opened never through a link and never waiting, into buf: at most size
// bytes, their number in *n.  False when it cannot be opened or read, or is
// no such file.
bool HostReadOwnFile(const HostDirectory *dir, const char *name, char *buf, size_t size, size_t *n);

// The names in an open directory, one at a time, "." and ".." left out.
struct HostNames {
  void *stream;  // null when none is open
};
bool HostStartNames(const HostDirectory *dir, HostNames *names);
enum HostNameResult { kHostName, kHostNoMoreNames, kHostNamesFailed };
// The next name, in name (kHostNameSize bytes).
HostNameResult HostNextName(HostNames *names, char *name);
void HostEndNames(HostNames *names);

// The permission bits that a new file made for everyone to read and write
// gets from this process's umask.
unsigned HostNewFileMode();

// A lock file's lock, held while its handle is open.  The lock does not
// tell who holds it, so the holder writes "PID STARTTIME TAGLINE" into the
// file, in one write of a fixed width at its start: its process id, the
// process's start time (which tells a process from a later one of the same
// id) and what the followed file holds.
enum {
  kHostTaglineUnknown = -2,  // not told yet, or not by this holder
  kHostTaglineOther = -1,    // another program's file
};
struct HostLock {
  int handle;  // -1 when none is open
  bool held;   // false on a file system without locks
  unsigned long long device, inode;
  long pid;  // this process, as the file tells it
  unsigned long long start;
};
// Who holds a lock file: pid 0 when that cannot be told for sure (the
// file's process is not there any more, or not yet written), and what the
// file it follows holds: a tagline's number or kHostTagline*.
struct HostHolder {
  long pid;
  int tagline;
};
enum HostClaimResult {
  kHostClaimed,       // held, lock->handle open
  kHostClaimNoLocks,  // the file system has no locks: none held, lock->handle open
  kHostClaimTaken,    // another process holds it, *holder who
  kHostClaimFailed,   // the lock file cannot be opened, or is not a regular file of this
                      // user's with one name
};
// Opens or creates (mode 0600) the lock file name in dir, never through a
// link, takes its lock and writes its holder, with a tagline unknown.
HostClaimResult HostClaimLockFile(const HostDirectory *dir, const char *name, HostLock *lock,
                                  HostHolder *holder);
// Writes what the followed file holds into the holder's text of lock.
void HostTellLockTagline(const HostLock *lock, int tagline);
// Whether the lock file name in dir is still the file that lock holds.
// False when it is not, or when it cannot be told.
bool HostIsLockFileInPlace(const HostDirectory *dir, const char *name, const HostLock *lock);
void HostReleaseLock(HostLock *lock);

// Whether a process holds the lock of the lock file name in dir, asked
// without taking it and without writing the file.
enum HostHolderResult {
  kHostNoHolder,       // none holds it, or there is no lock file
  kHostHeld,           // one does, *holder who
  kHostHolderUnknown,  // the file cannot be opened or asked (HostLastError says why)
};
HostHolderResult HostLockFileHolder(const HostDirectory *dir, const char *name, HostHolder *holder);

// Opens the regular file at path to be read without its close counting as
// a read for a follower: for reading and writing, never creating it, never
// waiting.  -1 when it cannot be opened so (a file that may not be written,
// a read-only file system) or is not a regular file, which is not opened.
int HostOpenUnread(const char *path);

// Makes each missing directory of path, mode 0700, from the first one after
// its first keep bytes down to path itself; the keep bytes name one that
// must be there.  False, with the reason, when one cannot be made, a name
// on the way is not a directory, or one of those made or found is not
// trusted as HostIsDirectoryTrusted trusts.
bool HostMakeDirectories(const char *path, size_t keep);

// The signals that stop a follower: termination, interrupt and hang-up.
struct HostStopSignals {
  unsigned taken;  // bit i: stop signal i is blocked, to be taken by the watch
  unsigned added;  // bit i: blocked by HostBlockStopSignals, not before
};
// Blocks each stop signal that is not ignored, so that it waits to be taken
// by HostAwaitWatch: one that comes before then is held, not lost.  An
// ignored one stays ignored (a follower under nohup, or in the background of
// a shell that is not interactive).  False when the signals cannot be asked.
bool HostBlockStopSignals(HostStopSignals *signals);
// Unblocks what HostBlockStopSignals blocked.
void HostRestoreStopSignals(const HostStopSignals *signals);

// What the watches tell: the directory's of the names in it, a file's of
// the opens and closes of that file, whatever name it has.
enum HostWatchKind {
  kHostWatchOpened,       // a program opened the file
  kHostWatchClosedRead,   // a program that opened it without writing closed it
  kHostWatchClosedWrite,  // a program that opened it for writing closed it
  kHostWatchArrived,      // the name was created, or a file was renamed to it
  kHostWatchLeft,         // the name was removed, or its file renamed away
  kHostWatchOverflow,     // events were lost (name is empty)
  kHostWatchGone,         // the directory itself went: no more events (name is empty)
};
enum { kHostNameSize = 256 };  // a directory entry's name and its zero
struct HostWatchEvent {
  HostWatchKind kind;
  int watch;                 // the watch's number: the directory's, or a file's; -1 for an overflow
  unsigned cookie;           // the one of both halves of a rename; 0 for any other event
  char name[kHostNameSize];  // in the directory; empty for a file watch's event
};

// The watches of a follower and its stop signals, as descriptors, and the
// events of its last read, taken one at a time.  The buffer holds at least
// one event with the longest name, and the rename's other half after it.
enum { kHostWatchBufferSize = 4096 + 2 * (16 + kHostNameSize) };
struct HostWatch {
  int events;     // the watches, -1 when none
  int signals;    // the stop signals, as a file
  int directory;  // the directory's watch
  int file;       // the watch of the follower's file under the name, -1 when none
  // The follower's new file: its exchange of that file and the name's moves
  // the replaced file there, which is no leaving of the name.
  char name[kHostNameSize], temp[kHostNameSize];
  size_t pos, length;
  alignas(4) unsigned char buffer[kHostWatchBufferSize];
};

// Starts a watch on dir, by its path, for the followed name and the
// follower's new file temp beside it, and takes the stop signals through
// it.  False, with nothing left open, when either cannot be had.
bool HostStartWatch(HostWatch *watch, const HostDirectory *dir, const char *name, const char *temp,
                    const HostStopSignals *signals);
void HostEndWatch(HostWatch *watch);

// Adds a file watch to the file that stands under name in dir now, a link
// not followed; on a file already watched the kernel gives that watch's
// number.  The number, or -1 when no file is there or it cannot be watched
// (HostLastError says why).
int HostWatchName(HostWatch *watch, const HostDirectory *dir, const char *name);
// The same for the file open as fd, by its descriptor, whatever its name.
int HostWatchOpenFile(HostWatch *watch, int fd);
// Removes a file watch; one that the kernel has dropped with its file is
// gone already.
void HostUnwatch(HostWatch *watch, int number);

enum HostAwaitResult { kHostAwaitEvents, kHostAwaitTimeout, kHostAwaitStop, kHostAwaitFailed };
// Waits at most timeout_ms (-1: without limit) for the watch's events or a
// stop signal; a stop signal counts first.
HostAwaitResult HostAwaitWatch(HostWatch *watch, long long timeout_ms);

enum HostNextResult { kHostNextEvent, kHostNoEvent, kHostNextFailed };
// The next event that has arrived.
HostNextResult HostNextWatchEvent(HostWatch *watch, HostWatchEvent *event);

#endif  // QUENTO_IO_HOST_FOLLOW_H_
