// A tagline file's order, its own as the counter is: an attribute beside the
// counter, named through the same layer, so that the copies that keep one
// keep both.  In file order the counter is the next tagline section; in
// shuffled rounds it is the place in the round, and the round's seed picks
// the permutation of the tagline sections that the places take in turn.
#ifndef QUENTO_SIG_ORDER_H_
#define QUENTO_SIG_ORDER_H_

#include <stddef.h>
#include <stdint.h>

#include "app/rotation.h"
#include "sig/place_record.h"
#include "sig/shuffle.h"

// The attribute's value: the mode's byte, then the seed, low byte first as
// the counter's word is.  Any other value, or none, is file order.
enum { kOrderValueSize = 9 };

struct FileOrder {
  PlaceOrder mode;
  uint64_t seed;  // shuffled: the round's
};

// The order of the tagline file at path: file order when none can be read.
FileOrder ReadFileOrder(const char *path);
// Stores order as the file's, as the counter is stored.
CounterStore StoreFileOrder(const char *path, FileOrder order);

// The order that --order's word names: "shuffle" or "file"; false for
// any other.
bool ReadOrderWord(const char *word, PlaceOrder *order);

// The places of a round: the first kMostShuffled tagline sections of a
// file of count, since the counter holds no more places.
uint32_t RoundSize(size_t count);

// A shuffled round as one step walks it: the turns of its places, and past
// its last place those of the round after it, and of the one after that,
// each with a seed drawn when first needed.  static in its run: the order
// points into it.
struct ShuffledRound {
  Rotation *rotation;  // the tagline file's, under its lock
  bool shuffled;       // the step walks this round
  bool restore;        // the file lost its order, which is stored again with the place
  uint32_t count;      // the round's places
  uint64_t seeds[3];   // this round's, and those after it
  int drawn;           // the seeds known
  uint16_t stored;     // the place that the step stored
  TurnOrder order;
};

// Under the rotation's lock, the counter read as *counter: when the file's
// order (or, when it has none, lost) is shuffled and it has a tagline
// section, counts them (the file set back to its start), sets step's order
// to round's and *counter to the turn of the counter's place (a place past
// a shrunk round starts it again).  Otherwise nothing changes but round,
// which is no longer shuffled.  Uses LineBuffer.
void TakeFileOrder(ShuffledRound *round, Rotation *rotation, RotationSettings *step,
                   uint16_t *counter, FileOrder lost);

// A seed for a new round of count places whose first tagline is not avoid
// (unless count is 1), drawn from the kernel, or, where it has none to
// give, made from previous.
uint64_t DrawRoundSeed(uint32_t count, uint32_t avoid, uint64_t previous);

#endif  // QUENTO_SIG_ORDER_H_
