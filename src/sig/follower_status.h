// What the listing says of the follower.
#ifndef QUENTO_SIG_FOLLOWER_STATUS_H_
#define QUENTO_SIG_FOLLOWER_STATUS_H_

#include "io/textstream.h"

// Lists on out the file that --follow without --output follows, of the
// rotation named (null: of none), and whether a follower holds it, by the
// lock file beside it.
void ListFollowedFile(TextStream *out, const char *rotation);

#endif  // QUENTO_SIG_FOLLOWER_STATUS_H_
