// The file that quento-sig --follow follows when no --output names one, so
// that a follower started by a user unit and one started by a desktop
// session's autostart, each with its own environment, find the same file;
// the follower's files beside a followed file, and who holds its lock.
#ifndef QUENTO_SIG_FOLLOWED_FILE_H_
#define QUENTO_SIG_FOLLOWED_FILE_H_

#include <stddef.h>

#include "io/host_follow.h"

enum FollowedFileResult {
  kFollowedFileFound,     // out holds its absolute name
  kFollowedFileRelative,  // QUENTO_SIGNATURE is set but not absolute; out holds it, cut to fit
  kFollowedFileNoHome,    // neither variable gives it, and HOME is unset, empty or relative
  kFollowedFileTooLong,   // the name does not fit size bytes; out is empty
  kFollowedFileNotMade,   // make: a directory of out could not be made (HostLastError says why)
};

// quento's file tail in the state directory: $XDG_STATE_HOME/quento/TAIL
// (when that is absolute; a relative one is ignored), else
// $HOME/.local/state/quento/TAIL, in out (size bytes); an empty variable
// counts as unset.  With make, the missing directories of the name are
// made, mode 0700, from the state directory down, never HOME itself.
FollowedFileResult StateFile(char *out, size_t size, const char *tail, bool make);
// The followed file of the rotation NAME is NAME.txt in the state
// directory; the file of no rotation is $QUENTO_SIGNATURE, else
// signature.txt there.  None of QUENTO_SIGNATURE's directories is made:
// its directory must exist.  rotation is null for none, else a name that
// CheckRotationName accepts.
FollowedFileResult DefaultFollowedFile(char *out, size_t size, const char *rotation, bool make);
// Why DefaultFollowedFile takes the file it takes, such as "from
// $QUENTO_SIGNATURE", for the lines that name it.
const char *FollowedFileOrigin(const char *rotation);

// A rotation's followed file is its name and this suffix; its tagline file
// is the name after this prefix, in HOME.
constexpr char kRotationSuffix[] = ".txt";
constexpr char kRotationTaglinesPrefix[] = "/.taglines-";

// The follower's files beside the followed file NAME: its new file
// ".NAME.new" and its lock file ".NAME.follow".
constexpr char kTempSuffix[] = ".new";
constexpr char kLockSuffix[] = ".follow";
static_assert(sizeof kTempSuffix <= sizeof kLockSuffix, "the lock file's name is the longer");

// The longest name of a followed file whose follower's files beside it
// still fit a directory entry.
enum { kLongestFollowedName = kHostNameSize - 1 - (sizeof "." - 1) - (sizeof kLockSuffix - 1) };

// The longest rotation name: its followed file's name, and the
// follower's files beside it, fit a directory entry.
enum { kLongestRotationName = kLongestFollowedName - (sizeof kRotationSuffix - 1) };
static_assert(kLongestRotationName + sizeof kRotationTaglinesPrefix - 2 < kHostNameSize,
              "the tagline file's name is the shorter");

// Why name cannot name a rotation, or null when it can: it is empty, "."
// or "..", holds a slash, or is longer than kLongestRotationName.
const char *CheckRotationName(const char *name);

// The directory part of path, made absolute, in dir (kHostDirectorySize
// bytes); the name in it in name (kHostNameSize bytes).  False when either
// does not fit.
bool SplitFollowedPath(const char *path, char *dir, char *name);
// The follower's new file and lock file beside the followed name, which is
// no longer than kLongestFollowedName, each in kHostNameSize bytes.
void FollowerFileNames(const char *name, char *temp, char *lock);

// Whether a follower holds the file at path, once its links are followed,
// from the lock of the follower's lock file beside it, and who in *holder.
// kHostNoHolder too for a name too long for a follower; kHostHolderUnknown
// leaves the reason for HostLastError().  Changes nothing: neither the file
// nor the lock file.
HostHolderResult FollowerOfFile(const char *path, HostHolder *holder);

#endif  // QUENTO_SIG_FOLLOWED_FILE_H_
