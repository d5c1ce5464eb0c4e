// --peek -o: what SIGFILE holds, and whether a follower keeps it.
#include "sig/sig_run.h"

#include <stdio.h>
#include <string.h>

#include "sig/followed_file.h"
#include "sig/report.h"
// One line on what the bytes shown are: with a follower, the next
// message's signature; without one, what the last run wrote.
static void TellFollower(SigRun *run, const char *followed) {
  HostHolder holder;
  switch (FollowerOfFile(followed, &holder)) {
  case kHostHeld: {
    char why[96] = "followed by quento-sig: this is the next message's signature";
    if (holder.pid > 0)
      (void)snprintf(why, sizeof why,
                     "followed by quento-sig (process %ld): this is the next message's signature",
                     holder.pid);
    Report(&run->err, run->options.output, why);
    break;
  }
  case kHostNoHolder:
    Report(&run->err, run->options.output,
           "no follower: this is the last signature written, which a message may have used");
    break;
  case kHostHolderUnknown: {
    char why[kPrintBufferSize];
    (void)snprintf(why, sizeof why, "whether a follower holds it cannot be told: %s",
                   HostErrorText(HostLastError()));  // cut to one line
    Report(&run->err, run->options.output, why);
    break;
  }
  }
}

// What SIGFILE holds, whole, in bytes (n of them); false, with the reason
// told, when it cannot be read so.  No signature is longer than the
// buffer, so a file that is longer is none.
static bool ReadUnread(SigRun *run, const char *followed, char *bytes, size_t size, size_t *n) {
  int handle = HostOpenUnread(followed);
  if (handle < 0) {
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    return false;
  }
  *n = 0;
  long got = 0;
  while (*n < size && (got = HostRead(handle, bytes + *n, size - *n)) > 0)
    *n += static_cast<size_t>(got);
  int error = HostLastError();
  HostClose(handle);  // nothing was written through it
  if (got < 0) {
    Report(&run->err, run->options.output, HostErrorText(error));
    return false;
  }
  if (*n == size) {
    char why[64];
    (void)snprintf(why, sizeof why, "longer than %d bytes, which no signature is",
                   kStreamBufferSize);
    Report(&run->err, run->options.output, why);
    return false;
  }
  return true;
}

// --peek -o: what SIGFILE holds, on standard output, and nothing changed.
// Its open for writing is what keeps it from counting as a read: a
// follower counts only the closes of files opened for reading only.
int ShowSignatureFile(SigRun *run, int count, char **operands) {
  if (count > 0)
    return UsageError(&run->err, "--peek with --output reads no tagline file: '%s'", operands[0]);
  if (strlen(run->options.output) >= kPathSize) {
    ReportNameTooLong(&run->err, run->options.output);
    return 1;
  }
  char followed[kPathSize];
  if (!HostFollowLinks(run->options.output, followed, sizeof followed)) {
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    return 1;
  }
  size_t n = 0;
  if (!ReadUnread(run, followed, run->shown, sizeof run->shown, &n))
    return 1;
  WriteText(&run->out, run->shown, n);
  if (!CloseText(&run->out)) {
    Report(&run->err, "standard output", TextFailure(&run->out));
    return 1;
  }
  TellFollower(run, followed);
  return 0;
}
