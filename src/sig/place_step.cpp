// A step's place record: read under its lock before the step, so that a
// tagline file that lost its counter goes on where it was, and written
// after it, under the same hold.
#include "sig/sig_run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "sig/report.h"

// Told once a run: a follower would tell it at every step.
static void WarnPlace(SigRun *run, const char *what, const char *why) {
  PlaceStep *place = &run->place;
  if (place->warned)
    return;
  place->warned = true;
  char warning[kPrintBufferSize];
  (void)snprintf(warning, sizeof warning,
                 "warning: the place record could not be written: %s; the rotation goes on", why);
  Report(&run->err, what, warning);
}

static void WarnPlaceOpen(SigRun *run, PlaceOpenResult opened) {
  PlaceFile *file = &run->place.file;
  char why[96];
  switch (opened) {
  case kPlaceOpen:
    return;
  case kPlaceNoState:
    WarnPlace(run, run->rotation.input, "XDG_STATE_HOME and HOME are unset or not absolute");
    return;
  case kPlaceBusy:
    (void)snprintf(why, sizeof why, "still locked by another run after %d seconds",
                   kHostWaitSeconds);
    WarnPlace(run, file->name, why);
    return;
  case kPlaceFailed:
    WarnPlace(run, file->name, HostErrorText(file->error));
    return;
  }
}

// A record that does not parse, or is another file's, is not trusted: it
// is written over after the step.
static void ReadPlace(SigRun *run) {
  PlaceStep *place = &run->place;
  switch (ReadPlaceRecord(&place->file, &place->record)) {
  case kPlaceFound:
    place->found = true;
    return;
  case kPlaceUnread:
    WarnPlace(run, place->file.name, HostErrorText(place->file.error));
    break;
  case kPlaceNone:
  case kPlaceUnparsed:
  case kPlaceOtherFile:
    break;
  }
  memset(&place->record, 0, sizeof place->record);
}

// Only a file without a counter reads its record before the step: a file
// with one is rotated by its counter alone, whatever the record says.
void BeginPlace(SigRun *run, bool peek, uint16_t *counter) {
  PlaceStep *place = &run->place;
  Rotation *rotation = &run->rotation;
  place->open = false;
  place->found = false;
  place->from_record = false;
  place->written = false;
  bool lost = rotation->found == kCounterMissing || rotation->found == kCounterUnsupported;
  if (!IsOpen(&rotation->in) || !lost)
    return;
  PlaceOpenResult opened = peek ? OpenPlaceRecordToRead(&place->file, rotation->input)
                                : OpenPlaceRecord(&place->file, rotation->input);
  place->open = opened == kPlaceOpen;
  if (!peek)
    WarnPlaceOpen(run, opened);
  if (place->open)
    ReadPlace(run);
  if (place->found)
    place->from_record = PlaceByRecord(&place->record, &rotation->in, counter, &place->after);
}

// A counter that could not be stored on a file system without user
// attributes is no news: the record keeps the place, at every run.
static void TellCounterGone(SigRun *run, const CounterStore &store) {
  PlaceStep *place = &run->place;
  if (!place->from_record || run->rotation.found != kCounterMissing ||
      (store.code != 0 && store.reason == ENOTSUP))
    return;
  char line[96];
  (void)snprintf(line, sizeof line,
                 "its counter was gone (the file was replaced by a save); going on after "
                 "tagline %u",
                 static_cast<unsigned>(place->after));
  Report(&run->err, run->rotation.input, line);
}

bool OpenPlace(SigRun *run) {
  PlaceStep *place = &run->place;
  if (place->open)
    return true;
  PlaceOpenResult opened = OpenPlaceRecord(&place->file, run->rotation.input);
  WarnPlaceOpen(run, opened);
  place->open = opened == kPlaceOpen;
  if (place->open)
    ReadPlace(run);
  return place->open;
}

void WritePlace(SigRun *run, uint16_t after, uint16_t counter, uint64_t hash) {
  PlaceStep *place = &run->place;
  place->record.counter = counter;
  place->record.tagline = after;
  place->record.tagline_hash = hash;
  place->written = WritePlaceRecord(&place->file, &place->record);
  if (!place->written)
    WarnPlace(run, place->file.name, HostErrorText(place->file.error));
}

static void HashTaken(void *context, uint16_t tagline, const char *text, size_t length) {
  PlaceStep *place = &static_cast<SigRun *>(context)->place;
  place->hash = Fnv1a(kFnvOffsetBasis, text, length);
  place->hashed_turn = tagline;
  place->hashed = true;
}

static void KeepPlace(void *context, uint16_t written, const CounterStore *store) {
  SigRun *run = static_cast<SigRun *>(context);
  TellCounterGone(run, *store);
  PlaceStep *place = &run->place;
  if (place->hashed && place->hashed_turn == written && OpenPlace(run))
    WritePlace(run, written, static_cast<uint16_t>(written + 1), place->hash);
}

RotationSettings KeepingPlace(SigRun *run, RotationSettings step) {
  run->place.hashed = false;
  step.taken = HashTaken;
  step.taken_context = run;
  step.stored = KeepPlace;
  step.stored_context = run;
  return step;
}

void ClosePlace(SigRun *run) {
  ClosePlaceRecord(&run->place.file);
  run->place.open = false;
}

bool PlaceKeepsCounter(const SigRun *run) {
  return run->place.written && run->rotation.found != kCounterStored &&
         run->rotation.found != kCounterUnreadable;
}
