// --order: the tagline file's order set, under its lock, so that the
// tagline that was next stays next where it can.
#include <stdio.h>

#include "sig/listing.h"
#include "sig/order.h"
#include "sig/report.h"
#include "sig/sig_run.h"

// The order and the counter that go with it: a shuffled round starts at its
// first place, with a first tagline other than the one file order took
// last; file order goes on at the tagline that the round had next.
static CounterStore StoreOrder(Rotation *rotation, FileOrder from, PlaceOrder to, uint16_t counter,
                               size_t sigs, uint16_t *stored_counter) {
  uint32_t count = RoundSize(sigs);
  FileOrder order = {to, 0};
  uint16_t &stored = *stored_counter;
  stored = 0;
  if (to == kOrderShuffle) {
    uint32_t last = counter > 0 && counter <= count ? counter - 1u : count - 1;
    order.seed = DrawRoundSeed(count, last, from.seed ^ counter);
  } else {
    uint32_t place = counter < count ? counter : 0;
    stored = static_cast<uint16_t>(ShuffledAt(MakeShuffle(from.seed, count), place));
  }
  CounterStore store = StoreFileOrder(rotation->input, order);
  return store.code != 0 ? store : StoreTurn(rotation, stored);
}

int SetFileOrder(SigRun *run, const char *file) {
  Rotation *rotation = &run->rotation;
  uint16_t counter = 0;
  StepFailure failure;
  if (!BeginRotation(rotation, file, &counter)) {
    FailLocked(&failure, file);
    Report(&run->err, failure.what, failure.why);
    return 1;
  }
  size_t sigs = 0;
  if (!IsOpen(&rotation->in) || !CountTaglineSections(&rotation->in, &sigs)) {
    Report(&run->err, file, TextFailure(&rotation->in));
    return 1;
  }
  char why[kPrintBufferSize];
  if (sigs == 0) {
    NoTaglineReason(file, why, sizeof why);
    Report(&run->err, file, why);
    return 1;
  }
  FileOrder from = ReadFileOrder(file);
  if (from.mode == run->options.order_mode)
    return 0;  // a round under way goes on
  uint16_t stored = 0;
  CounterStore store = StoreOrder(rotation, from, run->options.order_mode, counter, sigs, &stored);
  if (store.code == 0) {
    RewindText(&rotation->in);
    RecordNextTurn(run, stored, stored);  // so that a save that drops the order keeps it
    ClosePlace(run);
    return 0;
  }
  (void)snprintf(why, sizeof why, "the order could not be stored: %s", HostErrorText(store.reason));
  Report(&run->err, file, why);
  return 1;
}
