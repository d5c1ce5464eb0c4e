// --next: the turn given by its number, checked against the tagline file's
// sections as the listing counts them.
#include "sig/next_turn.h"

#include <stdio.h>

#include "io/host.h"
#include "sig/listing.h"
#include "sig/order.h"

bool ReadTurnNumber(const char *text, size_t *turn) {
  size_t value = 0;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9')
      return false;
    if (value <= kLastTurn)  // once past the range it stays past it, and never overflows
      value = value * 10 + static_cast<size_t>(*p - '0');
  }
  *turn = value;
  return text[0] != '\0';
}

// Why the turn cannot be stored, when it cannot; the number is shown as it
// was written.
static bool RefuseTurn(const char *file, size_t sigs, size_t turn, const char *text, char *why,
                       size_t size) {
  if (sigs == 0)
    NoTaglineReason(file, why, size);
  else if (turn >= sigs && sigs == 1)
    (void)snprintf(why, size, "--next=%s: the file has 1 tagline, 0", text);
  else if (turn >= sigs)
    (void)snprintf(why, size, "--next=%s: the file has %zu taglines, 0 to %zu", text, sigs,
                   sigs - 1);
  else if (turn > kLastTurn)
    (void)snprintf(why, size,
                   "--next=%s: the counter goes up to %d; the taglines after it are never used",
                   text, kLastTurn);
  else
    return false;
  return true;
}

// The file is counted through the rotation's own stream, under its lock, and
// set back to its start for a step that follows.
bool StoreNextTurn(Rotation *rotation, size_t turn, const char *text, uint16_t *stored, char *why,
                   size_t size) {
  const char *file = rotation->input;
  size_t sigs = 0;
  if (!IsOpen(&rotation->in) || !CountTaglineSections(&rotation->in, &sigs)) {
    (void)snprintf(why, size, "%s", TextFailure(&rotation->in));
    return false;
  }
  RewindText(&rotation->in);
  if (RefuseTurn(file, sigs, turn, text, why, size))
    return false;
  *stored = static_cast<uint16_t>(turn);
  FileOrder order = ReadFileOrder(file);
  if (order.mode == kOrderShuffle)
    *stored = static_cast<uint16_t>(
        PlaceOfShuffled(MakeShuffle(order.seed, RoundSize(sigs)), static_cast<uint32_t>(turn)));
  CounterStore store = StoreTurn(rotation, *stored);
  if (store.code != 0) {
    (void)snprintf(why, size, "the counter could not be stored: %s", HostErrorText(store.reason));
    return false;
  }
  return true;
}
