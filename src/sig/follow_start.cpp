// The follower's start and its step: the followed file chosen, its
// directory held open and locked, and the next signature written after each
// read.
#include "sig/sig_run.h"

#include <stdio.h>
#include <string.h>

#include "sig/followed_file.h"
#include "sig/report.h"
// A new file put under the name replaces whatever another program put
// there, a link included, and never writes through it; but never the tagline
// file, which would be lost with its counter.  A regular file there is
// exchanged with the new one.
static RotationResult ReplaceFollowedFile(void *context, const HostFileInfo *taglines,
                                          const char *bytes, size_t length) {
  Follower *follower = static_cast<Follower *>(context);
  const HostDirectory *dir = &follower->following.dir;
  HostNameInfo there;
  if (HostDescribeName(dir, follower->following.name, &there) && there.kind != kHostNothing &&
      IsSameFile(there, *taglines))
    return kOutputIsTaglines;
  bool exchange = there.kind == kHostRegular;
  if (!HostReplaceFile(dir, &follower->following.watch, follower->following.temp_name,
                       follower->following.name, exchange, follower->mode, bytes, length))
    return kWriteFailed;
  return kRotated;
}

static RotationSettings FollowerSettings(SigRun *run) {
  return HoldThenHand(ReplaceFollowedFile, &run->follower, WarnLeftOut, run);
}

// A failure that goes on is told once, until another comes or a signature
// is written again.
static void ReportRetry(SigRun *run, const StepFailure &failure) {
  Follower *follower = &run->follower;
  static const char kTrying[] = "; trying again";
  if (follower->failing && failure.what == follower->failure.what &&
      strcmp(failure.why, follower->failure.why) == 0)
    return;
  follower->failure = failure;
  char why[kPrintBufferSize];
  size_t length = strnlen(failure.why, sizeof why - sizeof kTrying);
  memcpy(why, failure.why, length);
  memcpy(why + length, kTrying, sizeof kTrying);
  Report(&run->err, failure.what, why);
}

// Once the first signature is written, one line says which file is
// followed, and why, for a follower started by hand, the journal, or
// nohup.out.
static void TellStart(SigRun *run) {
  char origin[96] = "";
  if (run->options.output == run->default_followed)
    (void)snprintf(origin, sizeof origin, " (%s)",
                   FollowedFileOrigin(run->options.rotation));  // fits
  ReportLine(&run->err,
             "following %s%s with the taglines of %s; the next signature is written after "
             "each read",
             run->options.output, origin, run->follower.taglines);
}

// The follower's step, told at once, since the follower goes on.  Only the
// first signature's failure ends it, with its line as a run's.  A directory
// that cannot be looked at gets no signature.
static bool WriteNextSignature(void *context, int unseen) {
  SigRun *run = static_cast<SigRun *>(context);
  Follower *follower = &run->follower;
  StepFailure failure;
  uint16_t turn = 0;
  bool written = false;
  if (unseen != 0) {
    failure.what = run->options.output;
    (void)snprintf(failure.why, sizeof failure.why, "its directory cannot be looked at: %s",
                   HostErrorText(unseen));
  } else {
    written = LockAndRotate(run, follower->taglines, FollowerSettings(run), &failure, &turn);
  }
  if (written)
    FollowWrote(&follower->following, turn);
  if (written && !follower->started)
    TellStart(run);
  if (!written && !follower->started)
    Report(&run->err, failure.what, failure.why);
  else if (!written)
    ReportRetry(run, failure);
  else if (follower->failing)
    Report(&run->err, run->options.output, "written again");
  follower->failing = follower->started && !written;
  follower->started = follower->started || written;
  FlushText(&run->err);
  return written;
}

// The holder is named only when the lock file tells it for sure: a wrong
// process id would be one that a user kills.
static int ReportFollowedAlready(SigRun *run, const HostHolder &holder) {
  char why[64] = "already followed by another quento-sig";
  if (holder.pid > 0)
    (void)snprintf(why, sizeof why, "already followed by quento-sig (process %ld)", holder.pid);
  Report(&run->err, run->options.output, why);
  return kAlreadyFollowed;
}

// Runs until a signal ends it; a follower that cannot work says so once.
static int FollowOutput(SigRun *run) {
  Follower *follower = &run->follower;
  switch (FollowReads(&follower->following, WriteNextSignature, run)) {
  case kFollowStopped:
    return 0;
  case kFollowFirstWriteFailed:
    break;
  case kFollowNoWatch:
  case kFollowWaitFailed:
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    break;
  case kFollowDirectoryMoved:
    Report(&run->err, run->options.output, "its directory moved or was removed");
    break;
  case kFollowLockTaken:
    return ReportFollowedAlready(run, follower->following.holder);
  case kFollowLockLost:
    Report(&run->err, follower->following.lock_name, HostErrorText(HostLastError()));
    break;
  }
  return 1;
}

// Keeps a second follower of the file out: each would rotate after every
// read.  On a file system without locks it goes on, with a warning.
static int ClaimFile(SigRun *run) {
  Following *following = &run->follower.following;
  switch (HostClaimLockFile(&following->dir, following->lock_name, &following->lock,
                            &following->holder)) {
  case kHostClaimed:
    return 0;
  case kHostClaimNoLocks:
    Report(&run->err, run->options.output,
           "warning: no locks here: a second follower of this file would not be kept out");
    return 0;
  case kHostClaimTaken:
    return ReportFollowedAlready(run, following->holder);
  case kHostClaimFailed:
    break;
  }
  Report(&run->err, following->lock_name, HostErrorText(HostLastError()));
  return 1;
}

