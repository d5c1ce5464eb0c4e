// The file that quento-sig --follow follows when no --output names one, so
// that a follower started by a user unit and one started by a desktop
// session's autostart, each with its own environment, find the same file.
#ifndef QUENTO_APP_FOLLOWED_FILE_H_
#define QUENTO_APP_FOLLOWED_FILE_H_

#include <stddef.h>

enum FollowedFileResult {
  kFollowedFileFound,     // out holds its absolute name
  kFollowedFileRelative,  // QUENTO_SIGNATURE is set but not absolute; out holds it, cut to fit
  kFollowedFileNoHome,    // neither variable gives it, and HOME is unset, empty or relative
  kFollowedFileTooLong,   // the name does not fit size bytes; out is empty
  kFollowedFileNotMade,   // make: a directory of out could not be made (HostLastError says why)
};

// $QUENTO_SIGNATURE, else $XDG_STATE_HOME/quento/signature.txt (when that
// is absolute; a relative one is ignored), else
// $HOME/.local/state/quento/signature.txt, in out (size bytes); an empty
// variable counts as unset.  With make, the missing directories of the
// last two are made, mode 0700, from the state directory down: never HOME
// itself, and none of QUENTO_SIGNATURE's, whose directory must exist.
FollowedFileResult DefaultFollowedFile(char *out, size_t size, bool make);

#endif  // QUENTO_APP_FOLLOWED_FILE_H_
