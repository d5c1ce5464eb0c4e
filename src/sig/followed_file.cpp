#include "sig/followed_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "io/host.h"
#include "io/host_follow.h"

static const char kStateDirectory[] = "/quento/";      // in the state directory
static const char kHomeStateName[] = "/.local/state";  // in HOME

// A variable's value when it is set, not empty, and, for absolute_only,
// begins with a slash; else null.
static const char *Setting(const char *name, bool absolute_only) {
  const char *value = getenv(name);
  if (value == nullptr || value[0] == '\0' || (absolute_only && value[0] != '/'))
    return nullptr;
  return value;
}

// The length of dir without its trailing slashes: "/" becomes "", so that
// the names made from it begin with one slash.
static size_t WithoutTrailingSlashes(const char *dir) {
  size_t length = strlen(dir);
  while (length > 0 && dir[length - 1] == '/')
    length--;
  return length;
}

// The directories from the first one after keep bytes down to the file's own.
static bool MakeDirectoriesOf(const char *file, size_t keep) {
  char dir[kPathSize];
  size_t length = static_cast<size_t>(strrchr(file, '/') - file);
  memcpy(dir, file, length);
  dir[length] = '\0';
  return HostMakeDirectories(dir, keep);
}

FollowedFileResult StateFile(char *out, size_t size, const char *tail, bool make) {
  const char *state = Setting("XDG_STATE_HOME", true);
  const char *home = state != nullptr ? nullptr : Setting("HOME", true);
  if (state == nullptr && home == nullptr)
    return kFollowedFileNoHome;
  // What is made starts below HOME, or at the state directory itself: keep
  // is the slash before the first directory that may be made.
  const char *base = state != nullptr ? state : home;
  size_t base_length = WithoutTrailingSlashes(base);
  size_t keep = base_length;
  if (state != nullptr) {
    while (keep > 0 && base[keep - 1] != '/')
      keep--;
    keep = keep > 0 ? keep - 1 : 0;
  }
  int n = snprintf(out, size, "%.*s%s%s%s", static_cast<int>(base_length), base,
                   state != nullptr ? "" : kHomeStateName, kStateDirectory, tail);
  if (n < 0 || static_cast<size_t>(n) >= size || n >= kPathSize) {
    out[0] = '\0';
    return kFollowedFileTooLong;
  }
  if (make && !MakeDirectoriesOf(out, keep))
    return kFollowedFileNotMade;
  return kFollowedFileFound;
}

FollowedFileResult DefaultFollowedFile(char *out, size_t size, const char *rotation, bool make) {
  const char *named = rotation == nullptr ? Setting("QUENTO_SIGNATURE", false) : nullptr;
  if (named != nullptr) {
    int n = snprintf(out, size, "%s", named);
    if (named[0] != '/')
      return kFollowedFileRelative;
    if (n < 0 || static_cast<size_t>(n) >= size || n >= kPathSize) {
      out[0] = '\0';
      return kFollowedFileTooLong;
    }
    return kFollowedFileFound;
  }
  char tail[kHostNameSize];
  (void)snprintf(tail, sizeof tail, "%s%s", rotation == nullptr ? "signature" : rotation,
                 kRotationSuffix);  // a rotation's name fits: see kLongestRotationName
  return StateFile(out, size, tail, make);
}

// Why the state directory is the one it is.
static const char *StateOrigin(const char *absolute, const char *relative, const char *unset) {
  if (Setting("XDG_STATE_HOME", true) != nullptr)
    return absolute;
  return Setting("XDG_STATE_HOME", false) != nullptr ? relative : unset;
}

const char *FollowedFileOrigin(const char *rotation) {
  if (rotation != nullptr)
    return StateOrigin("from --rotation, in $XDG_STATE_HOME",
                       "from --rotation; $XDG_STATE_HOME is not absolute",
                       "from --rotation; no $XDG_STATE_HOME");
  if (Setting("QUENTO_SIGNATURE", false) != nullptr)
    return "from $QUENTO_SIGNATURE";
  return StateOrigin("from $XDG_STATE_HOME",
                     "the default: no $QUENTO_SIGNATURE, and $XDG_STATE_HOME is not absolute",
                     "the default: no $QUENTO_SIGNATURE or $XDG_STATE_HOME");
}

static_assert(kLongestRotationName == 243, "the reason names the limit");

const char *CheckRotationName(const char *name) {
  if (name[0] == '\0')
    return "--rotation needs a name";
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return "--rotation takes a name, not '.' or '..'";
  if (strchr(name, '/') != nullptr)
    return "--rotation takes a name without a slash";
  if (strlen(name) > kLongestRotationName)
    return "--rotation takes a name of at most 243 bytes: its follower's files would not fit";
  return nullptr;
}

bool SplitFollowedPath(const char *path, char *dir, char *name) {
  const char *slash = strrchr(path, '/');
  const char *base = slash == nullptr ? path : slash + 1;
  size_t base_length = strlen(base);
  if (base_length >= kHostNameSize)
    return false;
  memcpy(name, base, base_length + 1);
  size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  size_t at = 0;
  if (path[0] != '/') {
    if (!HostCurrentDirectory(dir, kHostDirectorySize))
      return false;
    at = strlen(dir);
    if (length > 0 && at + 1 < kHostDirectorySize)
      dir[at++] = '/';
  }
  if (at + length >= kHostDirectorySize)
    return false;
  memcpy(dir + at, path, length);
  dir[at + length] = '\0';
  return true;
}

// "." NAME SUFFIX, which fits when the name is no longer than
// kLongestFollowedName.
static void BesideName(char *out, const char *name, const char *suffix) {
  (void)snprintf(out, kHostNameSize, ".%s%s", name, suffix);
}

void FollowerFileNames(const char *name, char *temp, char *lock) {
  BesideName(temp, name, kTempSuffix);
  BesideName(lock, name, kLockSuffix);
}

HostHolderResult FollowerOfFile(const char *path, HostHolder *holder) {
  *holder = HostHolder{0, kHostTaglineUnknown};
  char followed[kPathSize], dir[kHostDirectorySize], name[kHostNameSize];
  if (!HostFollowLinks(path, followed, sizeof followed))
    return kHostHolderUnknown;
  if (!SplitFollowedPath(followed, dir, name) || strlen(name) > kLongestFollowedName)
    return kHostNoHolder;
  char temp[kHostNameSize], lock[kHostNameSize];
  FollowerFileNames(name, temp, lock);
  HostDirectory directory;
  if (!HostOpenDirectory(dir, &directory))  // none holds a file of a directory not made yet
    return HostKindOfPath(dir) == kHostNothing ? kHostNoHolder : kHostHolderUnknown;
  HostHolderResult result = HostLockFileHolder(&directory, lock, holder);
  HostCloseDirectory(&directory);
  return result;
}
