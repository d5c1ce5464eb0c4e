// quento-sig's place record, in this process over the in-memory file system:
// its bytes, and the rotation of a tagline file that a save replaced, going
// on where the record says; records that are not this file's, or not whole,
// are never trusted.
#include "sig/place_record.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/textstream.h"
#include "posix_calls_fake.h"
#include "sig/listing.h"
#include "test_util.h"

namespace {

const char kFour[] = "[Header]\n-- \n[Sig]\nA\n[Sig]\nB\n[Sig]\nC\n[Sig]\nD\n";

// The record file of the tagline file at path, in the tests' state
// directory (in_process_runs.cpp).
std::string RecordPath(const std::string &path) {
  char name[17];
  snprintf(name, sizeof name, "%016llx",
           static_cast<unsigned long long>(Fnv1a(kFnvOffsetBasis, path.data(), path.size())));
  return std::string("/state/quento/places/") + name;
}

std::string Encoded(const PlaceRecord &record) {
  static unsigned char bytes[kPlaceRecordMaxSize];
  size_t n = EncodePlaceRecord(&record, bytes, sizeof bytes);
  return std::string(reinterpret_cast<char *>(bytes), n);
}

// The record file of path as a record; one with an empty path when it is
// none.
PlaceRecord Decoded(const FakePosixCalls &files, const std::string &path) {
  static PlaceRecord record;
  std::string bytes = files.Bytes(RecordPath(path));
  if (!DecodePlaceRecord(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                         &record))
    memset(&record, 0, sizeof record);
  return record;
}

PlaceRecord RecordOf(const std::string &path, uint16_t counter, uint16_t tagline) {
  PlaceRecord record;
  memset(&record, 0, sizeof record);
  snprintf(record.path, sizeof record.path, "%s", path.c_str());
  record.counter = counter;
  record.tagline = tagline;
  return record;
}

// The signature of a tagline of kFour, as quento-sig prints it.
std::string Printed(const std::string &tagline) {
  return "-- \n" + tagline + "\n";
}

// A save that writes the new bytes into a new file and renames it over the
// tagline file: the counter goes with the old file.
void Save(FakePosixCalls *files, const std::string &bytes) {
  files->AddFile("/m/.tags.new", bytes);
  files->Rename("/m/.tags.new", "/m/tags");
  ASSERT_EQ("<none>", files->Attribute("/m/tags", kCounterAttribute));
}

std::string Gone(int after) {
  return "quento-sig: /m/tags: its counter was gone (the file was replaced by a save); going on "
         "after tagline " +
         std::to_string(after) + "\n";
}

// The layout of the bytes, pinned: a record written by one version is read
// by the next.
TEST(PlaceRecord, ItsBytesAreLittleEndianWithALengthAndAChecksum) {
  PlaceRecord record = RecordOf("/t\n", 0x0102, 0x0304);
  record.tagline_hash = 0x1112131415161718ULL;
  record.order = kOrderShuffle;
  record.seed = 0x2122232425262728ULL;
  for (int i = 0; i < 16; i++)
    record.boot_id[i] = static_cast<uint8_t>(0xB0 + i);
  record.client_count = 1;
  record.clients[0] =
      RecentClient{0x31323334, 0x4142434445464748ULL, 0x5152535455565758ULL, 0x6162, 0x7172};
  const std::string bytes = Encoded(record);
  const std::string body =
      std::string("QPLC\x01\x00\x55\x00\x00\x00", 10) + "\x02\x01\x04\x03" +
      "\x18\x17\x16\x15\x14\x13\x12\x11" + "\x01" + "\x28\x27\x26\x25\x24\x23\x22\x21" +
      "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF" + "\x01" +
      "\x34\x33\x32\x31" + "\x48\x47\x46\x45\x44\x43\x42\x41" + "\x58\x57\x56\x55\x54\x53\x52\x51" +
      "\x62\x61\x72\x71" + std::string("\x03\x00", 2) + "/t\n";
  ASSERT_EQ(body.size() + 8, bytes.size());
  EXPECT_EQ(body, bytes.substr(0, body.size()));
  uint64_t sum = Fnv1a(kFnvOffsetBasis, body.data(), body.size());
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(static_cast<char>(sum >> (8 * i)), bytes[body.size() + i]) << i;

  PlaceRecord back;
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  ASSERT_TRUE(DecodePlaceRecord(data, bytes.size(), &back));
  EXPECT_EQ(Encoded(back), bytes);
  EXPECT_FALSE(DecodePlaceRecord(data, bytes.size() - 1, &back)) << "cut short";
  EXPECT_FALSE(DecodePlaceRecord(data, 10, &back)) << "a header alone";
}

// Each tagline is found again by the hash of its own bytes, however the
// file's lines fall into pieces: the hash a step records is the one the
// search after a save computes.
TEST(PlaceRecord, EachTaglineIsFoundAgainByItsOwnHash) {
  const std::string long_line(1500, 'x');
  const std::string files_[] = {
      kFour,
      "[Sig]\nsame\n[Sig]\nother\n[Sig]\nsame\n[Sig]\n[Sig]\n",
      "[Header]\r\nh\r\n[Sig]\r\nA\rB\r\n[Footer]\r\nf\r\n[Sig]\r\nC",
      "[Sig]\n" + long_line + "[Sig]\n" + long_line + "\n[Sig]\nend\n",
      "[Sig]\na\x1a[Sig]\nb\n",
      std::string("[Sig]\na\0b\n[Sig]\na\0c\n", 16),
  };
  for (const std::string &file : files_) {
    SCOPED_TRACE(::testing::PrintToString(file));
    FakePosixCalls files;
    files.AddFile("/m/tags", file);
    static TextStream in;
    ASSERT_TRUE(OpenTextRead(&in, "/m/tags"));
    size_t sigs = 0;
    ASSERT_TRUE(CountTaglineSections(&in, &sigs));
    RewindText(&in);
    for (size_t tagline = 0; tagline < sigs; tagline++) {
      PlaceRecord record = RecordOf("/m/tags", 0, static_cast<uint16_t>(tagline));
      ASSERT_TRUE(HashOfTagline(&in, tagline, &record.tagline_hash));
      uint16_t next = 0, after = 0;
      ASSERT_TRUE(PlaceByRecord(&record, &in, &next, &after));
      EXPECT_EQ(tagline, after);
      EXPECT_EQ(tagline + 1, next);
    }
    AbandonText(&in);
  }
}

struct ReplacedCase {
  const char *what;
  std::string file;   // before the save
  int taken;          // runs before the save, from tagline 0
  std::string saved;  // the bytes the save writes
  std::string printed;
  int after;  // the tagline the run goes on after
  uint16_t counter;
};

// After the save the next run goes on after the tagline last taken, found
// by its bytes wherever it now stands (of several, the one nearest its old
// number), else at the recorded counter; it stores the counter again and
// says so once.
TEST(PlaceRecord, AReplacedFileGoesOnAfterTheTaglineLastTaken) {
  const std::string odd = "[Header]\n-- \n[Sig]\nA\n[Sig]\nB" + std::string(1500, 'b') +
                          std::string("\0x\n", 3) + "[Sig]\nC\n";
  const ReplacedCase cases[] = {
      {"a long line and a zero byte in the tagline taken", odd, 2, odd, Printed("C"), 1, 3},
      {"the same bytes", kFour, 2, kFour, Printed("C"), 1, 3},
      {"saved with CR LF line ends", kFour, 2,
       "[Header]\r\n-- \r\n[Sig]\r\nA\r\n[Sig]\r\nB\r\n[Sig]\r\nC\r\n", Printed("C"), 1, 3},
      {"a tagline inserted before the place", kFour, 2,
       "[Header]\n-- \n[Sig]\nNew\n[Sig]\nA\n[Sig]\nB\n"
       "[Sig]\nC\n",
       Printed("C"), 2, 4},
      {"the tagline taken deleted: the recorded counter", kFour, 2,
       "[Header]\n-- \n[Sig]\nA\n[Sig]\nC\n"
       "[Sig]\nD\n",
       Printed("D"), 1, 3},
      {"the tagline taken twice over: the nearest", kFour, 2,
       "[Header]\n-- \n[Sig]\nB\n[Sig]\nX\n[Sig]\nY\n"
       "[Sig]\nZ\n[Sig]\nB\n",
       Printed("X"), 0, 2},
      {"the last tagline taken: the rotation starts again", kFour, 4, kFour, Printed("A"), 3, 1},
      {"past the end of a shorter file, as any counter", kFour, 3,
       "[Header]\n-- \n[Sig]\nA\n[Sig]\nB\n", Printed("A"), 2, 1},
  };
  for (const ReplacedCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", c.file);
    for (int run = 0; run < c.taken; run++)
      ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    const size_t printed = files.StandardOutput().size();
    Save(&files, c.saved);
    EXPECT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(c.printed, files.StandardOutput().substr(printed));
    EXPECT_EQ(Gone(c.after), files.StandardError());
    EXPECT_EQ(CounterValue(c.counter), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(c.counter, Decoded(files, "/m/tags").counter);
    EXPECT_EQ(0, QuentoSig({"/m/tags"})) << "said once";
    EXPECT_EQ(Gone(c.after), files.StandardError());
  }
}

// A record is trusted only when it is whole and this file's: a tagline file
// whose record is another's, or is cut or unreadable, starts again at the
// first tagline, as without one, and the record is written anew.
TEST(PlaceRecord, ARecordThatIsNotWholeOrNotThisFilesIsNotTrusted) {
  const std::string whole = Encoded(RecordOf("/m/tags", 3, 2));
  const struct {
    const char *what;
    std::string record;
  } cases[] = {
      {"another path under the same name", Encoded(RecordOf("/m/other", 3, 2))},
      {"bytes that do not parse", "not a record\n"},
      {"a record cut short by a killed run", whole.substr(0, whole.size() - 3)},
      {"a record torn in its middle", whole.substr(0, 20) + std::string(whole.size() - 20, '\0')},
      {"an empty file", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kFour);
    files.AddFile(RecordPath("/m/tags"), c.record);
    EXPECT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(Printed("A"), files.StandardOutput());
    EXPECT_EQ("", files.StandardError());
    PlaceRecord written = Decoded(files, "/m/tags");
    EXPECT_STREQ("/m/tags", written.path);
    EXPECT_EQ(1, written.counter);
    EXPECT_EQ(0, written.tagline);
  }
}

// A file with a counter is rotated by it alone, whatever its record says:
// quento may have rotated it since.
TEST(PlaceRecord, AFileWithACounterIsRotatedByItAlone) {
  FakePosixCalls files;
  files.AddFile("/m/tags", kFour);
  files.AddFile(RecordPath("/m/tags"), Encoded(RecordOf("/m/tags", 3, 2)));
  files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
  EXPECT_EQ(0, QuentoSig({"/m/tags"}));
  EXPECT_EQ(Printed("B"), files.StandardOutput());
  EXPECT_EQ("", files.StandardError());
  EXPECT_EQ(2, Decoded(files, "/m/tags").counter);
}

// Where a file can hold no counter, the record is the counter: the rotation
// goes on at every run, with a warning that says so and no line about a
// save.
TEST(PlaceRecord, WithoutUserAttributesTheRecordIsTheCounter) {
  FakePosixCalls files;
  files.AddFile("/m/tags", kFour);
  files.RefuseAttributes("/m/tags", ENOTSUP);
  const std::string warning =
      "quento-sig: /m/tags: warning: the counter could not be stored: Operation not supported; "
      "the place record keeps the rotation's place\n";
  std::string printed, errors;
  for (const char *tagline : {"A", "B", "C", "D", "A"}) {
    EXPECT_EQ(0, QuentoSig({"/m/tags"}));
    printed += Printed(tagline);
    errors += warning;
  }
  EXPECT_EQ(printed, files.StandardOutput());
  EXPECT_EQ(errors, files.StandardError());
}

// A record that cannot be written is one warning line; the signature is
// printed and the counter stored all the same.
TEST(PlaceRecord, ARecordThatCannotBeWrittenIsAWarning) {
  const struct {
    const char *what;
    std::function<void(FakePosixCalls &)> setup;
    std::string error;
  } cases[] = {
      {"a file where the state directory goes", [](FakePosixCalls &f) { f.AddFile("/state", ""); },
       "quento-sig: " + RecordPath("/m/tags") +
           ": warning: the place record could not be written: Not a directory; the rotation goes "
           "on\n"},
      {"a directory that cannot be made",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kMkdir, 1, EROFS); },
       "quento-sig: " + RecordPath("/m/tags") +
           ": warning: the place record could not be written: Read-only file system; the "
           "rotation goes on\n"},
      {"a state directory that others may write",
       [](FakePosixCalls &f) {
         f.AddDirectory("/state/quento/places");
         f.SetMode("/state/quento/places", 0777);
       },
       "quento-sig: " + RecordPath("/m/tags") +
           ": warning: the place record could not be written: in a directory that others may "
           "write, which the follower does not write into; the rotation goes on\n"},
      {"its lock held by another run for the whole wait",
       [](FakePosixCalls &f) {
         f.AddFile(RecordPath("/m/tags"), "");
         f.HoldLock(RecordPath("/m/tags"), -1);
       },
       "quento-sig: " + RecordPath("/m/tags") +
           ": warning: the place record could not be written: still locked by another run after "
           "10 seconds; the rotation goes on\n"},
      {"writing it fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kPwrite, 1, ENOSPC); },
       "quento-sig: " + RecordPath("/m/tags") +
           ": warning: the place record could not be written: No space left on device; the "
           "rotation goes on\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kFour);
    c.setup(files);
    EXPECT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(Printed("A"), files.StandardOutput());
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// --next writes the record too; --peek and --list read it and change
// nothing; the listing says where the next turn comes from.
TEST(PlaceRecord, NextPeekAndTheListingTakeTheRecord) {
  ScopedEnv followed("QUENTO_SIGNATURE", "/m/sig");
  FakePosixCalls files;
  files.AddFile("/m/tags", kFour);
  ASSERT_EQ(0, QuentoSig({"--list", "/m/tags"}));
  EXPECT_NE(std::string::npos,
            files.StandardOutput().find(
                "\n4 taglines; the next is 0\n"
                "no counter on the file, and no place record of it: the rotation starts at 0\n"));
  ASSERT_EQ(0, QuentoSig({"--next=2", "/m/tags"}));
  Save(&files, kFour);
  const std::string record = files.Bytes(RecordPath("/m/tags"));
  size_t listed = files.StandardOutput().size();
  ASSERT_EQ(0, QuentoSig({"--list", "/m/tags"}));
  EXPECT_NE(std::string::npos,
            files.StandardOutput().find(
                "\n>     2  C\n      3  D\nfooter: none\n4 taglines; the next is 2\n"
                "no counter on the file: the place record says the next is 2\n",
                listed));
  listed = files.StandardOutput().size();
  ASSERT_EQ(0, QuentoSig({"--peek", "/m/tags"}));
  EXPECT_EQ(Printed("C"), files.StandardOutput().substr(listed));
  EXPECT_EQ("", files.StandardError());
  EXPECT_EQ(record, files.Bytes(RecordPath("/m/tags")));
  EXPECT_EQ("<none>", files.Attribute("/m/tags", kCounterAttribute));
  listed = files.StandardOutput().size();
  ASSERT_EQ(0, QuentoSig({"/m/tags"}));
  EXPECT_EQ(Printed("C"), files.StandardOutput().substr(listed));
  EXPECT_EQ(Gone(1), files.StandardError());
}

}  // namespace
