// What the listing says of the follower: the file that --follow alone
// follows, and whether a follower holds it.
#include "sig/follower_status.h"

#include "io/host.h"
#include "io/host_follow.h"
#include "io/path.h"
#include "sig/followed_file.h"

// Why no file would be followed without --output, as the listing says it.
static const char *NoFollowedFile(FollowedFileResult result) {
  switch (result) {
  case kFollowedFileRelative:
    return "QUENTO_SIGNATURE is not an absolute path";
  default:
    return "set QUENTO_SIGNATURE, XDG_STATE_HOME or HOME";
  }
}

// The file that --follow alone follows, and whether a follower holds it, by
// the lock file beside it, which tells what the file holds: the next
// message's signature, so that the next that the listing names is the one
// after it.  Only the follower knows which tagline that is: a one-shot run
// or --next moves the counter and leaves the file.
void ListFollowedFile(TextStream *out, const char *rotation) {
  char followed[kPathSize];
  FollowedFileResult found = DefaultFollowedFile(followed, sizeof followed, rotation, false);
  if (found == kFollowedFileTooLong) {
    PrintText(out, "followed file: none: its name would be longer than %d bytes\n", kPathSize - 1);
    return;
  }
  if (found != kFollowedFileFound) {
    PrintText(out, "followed file: none: %s\n", NoFollowedFile(found));
    return;
  }
  PrintText(out, "followed file: %s (%s)\n", followed, FollowedFileOrigin(rotation));
  HostHolder holder;
  switch (FollowerOfFile(followed, &holder)) {
  case kHostNoHolder:
    PutText(out, "follower: none\n");
    return;
  case kHostHolderUnknown:
    PrintText(out, "follower: cannot be told: %s\n", HostErrorText(HostLastError()));
    return;
  case kHostHeld:
    break;
  }
  if (holder.pid > 0)
    PrintText(out, "follower: process %ld holds it; ", holder.pid);
  else
    PutText(out, "follower: one holds it; ");
  if (holder.tagline >= 0)
    PrintText(out,
              "it holds tagline %d for the next message, and the next above is the one "
              "after it\n",
              holder.tagline);
  else if (holder.tagline == kHostTaglineOther)
    PutText(out,
            "it holds another program's file for the next message, and the next above is the "
            "one after it\n");
  else
    PutText(out,
            "it holds the next message's signature, and the next above is the one after "
            "it\n");
}
