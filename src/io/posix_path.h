// How this host spells a quento path: every backslash is a separator and
// becomes a slash.  Applied only where a path is handed to the file system.
#ifndef QUENTO_IO_POSIX_PATH_H_
#define QUENTO_IO_POSIX_PATH_H_

#include <string.h>

#include "io/path.h"

// A quento path as this host spells it, in a buffer of its own.
struct HostPath {
  char name[kPathSize];
};

// Spells path in *host, each backslash turned into a slash.  Returns false,
// leaving it empty, when the path does not fit; the caller says why.
inline bool ToHostPath(const char *path, HostPath *host) {
  size_t n = strnlen(path, sizeof host->name);
  host->name[0] = '\0';
  if (n == sizeof host->name)
    return false;
  for (size_t i = 0; i <= n; i++)
    host->name[i] = path[i] == '\\' ? '/' : path[i];
  return true;
}

#endif  // QUENTO_IO_POSIX_PATH_H_
