// quento-sig, the front end for Unix mail clients.  It runs quento's
// rotation step and differs from quento only where Unix conventions do:
// getopt_long options, the signature on standard output (or in the file of
// -o) with bare line feeds, and each failure as one line on standard error.
// The output is written once, when the whole signature is known, so a
// failure before then leaves none of it; a write that fails part way (a full
// disk) can leave part.  With --follow it keeps a signature file rotating
// for mail clients that read a file.
#include "app/quento_sig.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/follow.h"
#include "app/followed_file.h"
#include "app/fortune.h"
#include "app/rotation.h"
#include "app/taglist.h"
#include "io/host.h"
#include "io/host_follow.h"
#include "io/path.h"
#include "io/textstream.h"

static const char kUsage[] =
    "Usage: quento-sig [OPTION]... [FILE]\n"
    "  or:  quento-sig --from-fortune [--max-lines=N] [--no-header] FORTUNEFILE...\n"
    "Print the next signature of the tagline file FILE and advance its rotation.\n"
    "FILE defaults to $QUENTO_TAGLINES, else ~/.taglines.\n"
    "\n"
    "  -o, --output=SIGFILE  write the signature into SIGFILE instead\n"
    "  -f, --follow          keep running, and write the next signature into\n"
    "                        SIGFILE each time another program has read it;\n"
    "                        without -o, SIGFILE is $QUENTO_SIGNATURE, else\n"
    "                        quento/signature.txt in $XDG_STATE_HOME, else in\n"
    "                        ~/.local/state\n"
    "  -n, --peek            print the next signature without advancing the rotation;\n"
    "                        with -o: print what SIGFILE holds, and change nothing\n"
    "  -l, --list            list the taglines of FILE, which is next, and what in\n"
    "                        FILE would surprise; change nothing\n"
    "      --next=N          make tagline N (from 0) the next; with -o, write it\n"
    "                        into SIGFILE at once\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "      --from-fortune    print a tagline file made from the fortune files\n"
    "                        FORTUNEFILE...: a tagline section for each cookie\n"
    "      --max-lines=N     with --from-fortune: leave out cookies of more than\n"
    "                        N lines (1 to 32; 4 by default)\n"
    "      --no-header       with --from-fortune: no header section, for appending\n"
    "                        to a tagline file of your own\n"
    "A new file moved into place keeps the old one whole if the conversion fails:\n"
    "  quento-sig --from-fortune /usr/share/games/fortunes/* > ~/.taglines.new &&\n"
    "    mv ~/.taglines.new ~/.taglines\n"
    "\n"
    "Exit status: 0 when the signature was written (with --follow: when a signal\n"
    "ended it; with --from-fortune: when the tagline file was; with --list: when\n"
    "FILE has a tagline; with --next: when tagline N is next), 1 when it was not,\n"
    "2 when the command line is not acceptable, 3 when --follow finds SIGFILE\n"
    "followed already.\n";

static const char kDefaultName[] = "/.taglines";  // in $HOME

enum { kVersionOption = 256, kNextOption };
enum { kAlreadyFollowed = 3 };  // the exit status of a second follower of one file
enum { kFromFortuneOption = 300, kMaxLinesOption, kNoHeaderOption };

static const struct option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"follow", no_argument, nullptr, 'f'},
    {"peek", no_argument, nullptr, 'n'},
    {"list", no_argument, nullptr, 'l'},
    {"next", required_argument, nullptr, kNextOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"from-fortune", no_argument, nullptr, kFromFortuneOption},
    {"max-lines", required_argument, nullptr, kMaxLinesOption},
    {"no-header", no_argument, nullptr, kNoHeaderOption},
    {nullptr, 0, nullptr, 0},
};

// Why a step failed: the name that its line gives, and the reason.
struct StepFailure {
  const char *what;
  char why[kPrintBufferSize];
};

// The follower's file, the files it makes beside it, and what it keeps from
// one signature to the next.
struct Follower {
  const char *taglines;  // the tagline file
  Following following;
  char temp[kHostNameSize];  // the new file of each signature, put under the name
  unsigned mode;             // the permission bits of its files
  bool started;              // the first signature is written
  bool failing;              // the last signature failed
  StepFailure failure;       // and why, not told again
};

