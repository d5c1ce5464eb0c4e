// The followers' entries that --followers lists: their text, as a follower
// writes it and as the listing reads it back.
#ifndef QUENTO_SIG_FOLLOWERS_H_
#define QUENTO_SIG_FOLLOWERS_H_

#include <stddef.h>

#include "io/host_follow.h"

// An entry holds two names of a directory's length, and a byte more tells
// a longer file: the listing reads at most this many bytes of one.
enum { kFollowerEntrySize = 2 * kHostDirectorySize + 64 };

// An entry's text is exactly three lines: "quento-sig follower", then
// "followed " and "taglines ", each with an absolute name of fewer than
// kHostDirectorySize bytes and no control byte.  Its two names, in place in
// text, whose line feeds become their ends; false when text is not exactly
// an entry.
bool ParseFollowerEntry(char *text, size_t length, const char **followed, const char **taglines);

#endif  // QUENTO_SIG_FOLLOWERS_H_
