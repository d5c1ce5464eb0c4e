// quento-sig on a tagline file in shuffled rounds, in this process over the
// in-memory file system: each round takes every tagline once, the seam
// between two rounds repeats none, an edited file goes on at its place, the
// passing over of a tagline too long walks the round, and --order, --list,
// --peek and --next speak of taglines while the counter holds the place.
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "sig/shuffle.h"
#include "test_util.h"

namespace {

const char kOrderAttribute[] = "user.NLK.QUENTO.ORDER";
const char kTags[] = "/m/tags";

// The order attribute of a shuffled file: the binary type, its length, the
// mode's byte, then the seed, low byte first.
std::string ShuffledValue(uint64_t seed) {
  std::string value("\xfe\xff\x09\x00\x01", 5);
  for (int i = 0; i < 8; i++)
    value += static_cast<char>(seed >> (8 * i) & 0xFF);
  return value;
}

uint64_t SeedOf(const std::string &value) {
  EXPECT_EQ(13u, value.size()) << ::testing::PrintToString(value);
  EXPECT_EQ(ShuffledValue(0).substr(0, 5), value.substr(0, 5));
  uint64_t seed = 0;
  for (int i = 12; i >= 5 && static_cast<size_t>(i) < value.size(); i--)
    seed = seed << 8 | static_cast<unsigned char>(value[i]);
  return seed;
}

// n taglines "t0" to "tN-1" between a header and a footer; the one numbered
// big, if any, too long for a signature.
std::string Taglines(int n, int big = -1) {
  std::string file = "[Header]\n-- \n";
  for (int i = 0; i < n; i++)
    file += "[Sig]\n" + (i == big ? std::string(32764, 'b') : "t" + std::to_string(i)) + "\n";
  return file + "[Footer]\nF\n";
}

std::string Printed(uint32_t tagline) {
  return "-- \nt" + std::to_string(tagline) + "\nF\n";
}

uint32_t At(uint64_t seed, uint32_t count, uint32_t place) {
  return ShuffledAt(MakeShuffle(seed, count), place);
}

// One run's tagline, from what it printed; -1 when it printed none.
int RunOnce(FakePosixCalls &files) {
  size_t before = files.StandardOutput().size();
  if (QuentoSig({kTags}) != 0)
    return -1;
  std::string printed = files.StandardOutput().substr(before);
  return printed.size() > 6 ? std::stoi(printed.substr(5)) : -1;
}

// Rounds one after another, the kernel's random numbers working or not:
// each takes every tagline once, its counter the place, and stores place 0
// with a new seed at its end, whose first tagline is not the one just taken.
TEST(ShuffledRounds, EachRoundTakesEveryTaglineOnceAndTheSeamRepeatsNone) {
  const struct {
    int taglines;
    bool random_fails;
  } cases[] = {{1, false}, {2, false}, {3, false}, {7, false}, {7, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.taglines << " taglines" << (c.random_fails ? ", getrandom failing" : ""));
    FakePosixCalls files;
    files.AddFile(kTags, Taglines(c.taglines));
    files.SetAttribute(kTags, kCounterAttribute, CounterValue(1));
    if (c.random_fails)
      for (int n = 1; n <= 2000; n++)
        files.FailCall(FakePosixCalls::kGetrandom, 1, ENOSYS);
    ASSERT_EQ(0, QuentoSig({"--order=shuffle", kTags}));
    EXPECT_EQ(CounterValue(0), files.Attribute(kTags, kCounterAttribute));
    std::set<uint64_t> seeds;
    int last = -1;
    for (int round = 0; round < 4; round++) {
      uint64_t seed = SeedOf(files.Attribute(kTags, kOrderAttribute));
      seeds.insert(seed);
      std::set<int> taken;
      for (int place = 0; place < c.taglines; place++) {
        int tagline = RunOnce(files);
        ASSERT_EQ(static_cast<int>(At(seed, c.taglines, place)), tagline) << "place " << place;
        taken.insert(tagline);
        if (c.taglines >= 2) {
          EXPECT_NE(last, tagline) << "round " << round << ", place " << place;
        }
        last = tagline;
      }
      EXPECT_EQ(static_cast<size_t>(c.taglines), taken.size()) << "round " << round;
      EXPECT_EQ(CounterValue(0), files.Attribute(kTags, kCounterAttribute));
    }
    seeds.insert(SeedOf(files.Attribute(kTags, kOrderAttribute)));
    EXPECT_EQ(5u, seeds.size()) << "each round's seed a new one";
    EXPECT_EQ("", files.StandardError());
  }
}

// The order is an attribute of its own beside the counter; quento reads
// only the counter, and takes a shuffled file in file order.
TEST(ShuffledRounds, TheOrderIsAnAttributeBesideTheCounterThatQuentoLeavesAlone) {
  FakePosixCalls files;
  files.AddFile(kTags, Taglines(5));
  ASSERT_EQ(0, QuentoSig({"--order=shuffle", kTags}));
  const std::string order = files.Attribute(kTags, kOrderAttribute);
  uint64_t seed = SeedOf(order);
  EXPECT_EQ(static_cast<int>(At(seed, 5, 0)), RunOnce(files));
  EXPECT_EQ(CounterValue(1), files.Attribute(kTags, kCounterAttribute));

  files.SetAttribute(kTags, kCounterAttribute, CounterValue(2));
  ASSERT_EQ(0, Quento({"-i/m/tags", "-o/m/sig", "-aacct"}));
  EXPECT_EQ("-- \r\nt2\r\nF\r\n", files.Bytes("/m/sig"));
  EXPECT_EQ(CounterValue(3), files.Attribute(kTags, kCounterAttribute));
  EXPECT_EQ(order, files.Attribute(kTags, kOrderAttribute));
}

// A tagline added or removed mid-round: the round goes on at its place in
// the permutation of the new count; a place past a shrunk round starts it
// again.  The editor keeps the attributes, as vim does.
TEST(ShuffledRounds, AFileEditedMidRoundGoesOnAtThePlaceInItsNewOrder) {
  FakePosixCalls files;
  auto edit = [&files](int taglines, uint16_t place) {
    files.AddFile(kTags, Taglines(taglines));
    files.SetAttribute(kTags, kOrderAttribute, ShuffledValue(1));
    files.SetAttribute(kTags, kCounterAttribute, CounterValue(place));
  };
  const struct {
    int taglines;
    uint16_t place;
    uint32_t taken_place;
  } cases[] = {{10, 3, 3}, {16, 4, 4}, {3, 4, 0}, {3, 2, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.taglines << " taglines at place " << c.place);
    edit(c.taglines, c.place);
    EXPECT_EQ(static_cast<int>(At(1, c.taglines, c.taken_place)), RunOnce(files));
    uint32_t next = c.taken_place + 1 == static_cast<uint32_t>(c.taglines) ? 0 : c.taken_place + 1;
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(next)), files.Attribute(kTags, kCounterAttribute));
  }
}