// quento-sig's command line, as getopt_long found it.
struct SigOptions {
  bool peek;              // -n: leave the rotation where it is
  bool follow;            // -f: rotate after each read of the followed file
  const char *output;     // -o: the signature file, else standard output
  bool list;              // -l: list the tagline file
  const char *next_text;  // --next: the next turn as given, or null
  size_t next_turn;       // --next: its number
  bool from_fortune;      // --from-fortune: make a tagline file
  const char *max_lines;  // --max-lines: its longest cookie
  bool no_header;         // --no-header: and it has no header section
};

// All that one run of quento-sig holds, passed down from QuentoSigMain,
// which keeps one, static: its streams hold buffers of kStreamBufferSize
// bytes each.
struct SigRun {
  SigOptions options;
  char default_file[kPathSize];      // $HOME/.taglines
  char default_followed[kPathSize];  // the file of --follow without -o
  TextStream out;                    // the output, held until the end
  TextStream err;                    // standard error
  Rotation rotation;                 // the tagline file of every step
  Follower follower;
  FortuneConversion fortune;  // --from-fortune
  bool stop_signals_blocked;  // HostBlockStopSignals could ask and block them
  int stop_signals_error;     // and why not
};

static const char kReportFormat[] = "quento-sig: %.*s: %s\n";
// What a report's line holds besides the name and the reason.
enum { kReportFrame = sizeof "quento-sig: : \n" - 1 };

// One line: a name too long for it is shortened, so that the reason survives.
static void Report(SigRun *run, const char *what, const char *reason) {
  size_t room = kPrintBufferSize - 1 - kReportFrame;
  size_t reason_length = strnlen(reason, room);
  size_t what_length = strnlen(what, room - reason_length);
  PrintText(&run->err, kReportFormat, static_cast<int>(what_length), what, reason);
}

// The same limit as quento's -i.
static void ReportNameTooLong(SigRun *run, const char *file) {
  char reason[64];
  (void)snprintf(reason, sizeof reason, "name longer than %d bytes", kPathSize - 1);  // fits
  Report(run, file, reason);
}

// The reason, and where the whole usage text is: printed here, the reason
// would scroll away above it.
static int UsageError(SigRun *run, const char *format, const char *argument) {
  PrintText(&run->err, format, argument);
  PutText(&run->err, "Try 'quento-sig --help' for more information.\n");
  return 2;
}

// What getopt_long refused: a letter it does not know, a long option it
// does not know, or one given a value it does not take.
static int OptionError(SigRun *run, int option, char **argv) {
  const char *argument = argv[optind - 1];
  if (option == ':')
    return UsageError(run, "quento-sig: option '%s' needs a value\n", argument);
  if (optopt != 0 && argument[1] != '-') {
    char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    return UsageError(run, "quento-sig: unknown option '%s'\n", letter);
  }
  if (optopt != 0)
    return UsageError(run, "quento-sig: option '%s' takes no value\n", argument);
  return UsageError(run, "quento-sig: unknown option '%s'\n", argument);
}

// Standard output that cannot be written is a failure like any other.
static int PrintAndExit(SigRun *run, const char *text) {
  PutText(&run->out, text);
  if (CloseText(&run->out))
    return 0;
  Report(run, "standard output", TextFailure(&run->out));
  return 1;
}

// FILE, $QUENTO_TAGLINES (unless empty) or ~/.taglines.  Null when there is
// none, with the reason in *why, or with *why null when ~/.taglines is too
// long a name.
static const char *TaglineFile(SigRun *run, const char *operand, const char **why) {
  if (operand != nullptr)
    return operand;
  const char *named = getenv("QUENTO_TAGLINES");
  if (named != nullptr && named[0] != '\0')
    return named;
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    *why = "no tagline file: name one, or set QUENTO_TAGLINES or HOME";
    return nullptr;
  }
  size_t length = strnlen(home, sizeof run->default_file);
  if (length + sizeof kDefaultName > sizeof run->default_file) {
    *why = nullptr;
    return nullptr;
  }
  memcpy(run->default_file, home, length);
  memcpy(run->default_file + length, kDefaultName, sizeof kDefaultName);
  return run->default_file;
}

