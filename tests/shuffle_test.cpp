// The shuffled round's permutation: a bijection on the numbers below its
// count, which its inverse undoes, for counts at the edges of the domain's
// sizes and for several seeds; and the orders that a seed picks, as the
// construction computes them independently of this code.
#include "sig/shuffle.h"

#include <stdint.h>

#include <bitset>
#include <vector>

#include <gtest/gtest.h>

namespace {

const uint32_t kCounts[] = {1, 2, 3, 4, 5, 8, 9, 255, 256, 257, 1000, 65535, 65536};
const uint64_t kSeeds[] = {0, 1, 0x5EED, 0x0123456789ABCDEFu, UINT64_MAX};

TEST(Shuffle, EachCountAndSeedTakesEveryNumberOnceAndItsInverseUndoesIt) {
  for (uint32_t count : kCounts) {
    for (uint64_t seed : kSeeds) {
      SCOPED_TRACE(::testing::Message() << "count " << count << ", seed " << seed);
      Shuffle shuffle = MakeShuffle(seed, count);
      std::bitset<kMostShuffled> taken;
      uint32_t fixed = 0;
      for (uint32_t place = 0; place < count; place++) {
        uint32_t number = ShuffledAt(shuffle, place);
        ASSERT_LT(number, count);
        ASSERT_FALSE(taken[number]) << "place " << place << " repeats " << number;
        taken[number] = true;
        ASSERT_EQ(place, PlaceOfShuffled(shuffle, number));
        fixed += number == place;
      }
      EXPECT_EQ(count, taken.count());
      if (count >= 1000) {
        EXPECT_GT(count / 50, fixed) << "an order that leaves most numbers in place";
      }
    }
  }
}

// Restated outside this code from the construction: six Feistel rounds of
// mix32 under the high halves of splitmix64's outputs, cycle-walked.  A
// stored seed must keep picking the order it picked.
TEST(Shuffle, ASeedPicksTheSameOrderAsTheConstructionGives) {
  const struct {
    uint64_t seed;
    std::vector<uint32_t> order;
  } cases[] = {
      {1, {3, 8, 2, 1, 0, 9, 4, 7, 6, 5}},
      {0x5EED, {2, 3, 0, 1, 4}},
      {UINT64_MAX, {15, 7, 10, 3, 13, 12, 2, 0, 6, 14, 11, 8, 5, 4, 9, 1}},
  };
  for (const auto &c : cases) {
    Shuffle shuffle = MakeShuffle(c.seed, static_cast<uint32_t>(c.order.size()));
    std::vector<uint32_t> order;
    for (uint32_t place = 0; place < c.order.size(); place++)
      order.push_back(ShuffledAt(shuffle, place));
    EXPECT_EQ(c.order, order) << "seed " << c.seed;
  }
}

TEST(Shuffle, CountsOutsideTheRangeAreTakenAtItsEnds) {
  EXPECT_EQ(1u, MakeShuffle(7, 0).count);
  EXPECT_EQ(0u, ShuffledAt(MakeShuffle(7, 0), 0));
  EXPECT_EQ(uint32_t{kMostShuffled}, MakeShuffle(7, 100000).count);
}

}  // namespace
