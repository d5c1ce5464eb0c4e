#include "sig/shuffle.h"

#include <stdint.h>

uint64_t SplitMix64(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The round function: any function serves a Feistel network; this one
// spreads each bit of x and the key over the low bits that are kept.
static uint32_t Mix32(uint32_t x) {
  x *= 0x9E3779B1u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  return x;
}

Shuffle MakeShuffle(uint64_t seed, uint32_t count) {
  Shuffle shuffle = {};
  shuffle.count = count < 1 ? 1 : count > kMostShuffled ? uint32_t{kMostShuffled} : count;
  uint32_t bits = 2;  // the smallest even number of bits that holds count numbers
  while ((uint64_t{1} << bits) < shuffle.count)
    bits += 2;
  shuffle.half_bits = bits / 2;
  uint64_t state = seed;
  for (uint32_t &key : shuffle.keys)
    key = static_cast<uint32_t>(SplitMix64(&state) >> 32);
  return shuffle;
}

// One pass over the domain, forwards: (L, R) becomes (R, L ^ F(R, k)).
static uint32_t Encrypt(const Shuffle &shuffle, uint32_t x) {
  uint32_t mask = (uint32_t{1} << shuffle.half_bits) - 1;
  uint32_t left = x >> shuffle.half_bits, right = x & mask;
  for (uint32_t key : shuffle.keys) {
    uint32_t next = left ^ (Mix32(right ^ key) & mask);
    left = right;
    right = next;
  }
  return left << shuffle.half_bits | right;
}

// The same rounds backwards: (L, R) was (R ^ F(L, k), L).
static uint32_t Decrypt(const Shuffle &shuffle, uint32_t x) {
  uint32_t mask = (uint32_t{1} << shuffle.half_bits) - 1;
  uint32_t left = x >> shuffle.half_bits, right = x & mask;
  for (int i = kShuffleRounds - 1; i >= 0; i--) {
    uint32_t previous = right ^ (Mix32(left ^ shuffle.keys[i]) & mask);
    right = left;
    left = previous;
  }
  return left << shuffle.half_bits | right;
}

// The cycle of a number below count comes back below count, at the latest
// at the number itself, so each walk ends.
uint32_t ShuffledAt(const Shuffle &shuffle, uint32_t place) {
  uint32_t x = place;
  do
    x = Encrypt(shuffle, x);
  while (x >= shuffle.count);
  return x;
}

uint32_t PlaceOfShuffled(const Shuffle &shuffle, uint32_t number) {
  uint32_t x = number;
  do
    x = Decrypt(shuffle, x);
  while (x >= shuffle.count);
  return x;
}