// The counter that could not be stored names its reason; the signature was
// printed all the same.  The text fits, and Report shortens the name.
static void WarnCounterNotStored(SigRun *run, const char *file, int reason) {
  char warning[kPrintBufferSize];
  (void)snprintf(
      warning, sizeof warning,
      "warning: the counter could not be stored: %s; the next run repeats this signature",
      HostErrorText(reason));
  Report(run, file, warning);
}

static const char *OutputName(SigRun *run) {
  return run->options.output != nullptr ? run->options.output : "standard output";
}

static void Fail(StepFailure *failure, const char *what, const char *why) {
  failure->what = what;
  (void)snprintf(failure->why, sizeof failure->why, "%s", why);  // cut to one line
}

static void FailLocked(StepFailure *failure, const char *file) {
  Fail(failure, file, "");
  (void)snprintf(failure->why, sizeof failure->why, "still locked by another run after %d seconds",
                 kHostWaitSeconds);
}

// The reason of a result other than kRotated; output_error is the output's,
// for the results that name it.
static void DescribeFailure(SigRun *run, RotationResult result, const char *output_error,
                            StepFailure *failure) {
  const Rotation *rotation = &run->rotation;
  const char *file = rotation->input;
  switch (result) {
  case kRotated:
  case kTaglinesUnopened:
  case kReadFailed:
  case kReadAndWriteFailed:
    Fail(failure, file, TaglinesFailure(rotation));
    break;
  case kTooLong:
    Fail(failure, file, "");
    (void)snprintf(failure->why, sizeof failure->why, "signature longer than %d bytes",
                   kStreamBufferSize);
    break;
  case kOutputIsTaglines:
    Fail(failure, OutputName(run), "is the tagline file");
    break;
  case kOutputLocked:
    FailLocked(failure, OutputName(run));
    break;
  case kNoTaglineSection:
    Fail(failure, file, "");
    NoTaglineReason(file, failure->why, sizeof failure->why);
    break;
  case kOutputIsList:  // quento-sig names no list
  case kOutputUnopened:
  case kWriteFailed:
    Fail(failure, OutputName(run), output_error);
    break;
  }
}

// The signature of file goes to the output in one piece, and only then is
// the counter stored: a signature that was not written never uses up a
// tagline.  The lock is taken and the counter read already.  False, with the
// reason in *failure, when it was not written.
// *written, unless null, becomes the tagline written.
static bool RotateFrom(SigRun *run, const RotationSettings &step, uint16_t SigNumber,
                       StepFailure *failure, uint16_t *written) {
  Rotation *rotation = &run->rotation;
  CounterStore store;
  RotationResult result = RotateSignature(rotation, step, &run->out, &SigNumber, &store);
  if (result == kRotated && store.code != 0)
    WarnCounterNotStored(run, rotation->input, store.reason);
  if (result == kRotated && written != nullptr)
    *written = SigNumber;
  if (result == kRotated)
    return true;
  const char *output_error =
      step.place != nullptr ? HostErrorText(HostLastError()) : TextFailure(&run->out);
  DescribeFailure(run, result, output_error, failure);
  return false;
}

static bool RotateInto(SigRun *run, const char *file, const RotationSettings &step,
                       StepFailure *failure, uint16_t *written) {
  Rotation *rotation = &run->rotation;
  uint16_t SigNumber = 0;
  if (!BeginRotation(rotation, file, &SigNumber)) {
    FailLocked(failure, file);
    return false;
  }
  return RotateFrom(run, step, SigNumber, failure, written);
}

// A tagline whose signature does not fit is passed over, and said so.
static void WarnLeftOut(void *context, uint16_t tagline, size_t length) {
  SigRun *run = static_cast<SigRun *>(context);
  char warning[96];
  (void)snprintf(warning, sizeof warning,
                 "tagline %u: its signature is %zu bytes, over %d: left out",
                 static_cast<unsigned>(tagline), length, kStreamBufferSize);  // fits
  Report(run, run->rotation.input, warning);
}

// Standard output, or the file of -o rewritten in place; a file that is not
// there is made only once its signature is whole.  A tagline file without a
// tagline section is refused, and a tagline too long for a signature passed
// over.
static RotationSettings OutputSettings(SigRun *run) {
  RotationSettings step;
  step.path = run->options.output;
  step.list = nullptr;
  step.whole = true;
  step.create_when_whole = true;
  step.unix_line_ends = true;
  step.peek = run->options.peek;
  step.needs_tagline = true;
  step.place = nullptr;
  step.place_context = nullptr;
  step.left_out = WarnLeftOut;
  step.left_out_context = run;
  return step;
}