// --list names the order and the round and marks the tagline at the place;
// --peek prints it and moves nothing; --next=N takes tagline N next, at its
// place, and with -o writes it at once, the seam included.
TEST(ShuffledRounds, ListPeekAndNextSpeakOfTaglinesAtThePlace) {
  FakePosixCalls files;
  files.AddFile(kTags, Taglines(10));
  files.SetAttribute(kTags, kOrderAttribute, ShuffledValue(1));  // 3 8 2 1 0 9 4 7 6 5
  files.SetAttribute(kTags, kCounterAttribute, CounterValue(0));
  ASSERT_EQ(0, QuentoSig({"--list", kTags}));
  const std::string listing = files.StandardOutput();
  EXPECT_NE(std::string::npos, listing.find(">     3  t3\n")) << listing;
  EXPECT_NE(std::string::npos,
            listing.find("10 taglines; the next is 3\nshuffled: 0 of 10 taken in this round\n"))
      << listing;

  size_t before = files.StandardOutput().size();
  ASSERT_EQ(0, QuentoSig({"--peek", kTags}));
  EXPECT_EQ(Printed(3), files.StandardOutput().substr(before));
  EXPECT_EQ(CounterValue(0), files.Attribute(kTags, kCounterAttribute));

  ASSERT_EQ(0, QuentoSig({"--next=8", kTags}));
  EXPECT_EQ(CounterValue(1), files.Attribute(kTags, kCounterAttribute));
  EXPECT_EQ(8, RunOnce(files));
  EXPECT_EQ(CounterValue(2), files.Attribute(kTags, kCounterAttribute));

  ASSERT_EQ(0, QuentoSig({"--next=5", "-o", "/m/sig", kTags}));  // the last place
  EXPECT_EQ(Printed(5), files.Bytes("/m/sig"));
  EXPECT_EQ(CounterValue(0), files.Attribute(kTags, kCounterAttribute));
  uint64_t seed = SeedOf(files.Attribute(kTags, kOrderAttribute));
  EXPECT_NE(1u, seed);
  EXPECT_NE(5u, At(seed, 10, 0));
  EXPECT_EQ("", files.StandardError());
}

