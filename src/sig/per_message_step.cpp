// The step of --per-message: under the tagline file's lock and its place
// record's, a client that rotated lately gets the same tagline again, and
// any other run rotates, the client remembered in the record.
#include <string.h>

#include "io/host_client.h"
#include "sig/per_message.h"
#include "sig/report.h"
#include "sig/sig_run.h"

namespace {

// A rotation's client, to be remembered once the next turn is stored, and
// the step's own hook that then writes the record.
struct PerMessageStep {
  SigRun *run;
  HostProcess client;
  PerMessageMoment now;
  void (*stored)(void *context, uint16_t written, const CounterStore *store);
  void *stored_context;
};

}  // namespace

// The client of this run and the moment it runs; false when either cannot
// be told, and the run rotates as without the option.
static bool TellClient(HostProcess *client, PerMessageMoment *now) {
  long long ms = HostBootMilliseconds();
  if (ms < 0 || !HostBootId(now->boot_id) || !HostFindClient(client))
    return false;
  now->boot_ms = static_cast<uint64_t>(ms);
  return true;
}

// The step's stored: the client goes into the record that the step's own
// hook writes.
static void RememberAndKeepPlace(void *context, uint16_t written, const CounterStore *store) {
  PerMessageStep *step = static_cast<PerMessageStep *>(context);
  SigRun *run = step->run;
  RememberRotation(&run->place.record, step->client, step->now, run->options.per_message_seconds,
                   written);
  if (step->stored != nullptr)
    step->stored(step->stored_context, written, store);
}

// A repeat is the signature of the client's tagline made again from the
// file, to the same output, and moves nothing: neither the counter nor the
// record is written.
int WriteSignaturePerMessage(SigRun *run, const char *file) {
  StepFailure failure;
  uint16_t SigNumber = 0;
  if (!BeginRotation(&run->rotation, file, &SigNumber)) {
    FailLocked(&failure, file);
    Report(&run->err, failure.what, failure.why);
    return 1;
  }
  BeginPlace(run, false, &SigNumber);
  PerMessageStep step = {run, HostProcess{0, 0}, PerMessageMoment{}, nullptr, nullptr};
  bool told = IsOpen(&run->rotation.in) && TellClient(&step.client, &step.now) && OpenPlace(run);
  PerMessageTurn turn = {false, 0};
  if (told)
    turn = TakePerMessageTurn(&run->place.record, step.client, step.now,
                              run->options.per_message_seconds);
  RotationSettings settings = OutputSettings(run);
  if (turn.repeat) {
    settings.peek = true;
    SigNumber = turn.tagline;
  } else if (told) {
    step.stored = settings.stored;
    step.stored_context = settings.stored_context;
    settings.stored = RememberAndKeepPlace;
    settings.stored_context = &step;
  }
  bool written = RotateDescribingFailure(run, settings, SigNumber, &failure, nullptr);
  ClosePlace(run);
  if (written)
    return 0;
  Report(&run->err, failure.what, failure.why);
  return 1;
}