static int RotateOnce(SigRun *run, const char *file) {
  StepFailure failure;
  if (RotateInto(run, file, OutputSettings(run), &failure, nullptr))
    return 0;
  Report(run, failure.what, failure.why);
  return 1;
}

// The listing goes out as it is made; what fails part way ends it with
// exit status 1 all the same.
static int ListFile(SigRun *run, const char *file) {
  Rotation *rotation = &run->rotation;
  ListResult result = ListTaglines(rotation, file, &run->out);
  bool printed = CloseText(&run->out);
  StepFailure failure;
  failure.what = nullptr;
  if (result == kListLocked)
    FailLocked(&failure, file);
  else if (result == kListUnreadable)
    Fail(&failure, file, ListFailure(rotation));
  else if (!printed)
    Fail(&failure, "standard output", TextFailure(&run->out));
  if (failure.what != nullptr)
    Report(run, failure.what, failure.why);
  return result == kListed && printed ? 0 : 1;
}

// The turn is stored, and with -o written at once, under one hold of the
// lock: no other run takes tagline N in between.
static int SetNextTurn(SigRun *run, const char *file) {
  Rotation *rotation = &run->rotation;
  uint16_t SigNumber = 0;
  StepFailure failure;
  if (!BeginRotation(rotation, file, &SigNumber)) {
    FailLocked(&failure, file);
    Report(run, failure.what, failure.why);
    return 1;
  }
  char why[kPrintBufferSize];
  if (!StoreNextTurn(rotation, run->options.next_turn, run->options.next_text, why, sizeof why)) {
    Report(run, file, why);
    return 1;
  }
  if (run->options.output == nullptr)
    return 0;
  if (RotateFrom(run, OutputSettings(run), static_cast<uint16_t>(run->options.next_turn), &failure,
                 nullptr))
    return 0;
  Report(run, failure.what, failure.why);
  return 1;
}

// A new file put under the name replaces whatever another program put
// there, a link included, and never writes through it; but never the tagline
// file, which would be lost with its counter.  A regular file there is
// exchanged with the new one.
static RotationResult PlaceSignature(void *context, const HostFileInfo *taglines, const char *bytes,
                                     size_t length) {
  Follower *follower = static_cast<Follower *>(context);
  const HostDirectory *dir = &follower->following.dir;
  HostNameInfo there;
  if (HostDescribeName(dir, follower->following.name, &there) && there.kind != kHostNothing &&
      there.device == taglines->device && there.inode == taglines->inode)
    return kOutputIsTaglines;
  bool exchange = there.kind == kHostRegular;
  if (!HostReplaceFile(dir, &follower->following.watch, follower->temp, follower->following.name,
                       exchange, follower->mode, bytes, length))
    return kWriteFailed;
  return kRotated;
}

static RotationSettings FollowerSettings(SigRun *run) {
  Follower *follower = &run->follower;
  RotationSettings step = OutputSettings(run);
  step.path = nullptr;
  step.create_when_whole = false;
  step.place = PlaceSignature;
  step.place_context = follower;
  return step;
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
  Report(run, failure.what, why);
}

// Once the first signature is written, one line says which file is
// followed, and why, for a follower started by hand, the journal, or
// nohup.out.
static void TellStart(SigRun *run) {
  char origin[96] = "";
  if (run->options.output == run->default_followed)
    (void)snprintf(origin, sizeof origin, " (%s)", FollowedFileOrigin());  // fits
  PrintText(&run->err,
            "quento-sig: following %s%s with the taglines of %s; the next signature is written "
            "after each read\n",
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
    written = RotateInto(run, follower->taglines, FollowerSettings(run), &failure, &turn);
  }
  if (written)
    FollowWrote(&follower->following, turn);
  if (written && !follower->started)
    TellStart(run);
  if (!written && !follower->started)
    Report(run, failure.what, failure.why);
  else if (!written)
    ReportRetry(run, failure);
  else if (follower->failing)
    Report(run, run->options.output, "written again");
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
  Report(run, run->options.output, why);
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
    Report(run, run->options.output, HostErrorText(HostLastError()));
    break;
  case kFollowDirectoryMoved:
    Report(run, run->options.output, "its directory moved or was removed");
    break;
  case kFollowLockTaken:
    return ReportFollowedAlready(run, follower->following.holder);
  case kFollowLockLost:
    Report(run, follower->following.lock_name, HostErrorText(HostLastError()));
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
    Report(run, run->options.output,
           "warning: no locks here: a second follower of this file would not be kept out");
    return 0;
  case kHostClaimTaken:
    return ReportFollowedAlready(run, following->holder);
  case kHostClaimFailed:
    break;
  }
  Report(run, following->lock_name, HostErrorText(HostLastError()));
  return 1;
}

