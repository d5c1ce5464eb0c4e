// The host's file access beneath the text streams and the run driver.
// Paths are quento's own: a host maps their separators at this boundary.
#ifndef QUENTO_IO_HOST_H_
#define QUENTO_IO_HOST_H_

#include <stddef.h>

enum { kHostStandardOutput = 1 };

// Each open returns a handle, or -1 when the file cannot be opened.
// HostOpenRead refuses anything but a file that can be set back to its start.
int HostOpenRead(const char *path);
int HostOpenWrite(const char *path);   // created or emptied
int HostOpenAppend(const char *path);  // created if missing

// Bytes read (0 at the end of the file), or -1 when reading fails.
long HostRead(int handle, void *buf, size_t n);
// Writes all n bytes; false when any of them could not be written.
bool HostWrite(int handle, const void *buf, size_t n);
// Sets the file back to its start; false when it cannot be.
bool HostRewind(int handle);
// False when closing reports an error, such as data that never reached the disk.
bool HostClose(int handle);

// The current directory in size bytes; false, leaving it empty, when it
// cannot be read or does not fit.
bool HostCurrentDirectory(char *buf, size_t size);

// True when path names the file that handle has open, under any spelling
// or through another hard link.
bool HostIsSameFile(int handle, const char *path);

#endif  // QUENTO_IO_HOST_H_
