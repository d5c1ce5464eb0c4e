// How this host spells a quento path: every backslash is a separator and
// becomes a slash.  Applied only where a path is handed to the file system.
#ifndef QUENTO_IO_POSIX_PATH_H_
#define QUENTO_IO_POSIX_PATH_H_

#include <string.h>

#include "io/path.h"

// Copies path into out (size bytes) with each backslash turned into a slash.
// Returns false, leaving out empty, when the path does not fit.
inline bool ToHostPath(const char *path, char *out, size_t size) {
  size_t n = strnlen(path, size);
  out[0] = '\0';
  if (n == size)
    return false;
  for (size_t i = 0; i <= n; i++)
    out[i] = path[i] == '\\' ? '/' : path[i];
  return true;
}

#endif  // QUENTO_IO_POSIX_PATH_H_