// A new file left by a follower that was killed is removed; anything else
// of that name is not the follower's to remove.
static bool ClearTemp(SigRun *run) {
  Follower *follower = &run->follower;
  HostNameInfo temp;
  if (!HostDescribeName(&follower->following.dir, follower->temp, &temp)) {
    Report(run, follower->temp, HostErrorText(HostLastError()));
    return false;
  }
  if (temp.kind == kHostNothing)
    return true;
  if (temp.kind == kHostRegular && temp.owned)
    return HostRemoveName(&follower->following.dir, follower->temp) ||
           (Report(run, follower->temp, HostErrorText(HostLastError())), false);
  Report(run, follower->temp, "is in the way of the follower's new files");
  return false;
}

// The follower's files take the file's permission bits, or a new file's;
// a file of another user's would be taken over by the first rename.
static bool TakeMode(SigRun *run) {
  Follower *follower = &run->follower;
  HostNameInfo file;
  if (!HostDescribeName(&follower->following.dir, follower->following.name, &file)) {
    Report(run, run->options.output, HostErrorText(HostLastError()));
    return false;
  }
  if (file.kind != kHostNothing && !file.owned) {
    Report(run, run->options.output, "owned by another user: following it would take it over");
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
    ReportNameTooLong(run, run->options.output);
    return 1;
  }
  if (strlen(follower->following.name) > kLongestFollowedName) {
    char reason[96];
    (void)snprintf(reason, sizeof reason,
                   "name longer than %d bytes: the follower's files beside it would not fit",
                   kLongestFollowedName);
    Report(run, run->options.output, reason);
    return 1;
  }
  FollowerFileNames(follower->following.name, follower->temp, follower->following.lock_name);
  if (!HostOpenDirectory(dir, &follower->following.dir) ||
      !HostIsDirectoryTrusted(&follower->following.dir)) {
    Report(run, run->options.output, HostErrorText(HostLastError()));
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
  switch (DefaultFollowedFile(run->default_followed, sizeof run->default_followed, true)) {
  case kFollowedFileFound:
    run->options.output = run->default_followed;
    return true;
  case kFollowedFileRelative:
    PrintText(&run->err, "quento-sig: QUENTO_SIGNATURE is not an absolute path: %s\n",
              run->default_followed);
    break;
  case kFollowedFileNoHome:
    PrintText(&run->err, "quento-sig: %s\n",
              "no file to follow: name one with --output, or set QUENTO_SIGNATURE, "
              "XDG_STATE_HOME or HOME");
    break;
  case kFollowedFileTooLong:
    ReportNameTooLong(run, "the file to follow");
    break;
  case kFollowedFileNotMade:
    Report(run, run->default_followed, HostErrorText(HostLastError()));
    break;
  }
  return false;
}

// A follower writes a file that it replaces, and every write uses up a
// tagline: it neither peeks nor writes a FIFO or device, and is refused such
// a command line.  Links are followed once, at the start, so that the
// directory watched is the one where the file's reads happen.
static int StartFollowing(SigRun *run) {
  Follower *follower = &run->follower;
  if (run->options.peek)
    return UsageError(run, "quento-sig: %s\n", "--follow and --peek do not go together");
  if (run->options.output == nullptr && !ChooseFollowedFile(run))
    return 1;
  char followed[kPathSize];
  if (!HostFollowLinks(run->options.output, followed, sizeof followed)) {
    Report(run, run->options.output, HostErrorText(HostLastError()));
    return 1;
  }
  if (HostKindOfPath(followed) == kHostOther)
    return UsageError(run, "quento-sig: --follow needs a regular file: %s\n", run->options.output);
  if (!run->stop_signals_blocked) {
    Report(run, run->options.output, HostErrorText(run->stop_signals_error));
    return 1;
  }
  follower->started = false;
  follower->failing = false;
  Following *following = &follower->following;
  following->lock = HostLock{-1, false, 0, 0, 0, 0};
  following->tagline = kHostTaglineUnknown;
  int prepared = PrepareFollower(run, followed);
  int code = prepared != 0 ? prepared : FollowOutput(run);
  HostReleaseLock(&following->lock);
  HostCloseDirectory(&following->dir);
  return code;
}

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
    Report(run, run->options.output, why);
    break;
  }
  case kHostNoHolder:
    Report(run, run->options.output,
           "no follower: this is the last signature written, which a message may have used");
    break;
  case kHostHolderUnknown: {
    char why[kPrintBufferSize];
    (void)snprintf(why, sizeof why, "whether a follower holds it cannot be told: %s",
                   HostErrorText(HostLastError()));  // cut to one line
    Report(run, run->options.output, why);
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
    Report(run, run->options.output, HostErrorText(HostLastError()));
    return false;
  }
  *n = 0;
  long got = 0;
  while (*n < size && (got = HostRead(handle, bytes + *n, size - *n)) > 0)
    *n += static_cast<size_t>(got);
  int error = HostLastError();
  HostClose(handle);  // nothing was written through it
  if (got < 0) {
    Report(run, run->options.output, HostErrorText(error));
    return false;
  }
  if (*n == size) {
    char why[64];
    (void)snprintf(why, sizeof why, "longer than %d bytes, which no signature is",
                   kStreamBufferSize);
    Report(run, run->options.output, why);
    return false;
  }
  return true;
}