// --order sets the order under the lock, keeping the tagline that was next
// where it can; a file without a tagline section, and a word it does not
// know, are refused, with nothing stored.
TEST(ShuffledRounds, SettingTheOrder) {
  const std::string kNoSection =
      "quento-sig: /m/tags: no tagline section; see quento-sig --list "
      "/m/tags\n";
  const std::string kTry = "Try 'quento-sig --help' for more information.\n";
  const struct {
    const char *what;
    std::string file;
    std::string order_before;  // "" for none
    uint16_t counter;
    std::vector<std::string> args;
    int code;
    std::string error;
    std::string order_after;  // "shuffled" for a new round of some seed
    uint16_t counter_after;
  } cases[] = {
      {"shuffle: a new round",
       Taglines(10),
       "",
       4,
       {"--order=shuffle", kTags},
       0,
       "",
       "shuffled",
       0},
      {"shuffle again: the round goes on",
       Taglines(10),
       ShuffledValue(1),
       4,
       {"--order=shuffle", kTags},
       0,
       "",
       ShuffledValue(1),
       4},
      {"file: the next tagline stays next",
       Taglines(10),
       ShuffledValue(1),
       1,
       {"--order=file", kTags},
       0,
       "",
       std::string("\xfe\xff\x09\x00\x00", 5) + std::string(8, '\0'),
       8},
      {"a file without a tagline section",
       "[Header]\n-- \n",
       "",
       4,
       {"--order=shuffle", kTags},
       1,
       kNoSection,
       "<none>",
       4},
      {"a word it does not know",
       Taglines(10),
       "",
       4,
       {"--order=random", kTags},
       2,
       "quento-sig: --order takes shuffle or file, not 'random'\n" + kTry,
       "<none>",
       4},
      {"with another mode",
       Taglines(10),
       "",
       4,
       {"--order=file", "--list", kTags},
       2,
       "quento-sig: --order and --list do not go together\n" + kTry,
       "<none>",
       4},
      {"no such file",
       "",
       "",
       4,
       {"--order=file", "/m/none"},
       1,
       "quento-sig: /m/none: No such file or directory\n",
       "<none>",
       4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile(kTags, c.file);
    if (!c.order_before.empty())
      files.SetAttribute(kTags, kOrderAttribute, c.order_before);
    files.SetAttribute(kTags, kCounterAttribute, CounterValue(c.counter));
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ("", files.StandardOutput());
    const std::string order = files.Attribute(kTags, kOrderAttribute);
    if (c.order_after == "shuffled")
      EXPECT_NE(3u, At(SeedOf(order), 10, 0)) << "the tagline taken last is not the first";
    else
      EXPECT_EQ(c.order_after, order);
    EXPECT_EQ(CounterValue(c.counter_after), files.Attribute(kTags, kCounterAttribute));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// A tagline too long for a signature is passed over to the next place of
// the round, and told; at the round's last place the walk goes on into the
// next round, whose seed is stored with the place after the one taken.
TEST(ShuffledRounds, ATaglineTooLongIsPassedOverToTheNextPlace) {
  const std::string warning = ": its signature is 32771 bytes, over 32768: left out\n";
  for (uint16_t place : {uint16_t{4}, uint16_t{9}}) {
    SCOPED_TRACE(::testing::Message() << "too long at place " << place);
    FakePosixCalls files;
    uint32_t big = At(1, 10, place);
    files.AddFile(kTags, Taglines(10, static_cast<int>(big)));
    files.SetAttribute(kTags, kOrderAttribute, ShuffledValue(1));
    files.SetAttribute(kTags, kCounterAttribute, CounterValue(place));
    int taken = RunOnce(files);
    EXPECT_EQ("quento-sig: /m/tags: tagline " + std::to_string(big) + warning,
              files.StandardError());
    uint64_t seed = SeedOf(files.Attribute(kTags, kOrderAttribute));
    if (place == 4) {
      EXPECT_EQ(static_cast<int>(At(1, 10, 5)), taken);
      EXPECT_EQ(1u, seed);
      EXPECT_EQ(CounterValue(6), files.Attribute(kTags, kCounterAttribute));
    } else {
      EXPECT_NE(1u, seed);
      EXPECT_EQ(static_cast<int>(At(seed, 10, 0)), taken);
      EXPECT_EQ(CounterValue(1), files.Attribute(kTags, kCounterAttribute));
    }
  }

  FakePosixCalls files;  // none fits: nothing printed, nothing moved
  std::string file = "[Header]\n-- \n";
  for (int i = 0; i < 3; i++)
    file += "[Sig]\n" + std::string(32764, 'b') + "\n";
  files.AddFile(kTags, file);
  files.SetAttribute(kTags, kOrderAttribute, ShuffledValue(1));
  files.SetAttribute(kTags, kCounterAttribute, CounterValue(2));
  EXPECT_EQ(-1, RunOnce(files));
  EXPECT_EQ("quento-sig: /m/tags: signature longer than 32768 bytes\n", files.StandardError());
  EXPECT_EQ(ShuffledValue(1), files.Attribute(kTags, kOrderAttribute));
  EXPECT_EQ(CounterValue(2), files.Attribute(kTags, kCounterAttribute));
}

// A save that writes a new file and renames it over the tagline file drops
// both attributes; the place record keeps the order and the place, and the
// next run goes on in the same round and stores the order again.  From
// --order alone, in mid-round, and in the round after a seam.
TEST(ShuffledRounds, TheOrderSurvivesASaveThroughThePlaceRecord) {
  for (int runs : {0, 3, 10}) {
    SCOPED_TRACE(::testing::Message() << runs << " runs before the save");
    FakePosixCalls files;
    files.AddFile(kTags, Taglines(10));
    ASSERT_EQ(0, QuentoSig({"--order=shuffle", kTags}));
    int last = 9;  // as --order records it
    for (int run = 0; run < runs; run++)
      last = RunOnce(files);
    const std::string order = files.Attribute(kTags, kOrderAttribute);
    uint64_t seed = SeedOf(order);
    files.AddFile("/m/.tags.new", Taglines(10));
    files.Rename("/m/.tags.new", kTags);
    ASSERT_EQ("<none>", files.Attribute(kTags, kOrderAttribute));
    uint32_t place = static_cast<uint32_t>(runs % 10);
    uint32_t next = At(seed, 10, place);

    ASSERT_EQ(0, QuentoSig({"--list", kTags}));
    EXPECT_NE(std::string::npos,
              files.StandardOutput().find("10 taglines; the next is " + std::to_string(next) +
                                          "\nshuffled: " + std::to_string(place) +
                                          " of 10 taken in this round\nno counter on the file: "
                                          "the place record says the next is " +
                                          std::to_string(next) + "\n"))
        << files.StandardOutput();
    EXPECT_EQ(static_cast<int>(next), RunOnce(files));
    EXPECT_EQ(
        "quento-sig: /m/tags: its counter was gone (the file was replaced by a save); "
        "going on after tagline " +
            std::to_string(last) + "\n",
        files.StandardError());
    EXPECT_EQ(order, files.Attribute(kTags, kOrderAttribute));
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(place + 1)),
              files.Attribute(kTags, kCounterAttribute));
  }
}

}  // namespace
