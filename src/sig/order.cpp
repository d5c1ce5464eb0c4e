#include "sig/order.h"

#include <stdint.h>
#include <string.h>

#include "ea/ea.h"
#include "io/host.h"
#include "io/host_follow.h"
#include "sig/listing.h"

static const char kOrderName[] = "NLK.QUENTO.ORDER";

FileOrder ReadFileOrder(const char *path) {
  unsigned char value[kOrderValueSize] = {};
  void *buffer = value;
  uint16_t size = sizeof value;
  FileOrder order = {kOrderFile, 0};
  if (GetEaValue(path, kOrderName, &buffer, &size) != 0 || size != sizeof value ||
      value[0] != kOrderShuffle)
    return order;
  order.mode = kOrderShuffle;
  for (int i = kOrderValueSize - 1; i >= 1; i--)
    order.seed = order.seed << 8 | value[i];
  return order;
}

CounterStore StoreFileOrder(const char *path, FileOrder order) {
  unsigned char value[kOrderValueSize];
  value[0] = order.mode;
  for (int i = 1; i < kOrderValueSize; i++)
    value[i] = static_cast<unsigned char>(order.seed >> (8 * (i - 1)));
  CounterStore store;
  store.code = SetEaValue(path, kOrderName, EAT_BINARY, value, sizeof value);
  store.reason = store.code != 0 ? EaLastHostError() : 0;
  return store;
}

bool ReadOrderWord(const char *word, PlaceOrder *order) {
  if (strcmp(word, "shuffle") == 0)
    *order = kOrderShuffle;
  else if (strcmp(word, "file") == 0)
    *order = kOrderFile;
  else
    return false;
  return true;
}

uint32_t RoundSize(size_t count) {
  return count > kMostShuffled ? uint32_t{kMostShuffled} : static_cast<uint32_t>(count);
}

// Each try is as likely as not to repeat the tagline only when the round
// has two, so 64 tries all failing is a kernel that gives the same bytes.
uint64_t DrawRoundSeed(uint32_t count, uint32_t avoid, uint64_t previous) {
  uint64_t state = previous;
  uint64_t seed = 0;
  for (int tries = 0; tries < 64; tries++) {
    if (!HostRandomBytes(&seed, sizeof seed))
      seed = SplitMix64(&state);
    if (count < 2 || ShuffledAt(MakeShuffle(seed, count), 0) != avoid)
      break;
  }
  return seed;
}

// The seed of round r from this one, drawn so that each round's first
// tagline is not the last of the round before it.
static uint64_t SeedOf(ShuffledRound *round, uint32_t r) {
  while (round->drawn <= static_cast<int>(r)) {
    uint64_t before = round->seeds[round->drawn - 1];
    uint32_t last = ShuffledAt(MakeShuffle(before, round->count), round->count - 1);
    round->seeds[round->drawn] = DrawRoundSeed(round->count, last, before);
    round->drawn++;
  }
  return round->seeds[r];
}

static uint16_t SectionOfTurn(void *context, uint32_t turn) {
  ShuffledRound *round = static_cast<ShuffledRound *>(context);
  Shuffle shuffle = MakeShuffle(SeedOf(round, turn / round->count), round->count);
  return static_cast<uint16_t>(ShuffledAt(shuffle, turn % round->count));
}

// The place after the one written, and the seed of its round when that is a
// new one, or the file lost it: the order first, so that a counter stored
// without it repeats no round's places under an old seed.
static CounterStore StoreTurnAfter(void *context, uint32_t written) {
  ShuffledRound *round = static_cast<ShuffledRound *>(context);
  uint32_t next = written + 1;
  uint32_t r = next / round->count;
  round->stored = static_cast<uint16_t>(next % round->count);
  if (r > 0 || round->restore) {
    CounterStore stored =
        StoreFileOrder(round->rotation->input, FileOrder{kOrderShuffle, SeedOf(round, r)});
    if (stored.code != 0)
      return stored;
  }
  return StoreTurn(round->rotation, round->stored);
}

void TakeFileOrder(ShuffledRound *round, Rotation *rotation, RotationSettings *step,
                   uint16_t *counter, FileOrder lost) {
  round->shuffled = false;
  FileOrder order = ReadFileOrder(rotation->input);
  bool restore = order.mode != kOrderShuffle && lost.mode == kOrderShuffle;
  if (restore)
    order = lost;
  size_t sigs = 0;
  if (order.mode != kOrderShuffle || !IsOpen(&rotation->in))
    return;
  bool counted = CountTaglineSections(&rotation->in, &sigs);
  RewindText(&rotation->in);
  if (!counted || sigs == 0)
    return;  // the step fails as it does in file order
  *round = ShuffledRound{};
  round->rotation = rotation;
  round->shuffled = true;
  round->restore = restore;
  round->count = RoundSize(sigs);
  round->seeds[0] = order.seed;
  round->drawn = 1;
  round->order = TurnOrder{2 * round->count, SectionOfTurn, StoreTurnAfter, round};
  step->order = &round->order;
  if (*counter >= round->count)
    *counter = 0;
}