// --peek -o: what SIGFILE holds, on standard output, and nothing changed.
// Its open for writing is what keeps it from counting as a read: a
// follower counts only the closes of files opened for reading only.
static int ShowSignatureFile(SigRun *run, int count, char **operands) {
  if (count > 0)
    return UsageError(run, "quento-sig: --peek with --output reads no tagline file: '%s'\n",
                      operands[0]);
  if (strlen(run->options.output) >= kPathSize) {
    ReportNameTooLong(run, run->options.output);
    return 1;
  }
  char followed[kPathSize];
  if (!HostFollowLinks(run->options.output, followed, sizeof followed)) {
    Report(run, run->options.output, HostErrorText(HostLastError()));
    return 1;
  }
  static char bytes[kStreamBufferSize + 1];
  size_t n = 0;
  if (!ReadUnread(run, followed, bytes, sizeof bytes, &n))
    return 1;
  WriteText(&run->out, bytes, n);
  if (!CloseText(&run->out)) {
    Report(run, "standard output", TextFailure(&run->out));
    return 1;
  }
  TellFollower(run, followed);
  return 0;
}

// What a tagline file made from fortune files does not go with.
static const char *FortuneConflict(SigRun *run) {
  if (run->options.output != nullptr)
    return "--output";
  if (run->options.follow)
    return "--follow";
  if (run->options.peek)
    return "--peek";
  if (run->options.list)
    return "--list";
  return run->options.next_text != nullptr ? "--next" : nullptr;
}

static_assert(kMostCookieLines == 32, "the usage text and its error name the limit");

// Every operand is a fortune file.
static int StartFromFortune(SigRun *run, int count, char **files) {
  if (!run->options.from_fortune)
    return UsageError(run, "quento-sig: %s needs --from-fortune\n",
                      run->options.max_lines != nullptr ? "--max-lines" : "--no-header");
  if (const char *other = FortuneConflict(run))
    return UsageError(run, "quento-sig: --from-fortune and %s do not go together\n", other);
  FortuneSettings settings = {kDefaultCookieLines, !run->options.no_header};
  if (run->options.max_lines != nullptr &&
      !ParseCookieLines(run->options.max_lines, &settings.max_lines))
    return UsageError(run, "quento-sig: --max-lines takes a number from 1 to 32, not '%s'\n",
                      run->options.max_lines);
  if (count == 0)
    return UsageError(run, "quento-sig: %s\n", "--from-fortune needs a fortune file");
  return WriteTaglinesFromFortunes(&run->fortune, files, count, settings, &run->out, &run->err);
}

