// One run of quento-sig: what its command line asked, and all it holds,
// shared by the files of its front end.
#ifndef QUENTO_SIG_SIG_RUN_H_
#define QUENTO_SIG_SIG_RUN_H_

#include <stddef.h>
#include <stdint.h>

#include "app/rotation.h"
#include "io/host.h"
#include "io/host_follow.h"
#include "io/path.h"
#include "io/textstream.h"
#include "sig/follow.h"
#include "sig/followers.h"
#include "sig/fortune.h"

enum { kAlreadyFollowed = 3 };  // the exit status of a second follower of one file

enum { kMostFollowers = 64 };  // the entries that --followers lists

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
  unsigned mode;        // the permission bits of its files
  bool started;         // the first signature is written
  bool failing;         // the last signature failed
  StepFailure failure;  // and why, not told again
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
  const char *rotation;   // --rotation: the rotation's name, or null
  bool followers;         // --followers: list the followers that run or ran
};

// All that one run of quento-sig holds, passed down from QuentoSigMain,
// which keeps one, static: its streams hold buffers of kStreamBufferSize
// bytes each.
struct SigRun {
  SigOptions options;
  char default_file[kPathSize];      // $HOME/.taglines, or a rotation's
  char default_followed[kPathSize];  // the file of --follow without -o
  TextStream out;                    // the output, held until the end
  TextStream err;                    // standard error
  Rotation rotation;                 // the tagline file of every step
  Follower follower;
  FortuneConversion fortune;  // --from-fortune
  // --peek -o: what SIGFILE holds, and a byte more to tell a longer file.
  char shown[kStreamBufferSize + 1];
  char entry[kFollowerEntrySize];                   // a follower's entry
  char entry_names[kMostFollowers][kHostNameSize];  // --followers: the entries' names
  bool stop_signals_blocked;                        // HostBlockStopSignals could ask and block them
  int stop_signals_error;                           // and why not
};

// The output's name in a report: the file of -o, or standard output.
const char *OutputName(SigRun *run);

// A step's failure: what it names and why, cut to one line.
void Fail(StepFailure *failure, const char *what, const char *why);
// file is still locked by another run after the wait.
void FailLocked(StepFailure *failure, const char *file);

// RotateSignature, with what quento-sig adds to it: a counter that could not
// be stored is warned of, and a failure described in *failure.  The lock is
// taken and the counter read already.  False when the signature was not
// written; *written, unless null, becomes the tagline written.
bool RotateDescribingFailure(SigRun *run, const RotationSettings &step, uint16_t SigNumber,
                             StepFailure *failure, uint16_t *written);
// The same, taking file's lock and reading its counter first.
bool LockAndRotate(SigRun *run, const char *file, const RotationSettings &step,
                   StepFailure *failure, uint16_t *written);
// Standard output, or the file of -o.
RotationSettings OutputSettings(SigRun *run);
// A tagline whose signature does not fit is passed over, and said so; context
// is the run.
void WarnLeftOut(void *context, uint16_t tagline, size_t length);

// The run's modes, each returning its exit status: one signature; the
// listing; --next; --follow; --peek -o.
int WriteOneSignature(SigRun *run, const char *file);
int ListTaglineFile(SigRun *run, const char *file);
int SetNextTurn(SigRun *run, const char *file);
int StartFollowing(SigRun *run);
int ShowSignatureFile(SigRun *run, int count, char **operands);
// --followers.
int ListFollowers(SigRun *run);
// A follower's entry for --followers, once its lock is held; a follower
// that cannot write one goes on, with a warning.
void RecordFollower(SigRun *run);

#endif  // QUENTO_SIG_SIG_RUN_H_