// A new file left by a follower that was killed is removed; anything else
// of that name is not the follower's to remove.
static bool ClearTemp(SigRun *run) {
  Follower *follower = &run->follower;
  HostNameInfo temp;
  if (!HostDescribeName(&follower->following.dir, follower->following.temp_name, &temp)) {
    Report(&run->err, follower->following.temp_name, HostErrorText(HostLastError()));
    return false;
  }
  if (temp.kind == kHostNothing)
    return true;
  if (temp.kind == kHostRegular && temp.owned)
    return HostRemoveName(&follower->following.dir, follower->following.temp_name) ||
           (Report(&run->err, follower->following.temp_name, HostErrorText(HostLastError())),
            false);
  Report(&run->err, follower->following.temp_name, "is in the way of the follower's new files");
  return false;
}

// The follower's files take the file's permission bits, or a new file's;
// a file of another user's would be taken over by the first rename.
static bool TakeMode(SigRun *run) {
  Follower *follower = &run->follower;
  HostNameInfo file;
  if (!HostDescribeName(&follower->following.dir, follower->following.name, &file)) {
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    return false;
  }
  if (file.kind != kHostNothing && !file.owned) {
    Report(&run->err, run->options.output,
           "owned by another user: following it would take it over");
    return false;
  }
  follower->mode = file.kind == kHostNothing ? HostNewFileMode() : file.mode;
  return true;
}

// Everything but the watch, which FollowReads starts: the directory held
// open, the lock, and what the start finds beside the file.
static int PrepareFollower(SigRun *run, const char *followed) {
  Follower *follower = &run->follower;
  char dir[kHostDirectorySize];
  if (!SplitFollowedPath(followed, dir, follower->following.name)) {
    ReportNameTooLong(&run->err, run->options.output);
    return 1;
  }
  if (strlen(follower->following.name) > kLongestFollowedName) {
    char reason[96];
    (void)snprintf(reason, sizeof reason,
                   "name longer than %d bytes: the follower's files beside it would not fit",
                   kLongestFollowedName);
    Report(&run->err, run->options.output, reason);
    return 1;
  }
  FollowerFileNames(follower->following.name, follower->following.temp_name,
                    follower->following.lock_name);
  if (!HostOpenDirectory(dir, &follower->following.dir) ||
      !HostIsDirectoryTrusted(&follower->following.dir)) {
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    return 1;
  }
  int claimed = ClaimFile(run);
  if (claimed != 0)
    return claimed;
  return ClearTemp(run) && TakeMode(run) ? 0 : 1;
}

// Without -o the follower takes the file that the environment names, so
// that a user unit and a session's autostart, each started with its own
// environment, follow one file.  Its directories are made as it is chosen.
static bool ChooseFollowedFile(SigRun *run) {
  switch (DefaultFollowedFile(run->default_followed, sizeof run->default_followed,
                              run->options.rotation, true)) {
  case kFollowedFileFound:
    run->options.output = run->default_followed;
    return true;
  case kFollowedFileRelative:
    ReportLine(&run->err, "QUENTO_SIGNATURE is not an absolute path: %s", run->default_followed);
    break;
  case kFollowedFileNoHome:
    ReportLine(&run->err, "%s",
               "no file to follow: name one with --output, or set QUENTO_SIGNATURE, "
               "XDG_STATE_HOME or HOME");
    break;
  case kFollowedFileTooLong:
    ReportNameTooLong(&run->err, "the file to follow");
    break;
  case kFollowedFileNotMade:
    Report(&run->err, run->default_followed, HostErrorText(HostLastError()));
    break;
  }
  return false;
}

// A follower writes a file that it replaces: it writes no FIFO or device,
// and is refused such a command line (nor does it peek: see the options that
// do not go together).  Links are followed once, at the start, so that the
// directory watched is the one where the file's reads happen.
int StartFollowing(SigRun *run) {
  Follower *follower = &run->follower;
  if (run->options.output == nullptr && !ChooseFollowedFile(run))
    return 1;
  char followed[kPathSize];
  if (!HostFollowLinks(run->options.output, followed, sizeof followed)) {
    Report(&run->err, run->options.output, HostErrorText(HostLastError()));
    return 1;
  }
  if (HostKindOfPath(followed) == kHostOther)
    return UsageError(&run->err, "--follow needs a regular file: %s", run->options.output);
  if (!run->stop_signals_blocked) {
    Report(&run->err, run->options.output, HostErrorText(run->stop_signals_error));
    return 1;
  }
  follower->started = false;
  follower->failing = false;
  Following *following = &follower->following;
  following->lock = HostLock{-1, false, 0, 0, 0, 0};
  following->tagline = kHostTaglineUnknown;
  int prepared = PrepareFollower(run, followed);
  if (prepared == 0)
    RecordFollower(run);
  int code = prepared != 0 ? prepared : FollowOutput(run);
  HostReleaseLock(&following->lock);
  HostCloseDirectory(&following->dir);
  return code;
}