static int Start(SigRun *run, const char *file) {
  if (strlen(file) >= kPathSize) {
    ReportNameTooLong(run, file);
    return 1;
  }
  if (run->options.output != nullptr && strlen(run->options.output) >= kPathSize) {
    ReportNameTooLong(run, run->options.output);
    return 1;
  }
  if (run->options.list)
    return ListFile(run, file);
  if (run->options.next_text != nullptr)
    return SetNextTurn(run, file);
  if (!run->options.follow)
    return RotateOnce(run, file);
  run->follower.taglines = file;
  return StartFollowing(run);
}

// The option given with --list that does not go with it, or null.
static const char *NotWithList(SigRun *run) {
  if (run->options.output != nullptr)
    return "--output";
  if (run->options.follow)
    return "--follow";
  return run->options.next_text != nullptr ? "--next" : nullptr;
}

// --list and --next each do one thing of their own.
static int CheckListAndNext(SigRun *run) {
  if (run->options.next_text != nullptr && (run->options.peek || run->options.follow))
    return UsageError(run, "quento-sig: --next and %s do not go together\n",
                      run->options.peek ? "--peek" : "--follow");
  if (run->options.list && NotWithList(run) != nullptr)
    return UsageError(run, "quento-sig: --list and %s do not go together\n", NotWithList(run));
  return 0;
}

static int Run(SigRun *run, int argc, char **argv) {
  run->options = SigOptions{};
  opterr = 0;
  optind = 0;  // from the start, also when run again in one process
  for (int option; (option = getopt_long(argc, argv, ":o:fnlh", kLongOptions, nullptr)) != -1;) {
    switch (option) {
    case 'o':
      run->options.output = optarg;
      break;
    case 'f':
      run->options.follow = true;
      break;
    case 'n':
      run->options.peek = true;
      break;
    case 'l':
      run->options.list = true;
      break;
    case kNextOption:
      if (!ReadTurnNumber(optarg, &run->options.next_turn))
        return UsageError(run, "quento-sig: --next takes a number of decimal digits, not '%s'\n",
                          optarg);
      run->options.next_text = optarg;
      break;
    case 'h':
      return PrintAndExit(run, kUsage);
    case kVersionOption:
      return PrintAndExit(run, "quento-sig " QUENTO_VERSION "\n");
    case kFromFortuneOption:
      run->options.from_fortune = true;
      break;
    case kMaxLinesOption:
      run->options.max_lines = optarg;
      break;
    case kNoHeaderOption:
      run->options.no_header = true;
      break;
    default:
      return OptionError(run, option, argv);
    }
  }
  if (!run->options.follow)
    HostRestoreStopSignals(&run->follower.following.signals);  // Ctrl-C ends a run in its wait
  if (run->options.from_fortune || run->options.max_lines != nullptr || run->options.no_header)
    return StartFromFortune(run, argc - optind, argv + optind);
  if (int code = CheckListAndNext(run))
    return code;
  if (run->options.peek && run->options.output != nullptr && !run->options.follow)
    return ShowSignatureFile(run, argc - optind, argv + optind);
  if (argc - optind > 1)
    return UsageError(run, "quento-sig: extra operand '%s'\n", argv[optind + 1]);
  const char *why = nullptr;
  const char *file = TaglineFile(run, optind < argc ? argv[optind] : nullptr, &why);
  if (file != nullptr)
    return Start(run, file);
  if (why != nullptr)
    PrintText(&run->err, "quento-sig: %s\n", why);
  else
    ReportNameTooLong(run, "~/.taglines");
  return 1;
}

// The stop signals are blocked before anything else, so that one that comes
// while a follower starts waits to be taken between two signatures.
int QuentoSigMain(int argc, char **argv) {
  static SigRun TheRun;
  SigRun *run = &TheRun;
  run->stop_signals_blocked = HostBlockStopSignals(&run->follower.following.signals);
  run->stop_signals_error = run->stop_signals_blocked ? 0 : HostLastError();
  HostIgnoreBrokenPipes();
  AttachStandardOutput(&run->out);
  SetUnixLineEnds(&run->out);
  AttachStandardError(&run->err);
  SetUnixLineEnds(&run->err);
  int code = Run(run, argc, argv);
  HostRestoreStopSignals(&run->follower.following.signals);
  EndRotation(&run->rotation);
  AbandonText(&run->out);  // never written after a failure
  CloseText(&run->err);
  return code;
}
