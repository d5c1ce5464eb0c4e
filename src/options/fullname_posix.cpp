// Full names on this host: a path is folded by its text alone, against the
// current directory unless it starts at the root.  Nothing else of the file system is
// consulted, so a symbolic link or a missing directory makes no difference.
//
// Both "/" and "\\" separate components, since every path that quento hands
// to the file system has its backslashes turned into slashes; the result is
// joined with "/".
#include "options/fullname.h"

#include <limits.h>
#include <string.h>

#include "io/host.h"

// The result is built from its last component leftwards, at the end of the
// target.  A ".." cancels only components to its left, so every component
// written is part of the result and its length is known to fit or not as
// soon as it is written, however long the text that folds away.
struct Folding {
  char *out;  // the target; the result occupies out[pos] to its end
  size_t pos;
  size_t pending;  // ".." components still to cancel one further left
  bool fits;
};

static bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

static void Prepend(Folding *f, const char *bytes, size_t n) {
  if (!f->fits || n > f->pos) {
    f->fits = false;
    return;
  }
  f->pos -= n;
  memcpy(f->out + f->pos, bytes, n);
}

static void FoldComponent(Folding *f, const char *name, size_t n) {
  if (n == 1 && name[0] == '.')
    return;
  if (n == 2 && name[0] == '.' && name[1] == '.') {
    f->pending++;
  } else if (f->pending > 0) {
    f->pending--;
  } else {
    Prepend(f, name, n);
    Prepend(f, "/", 1);
  }
}

// Folds the components of path, last first.  A ".." left over at the root
// has nothing to cancel, which keeps the result at the root.
static void FoldPath(Folding *f, const char *path) {
  size_t end = strlen(path);
  for (;;) {
    while (end > 0 && IsSeparator(path[end - 1]))
      end--;
    if (end == 0)
      return;
    size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1]))
      start--;
    FoldComponent(f, path + start, end - start);
    end = start;
  }
}

bool QueryFullName(const char *value, char *target, size_t size) {
  if (size == 0)
    return false;
  target[0] = '\0';
  target[size - 1] = '\0';
  Folding f = {target, size - 1, 0, true};
  FoldPath(&f, value);
  if (!IsSeparator(value[0])) {
    // As deep as the system allows: a current directory longer than the
    // target can still fold into it.
    char cwd[PATH_MAX];
    if (!HostCurrentDirectory(cwd, sizeof cwd)) {
      target[0] = '\0';
      return false;
    }
    FoldPath(&f, cwd);
  }
  if (f.pos == size - 1)
    Prepend(&f, "/", 1);
  if (!f.fits) {
    target[0] = '\0';
    return false;
  }
  memmove(target, target + f.pos, size - f.pos);
  return true;
}
