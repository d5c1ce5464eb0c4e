// A shuffled round's order: a permutation of the numbers below a count,
// chosen by a 64-bit seed and computed per number, with no table kept.  A
// Feistel network over the smallest even number of bits that holds the
// count is a bijection on that domain whatever its round function; walking
// its cycle until the value falls below the count (cycle-walking) keeps it
// one below the count.  The count is at most 2^16 here, so a value takes
// fewer than four encryptions on average and under a microsecond.
#ifndef QUENTO_SIG_SHUFFLE_H_
#define QUENTO_SIG_SHUFFLE_H_

#include <stdint.h>

enum { kShuffleRounds = 6, kMostShuffled = 65536 };

// A permutation of the numbers below count, 1 to kMostShuffled.
struct Shuffle {
  uint32_t count;
  uint32_t half_bits;  // each half of the domain's bits
  uint32_t keys[kShuffleRounds];
};

// The permutation of count numbers that seed picks; count is taken as 1
// below 1 and as kMostShuffled above it.
Shuffle MakeShuffle(uint64_t seed, uint32_t count);

// The number at place of the permutation, place below its count.
uint32_t ShuffledAt(const Shuffle &shuffle, uint32_t place);

// The place of number in the permutation, number below its count: the
// inverse of ShuffledAt.
uint32_t PlaceOfShuffled(const Shuffle &shuffle, uint32_t number);

// The next output of splitmix64 from *state, which it moves on.
uint64_t SplitMix64(uint64_t *state);

#endif  // QUENTO_SIG_SHUFFLE_H_
