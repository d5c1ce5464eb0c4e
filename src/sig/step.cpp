// quento-sig's rotation step, and why one failed: one signature, and --next.
// The listing is told here too, since it shares the step's failures.
#include "sig/sig_run.h"

#include <stdio.h>
#include <string.h>

#include "sig/follower_status.h"
#include "sig/listing.h"
#include "sig/next_turn.h"
#include "sig/report.h"

// The counter that could not be stored names its reason; the signature was
// printed all the same.  The text fits, and Report shortens the name.
static void WarnCounterNotStored(SigRun *run, const char *file, int reason) {
  char warning[kPrintBufferSize];
  (void)snprintf(
      warning, sizeof warning,
      "warning: the counter could not be stored: %s; the next run repeats this signature",
      HostErrorText(reason));
  Report(&run->err, file, warning);
}

const char *OutputName(SigRun *run) {
  return run->options.output != nullptr ? run->options.output : "standard output";
}

void Fail(StepFailure *failure, const char *what, const char *why) {
  failure->what = what;
  (void)snprintf(failure->why, sizeof failure->why, "%s", why);  // cut to one line
}

void FailLocked(StepFailure *failure, const char *file) {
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
bool RotateDescribingFailure(SigRun *run, const RotationSettings &step, uint16_t SigNumber,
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
      step.destination == kHeldThenHanded ? HostErrorText(HostLastError()) : TextFailure(&run->out);
  DescribeFailure(run, result, output_error, failure);
  return false;
}

bool LockAndRotate(SigRun *run, const char *file, const RotationSettings &step,
                   StepFailure *failure, uint16_t *written) {
  Rotation *rotation = &run->rotation;
  uint16_t SigNumber = 0;
  if (!BeginRotation(rotation, file, &SigNumber)) {
    FailLocked(failure, file);
    return false;
  }
  return RotateDescribingFailure(run, step, SigNumber, failure, written);
}

// A tagline whose signature does not fit is passed over, and said so.
void WarnLeftOut(void *context, uint16_t tagline, size_t length) {
  SigRun *run = static_cast<SigRun *>(context);
  char warning[96];
  (void)snprintf(warning, sizeof warning,
                 "tagline %u: its signature is %zu bytes, over %d: left out",
                 static_cast<unsigned>(tagline), length, kStreamBufferSize);  // fits
  Report(&run->err, run->rotation.input, warning);
}

// Standard output, or the file of -o rewritten in place; a file that is not
// there is made only once its signature is whole.  A tagline file without a
// tagline section is refused, and a tagline too long for a signature passed
// over.
RotationSettings OutputSettings(SigRun *run) {
  return HoldThenWrite(run->options.output, run->options.peek, WarnLeftOut, run);
}

int WriteOneSignature(SigRun *run, const char *file) {
  StepFailure failure;
  if (LockAndRotate(run, file, OutputSettings(run), &failure, nullptr))
    return 0;
  Report(&run->err, failure.what, failure.why);
  return 1;
}

// The listing goes out as it is made; what fails part way ends it with
// exit status 1 all the same.
int ListTaglineFile(SigRun *run, const char *file) {
  Rotation *rotation = &run->rotation;
  ListResult result = ListTaglines(rotation, file, &run->out);
  if (result == kListed || result == kListedNoTagline)
    ListFollowedFile(&run->out, run->options.rotation);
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
    Report(&run->err, failure.what, failure.why);
  return result == kListed && printed ? 0 : 1;
}

// The turn is stored, and with -o written at once, under one hold of the
// lock: no other run takes tagline N in between.
int SetNextTurn(SigRun *run, const char *file) {
  Rotation *rotation = &run->rotation;
  uint16_t SigNumber = 0;
  StepFailure failure;
  if (!BeginRotation(rotation, file, &SigNumber)) {
    FailLocked(&failure, file);
    Report(&run->err, failure.what, failure.why);
    return 1;
  }
  char why[kPrintBufferSize];
  if (!StoreNextTurn(rotation, run->options.next_turn, run->options.next_text, why, sizeof why)) {
    Report(&run->err, file, why);
    return 1;
  }
  if (run->options.output == nullptr)
    return 0;
  if (RotateDescribingFailure(run, OutputSettings(run),
                              static_cast<uint16_t>(run->options.next_turn), &failure, nullptr))
    return 0;
  Report(&run->err, failure.what, failure.why);
  return 1;
}
