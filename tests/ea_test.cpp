// GetEaValue and SetEaValue over the in-memory platform.
#include "ea/ea.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ea/ea_platform.h"
#include "ea_platform_fake.h"
#include "test_util.h"

using namespace std::string_literals;

static const char kPath[] = "C:\\mail\\TAGS.TXT";

// Low byte first, whatever the byte order of the machine running the test. Bits above the
// sixteenth are dropped, so a size beyond 65535 would wrap.
static std::string Word(unsigned w) {
  // The brace list builds a string of exactly two characters, zero bytes included: Word(2) is 02
  // 00, where a C string would have ended after the first byte.
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8 & 0xFF)};
}

// The low word goes first, so Dword(24) is 18 00 00 00.
static std::string Dword(uint32_t w) {
  return Word(w & 0xFFFF) + Word(w >> 16);
}

// Stored values, type word first.
static std::string Lp(unsigned type, const std::string &bytes) {
  // The length word counts the payload alone: "ab" gives 2 + 2 + 2 = 6 bytes with a length word of
  // 2.
  return Word(type) + Word(bytes.size()) + bytes;
}

// Text carries no length word; its end is the zero added here. "cde" takes 2 + 3 + 1 = 6 bytes,
// and a zero already inside the text is kept, which the padded case of EaWrite.Encodings relies
// on.
static std::string Zt(unsigned type, const std::string &text) {
  return Word(type) + text + '\0';
}

// A negative count stands for the true number of entries. Passing another one makes a value whose
// count disagrees with its content, in either direction.
static std::string Mv(const std::vector<std::string> &entries, int count = -1) {
  // Six bytes precede the first entry: type, a second word, and the count.
  std::string value = Word(EAT_MVMT) + Word(437) + Word(count < 0 ? entries.size() : count);
  for (const std::string &entry : entries)
    value += entry;
  return value;
}

// Reads name both into a caller's buffer and into a block of its own,
// expecting code and the host's reason error each time, with the caller's
// pointer, size and bytes as they were and nothing left allocated.
static void ExpectReadRefused(FakeEaPlatform &fake, uint32_t code, int error,
                              const std::string &name = kCounterName) {
  unsigned char bytes[32];
  memset(bytes, 0xA5, sizeof bytes);
  void *buffer = bytes;
  uint16_t size = sizeof bytes;
  SpoilEaHostError(error);
  fake.allocation_sizes.clear();
  EXPECT_EQ(code, GetEaValue(kPath, name.c_str(), &buffer, &size));
  EXPECT_EQ(error, EaLastHostError());
  EXPECT_EQ(static_cast<void *>(bytes), buffer);
  EXPECT_EQ(sizeof bytes, size);
  EXPECT_EQ(std::string(sizeof bytes, '\xA5'),
            std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
  EXPECT_EQ(0u, fake.live_blocks());

  void *none = nullptr;
  size = 7;
  SpoilEaHostError(error);
  fake.allocation_sizes.clear();
  EXPECT_EQ(code, GetEaValue(kPath, name.c_str(), &none, &size));
  EXPECT_EQ(error, EaLastHostError());
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(7, size);
  EXPECT_EQ(0u, fake.live_blocks());
}

TEST(EaRead, FailuresBeforeTheValue) {
  struct Case {
    const char *label;
    std::function<void(FakeEaPlatform &)> setup;
    std::string name;
    uint32_t code;
    int error;           // the host's reason
    size_t allocations;  // attempted by each read
  };
  const std::string long_name(256, 'n');
  const Case cases[] = {
      {"nothing at the path", [](FakeEaPlatform &f) { f.find_rc = ERROR_FILE_NOT_FOUND; },
       kCounterName, EA_READ_NOT_FOUND, ENOENT, 0},
      {"total 4", [](FakeEaPlatform &f) { f.total = 4; }, kCounterName, EA_READ_NO_EAS, ENODATA, 0},
      {"total 0", [](FakeEaPlatform &f) { f.total = 0; }, kCounterName, EA_READ_NO_EAS, ENODATA, 0},
      {"no request list", [](FakeEaPlatform &f) { f.fail_allocation = 1; }, kCounterName,
       EA_READ_NO_MEMORY_GEA, ENOMEM, 1},
      {"no answer list", [](FakeEaPlatform &f) { f.fail_allocation = 2; }, kCounterName,
       EA_READ_NO_MEMORY_FEA, ENOMEM, 2},
      {"answer list beyond 32 bits", [](FakeEaPlatform &f) { f.total = 0x80000000u; }, kCounterName,
       EA_READ_NO_MEMORY_FEA, ENOMEM, 1},
      {"query fails", [](FakeEaPlatform &f) { f.query_rc = ERROR_ACCESS_DENIED; }, kCounterName,
       EA_READ_QUERY_FAILED, EACCES, 2},
      {"answer does not fit", [](FakeEaPlatform &f) { f.total = 14; }, kCounterName,
       EA_READ_QUERY_FAILED, ERANGE, 2},
      {"no such name", [](FakeEaPlatform &f) { f.attributes.erase(kCounterName); }, kCounterName,
       EA_READ_NO_SUCH_EA, ENODATA, 2},
      {"name of 256 bytes", [](FakeEaPlatform &) {}, long_name, EA_READ_NAME_TOO_LONG, ENAMETOOLONG,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
    fake.attributes["OTHER"] = Lp(EAT_ASCII, "some text");
    c.setup(fake);
    ExpectReadRefused(fake, c.code, c.error, c.name);
    EXPECT_EQ(c.allocations, fake.allocation_sizes.size());
  }
}

// Each stored value is placed so that the bytes behind it are off limits:
// a refusal must come from the value's own bytes alone.
TEST(EaRead, RefusedValues) {
  struct Case {
    const char *label;
    std::string value;
    uint32_t code;
    int error;
  };
  const std::string ascii = Lp(EAT_ASCII, "ab"), text = Zt(0xFFFC, "cde");
  const Case cases[] = {
      {"binary of length 0", Lp(EAT_BINARY, ""), EA_READ_EMPTY_VALUE, ENODATA},
      {"icon of length 0", Lp(EAT_ICON, ""), EA_READ_EMPTY_VALUE, ENODATA},
      {"empty 0xFFFC text", Zt(0xFFFC, ""), EA_READ_EMPTY_TEXT, ENODATA},
      {"empty EAT_EA text", Zt(EAT_EA, ""), EA_READ_EMPTY_TEXT, ENODATA},
      {"MVST entry first", Mv({Word(EAT_MVST) + "x"}), EA_READ_BAD_MV_ENTRY, EINVAL},
      {"MVST entry second", Mv({ascii, Word(EAT_MVST)}), EA_READ_BAD_MV_ENTRY, EINVAL},
      {"MVST entry third", Mv({ascii, text, Word(EAT_MVST)}), EA_READ_BAD_MV_ENTRY, EINVAL},
      {"MVMT entry", Mv({ascii, Mv({ascii})}), EA_READ_BAD_MV_ENTRY, EINVAL},
      {"ASN1 entry", Mv({Word(EAT_ASN1) + "xyz"}), EA_READ_BAD_MV_ENTRY, EINVAL},
      {"MVST value", Word(EAT_MVST) + "xyz", EA_READ_UNHANDLED_TYPE, EINVAL},
      {"ASN1 value", Word(EAT_ASN1), EA_READ_UNHANDLED_TYPE, EINVAL},
      {"type 0x1234", Word(0x1234) + "abcd", EA_READ_UNKNOWN_TYPE, EINVAL},
      {"type 0xFFFF", Word(0xFFFF), EA_READ_UNKNOWN_TYPE, EINVAL},
      {"unknown entry first", Mv({Word(0x1234) + "ab"}), EA_READ_UNKNOWN_MV_ENTRY, EINVAL},
      {"unknown entry after one", Mv({text, Word(0)}), EA_READ_UNKNOWN_MV_ENTRY, EINVAL},
      {"one byte", "\xFE", EA_READ_OVERRUN, EINVAL},
      {"no length word", Word(EAT_BINARY), EA_READ_OVERRUN, EINVAL},
      {"half a length word", Word(EAT_BINARY) + "\x02", EA_READ_OVERRUN, EINVAL},
      {"length past the end", Word(EAT_ASCII) + Word(3) + "ab", EA_READ_OVERRUN, EINVAL},
      {"text without its zero", Word(EAT_EA) + "abc", EA_READ_OVERRUN, EINVAL},
      {"no text at all", Word(0xFFEF), EA_READ_OVERRUN, EINVAL},
      {"no count word", Word(EAT_MVMT) + Word(437), EA_READ_OVERRUN, EINVAL},
      {"more entries counted than held", Mv({ascii, text}, 3), EA_READ_OVERRUN, EINVAL},
      {"entry length past the end", Mv({Word(EAT_BINARY) + Word(5) + "ab"}), EA_READ_OVERRUN,
       EINVAL},
      {"entry text without its zero", Mv({ascii, Word(0xFFFC) + "cd"}), EA_READ_OVERRUN, EINVAL},
      {"half an entry type word", Mv({ascii, "\xFE"}), EA_READ_OVERRUN, EINVAL},
      {"entry without a length word", Mv({Word(EAT_BINARY)}), EA_READ_OVERRUN, EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    fake.attributes[kCounterName] = c.value;
    ExpectReadRefused(fake, c.code, c.error);
  }
}

TEST(EaRead, EntryLargerThanTheAnswerListIsRefusedUnread) {
  FakeEaPlatform fake;
  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
  fake.total = 20;  // an answer list of 44 bytes
  fake.claimed_cb_value = 44 - 4 - 8 - 16 + 1;
  ExpectReadRefused(fake, EA_READ_OVERRUN, EINVAL);
  fake.claimed_cb_value = 44 - 4 - 8 - 16;  // fills the list exactly
  void *none = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &none, &size));
  EXPECT_EQ("\x34\x12"s, std::string(static_cast<char *>(none), size));
  ActiveEaPlatform->Release(none);
}

TEST(EaRead, Values) {
  struct Case {
    const char *label;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"binary counter", Lp(EAT_BINARY, "\x34\x12"), "\x34\x12"},
      {"ascii, no zero added", Lp(EAT_ASCII, "abc"), "abc"},
      {"bitmap", Lp(EAT_BITMAP, "\0\1"s), "\0\1"s},
      {"metafile", Lp(EAT_METAFILE, "m"), "m"},
      {"icon", Lp(EAT_ICON, "i"), "i"},
      {"0xFFFC text", Zt(0xFFFC, "abc"), "abc\0"s},
      {"0xFFEF text", Zt(0xFFEF, "abc"), "abc\0"s},
      {"EAT_EA text", Zt(EAT_EA, "abc"), "abc\0"s},
      {"bytes behind the value", Lp(EAT_BINARY, "ab") + "zz", "ab"},
      {"text up to its first zero", Zt(EAT_EA, "ab") + "cd"s + '\0', "ab\0"s},
      {"multi-valued", Mv({Lp(EAT_ASCII, "ab"), Zt(0xFFFC, "cde"), Lp(EAT_BINARY, "x")}),
       "ab\0cde\0x\0"s},
      {"multi-valued empty entries", Mv({Lp(EAT_BINARY, ""), Zt(EAT_EA, "")}), "\0\0"s},
      {"multi-valued, count below the entries", Mv({Zt(EAT_EA, "a"), Word(EAT_MVST)}, 1), "a\0"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    fake.attributes[kCounterName] = c.value;

    // A larger buffer keeps its bytes behind the value.
    char bytes[32];
    memset(bytes, 0xA5, sizeof bytes);
    void *buffer = bytes;
    uint16_t size = sizeof bytes;
    EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
    EXPECT_EQ(static_cast<void *>(bytes), buffer);
    EXPECT_EQ(c.expected.size(), size);
    EXPECT_EQ(c.expected + std::string(sizeof bytes - c.expected.size(), '\xA5'),
              std::string(bytes, sizeof bytes));
    EXPECT_EQ(0u, fake.live_blocks());

    void *block = nullptr;
    size = 0;
    EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &block, &size));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(c.expected, std::string(static_cast<char *>(block), size));
    // The result block is the only one left, exactly the value's size.
    EXPECT_EQ(1u, fake.live_blocks());
    EXPECT_EQ(c.expected.size(), fake.allocation_sizes.back());
    ActiveEaPlatform->Release(block);
  }
}

// The type codes as the stored bytes spell them, low byte first, rather than
// through the constants the module itself uses.
TEST(EaRead, TypeCodesAsStoredBytes) {
  struct Case {
    std::string type;  // the value's first two bytes
    std::string body;
    uint32_t code;
    std::string value;
  };
  const std::string counted = Word(2) + "ab", text = "ab\0"s;
  const std::string one_entry = Word(437) + Word(1) + "\xFD\xFF" + Word(1) + "a";
  const Case cases[] = {
      {"\xFE\xFF", counted, 0, "ab"},  // binary
      {"\xFD\xFF", counted, 0, "ab"},  // ascii
      {"\xFC\xFF", text, 0, text},
      {"\xFB\xFF", counted, 0, "ab"},  // bitmap
      {"\xFA\xFF", counted, 0, "ab"},  // metafile
      {"\xF9\xFF", counted, 0, "ab"},  // icon
      {"\xEF\xFF", text, 0, text},
      {"\xEE\xFF", text, 0, text},         // a nested attribute's name
      {"\xDF\xFF", one_entry, 0, "a\0"s},  // multi-valued
      {"\xDE\xFF", counted, EA_READ_UNHANDLED_TYPE, ""},
      {"\xDD\xFF", counted, EA_READ_UNHANDLED_TYPE, ""},
      {"\xFF\xFE", counted, EA_READ_UNKNOWN_TYPE, ""},  // binary's bytes swapped
      {"\xFF\xEE", text, EA_READ_UNKNOWN_TYPE, ""},     // the nested type's swapped
      {"\xF8\xFF", counted, EA_READ_UNKNOWN_TYPE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.type));
    FakeEaPlatform fake;
    fake.attributes[kCounterName] = c.type + c.body;
    char bytes[8];
    void *buffer = bytes;
    uint16_t size = sizeof bytes;
    EXPECT_EQ(c.code, GetEaValue(kPath, kCounterName, &buffer, &size));
    EXPECT_EQ(c.value, std::string(bytes, c.code == 0 ? size : 0));
  }
}

TEST(EaRead, CounterIntoTwoBytes) {
  FakeEaPlatform fake;
  unsigned char counter[2] = {0xAA, 0xBB};
  void *buffer = counter;
  uint16_t size = 2;

  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x01\x02\x03");
  SpoilEaHostError(ERANGE);
  EXPECT_EQ(EA_READ_BUFFER_SMALL, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(ERANGE, EaLastHostError());
  EXPECT_EQ(2, size);
  EXPECT_EQ(0xAA, counter[0]);
  EXPECT_EQ(0xBB, counter[1]);
  EXPECT_EQ(0u, fake.live_blocks());

  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x07");
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(1, size);
  EXPECT_EQ(0x07, counter[0]);
  EXPECT_EQ(0xBB, counter[1]);

  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
  size = 2;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(0x34, counter[0]);
  EXPECT_EQ(0x12, counter[1]);
  EXPECT_EQ(0u, fake.live_blocks());
}

TEST(EaRead, EmptyMultiValue) {
  FakeEaPlatform fake;
  fake.attributes[kCounterName] = Mv({});
  char bytes[4] = {'w', 'x', 'y', 'z'};
  void *buffer = bytes;
  uint16_t size = sizeof bytes;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(0, size);
  EXPECT_EQ("wxyz", std::string(bytes, 4));
  // There is no block of 0 bytes to hand back.
  void *block = nullptr;
  size = 5;
  EXPECT_EQ(EA_READ_NO_MEMORY_VALUE, GetEaValue(kPath, kCounterName, &block, &size));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(5, size);
  EXPECT_EQ(0u, fake.live_blocks());
}

TEST(EaRead, AllocatedValueCap) {
  FakeEaPlatform fake;
  fake.attributes[kCounterName] = Lp(EAT_BINARY, std::string(kEaAllocateMax, 'c'));
  void *block = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &block, &size));
  EXPECT_EQ(kEaAllocateMax, size);
  ActiveEaPlatform->Release(block);

  fake.attributes[kCounterName] = Lp(EAT_BINARY, std::string(kEaAllocateMax + 1, 'c'));
  block = nullptr;
  size = 5;
  SpoilEaHostError(ERANGE);
  EXPECT_EQ(EA_READ_TOO_LARGE, GetEaValue(kPath, kCounterName, &block, &size));
  EXPECT_EQ(ERANGE, EaLastHostError());
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(5, size);
  EXPECT_EQ(0u, fake.live_blocks());
  // The cap is on allocating, not on the caller's own buffer.
  std::vector<char> bytes(kEaAllocateMax + 1);
  void *buffer = bytes.data();
  size = bytes.size();
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(kEaAllocateMax + 1, size);
  EXPECT_EQ(std::string(kEaAllocateMax + 1, 'c'), std::string(bytes.data(), size));
}

TEST(EaRead, NoBlockForTheValue) {
  FakeEaPlatform fake;
  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
  fake.fail_allocation = 3;
  void *block = nullptr;
  uint16_t size = 9;
  EXPECT_EQ(EA_READ_NO_MEMORY_VALUE, GetEaValue(kPath, kCounterName, &block, &size));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(9, size);
  EXPECT_EQ(0u, fake.live_blocks());
}

TEST(EaRead, PlatformLists) {
  FakeEaPlatform fake;
  fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
  fake.total = 100;
  unsigned char counter[2];
  void *buffer = counter;
  uint16_t size = 2;
  ASSERT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));

  ASSERT_EQ(1u, fake.finds.size());
  const FakeEaPlatform::FindCall &find = fake.finds[0];
  EXPECT_EQ(kPath, find.path);
  EXPECT_EQ(HDIR_SYSTEM, find.hdir);
  EXPECT_EQ(0x37u, find.attributes);
  EXPECT_EQ(sizeof(FILEFINDBUF4), find.size);
  EXPECT_EQ(1u, find.count);
  EXPECT_EQ(FIL_QUERYEASIZE, find.level);

  ASSERT_EQ(1u, fake.queries.size());
  const FakeEaPlatform::QueryCall &query = fake.queries[0];
  EXPECT_EQ(kPath, query.path);
  EXPECT_EQ(FIL_QUERYEASFROMLIST, query.level);
  EXPECT_EQ(sizeof(EAOP2), query.size);
  EXPECT_EQ(0u, query.o_error);
  // cbList 24, oNextEntryOffset 0, cbName 15, the name, its zero and
  // zeros to 28 bytes.
  EXPECT_EQ(Dword(24) + Dword(0) + "\x0f" + kCounterName + std::string(4, '\0'), query.request);
  EXPECT_EQ(204u, query.answer_allocation);
  EXPECT_EQ(200u, query.answer_cb_list);

  EXPECT_EQ(0u, fake.live_blocks());
  EXPECT_EQ(2u, fake.releases());
}

// 255 is the largest length a one-byte cbName can hold. The two-byte buffer is filled exactly,
// without room for a zero.
TEST(EaRead, NameOf255Bytes) {
  FakeEaPlatform fake;
  const std::string name(255, 'n');
  fake.attributes[name] = Lp(EAT_ASCII, "ok");
  char bytes[2];
  void *buffer = bytes;
  uint16_t size = 2;
  EXPECT_EQ(0u, GetEaValue(kPath, name.c_str(), &buffer, &size));
  EXPECT_EQ("ok", std::string(bytes, size));
}

TEST(EaWrite, Counter) {
  FakeEaPlatform fake;
  ASSERT_EQ(0u, SetEaValue(kPath, kCounterName, EAT_BINARY, "\x34\x12", 2));

  ASSERT_EQ(1u, fake.sets.size());
  const FakeEaPlatform::SetCall &set = fake.sets[0];
  EXPECT_EQ(kPath, set.path);
  EXPECT_EQ(FIL_QUERYEASIZE, set.level);
  EXPECT_EQ(sizeof(EAOP2), set.size);
  EXPECT_EQ(DSPI_WRTTHRU, set.options);
  EXPECT_TRUE(set.gea_null);
  EXPECT_EQ(32u, set.cb_list);
  // 15 + 2 + 31 bytes: cbList, oNextEntryOffset, fEA, cbName, cbValue 6,
  // the name, its zero, the typed value, then zeros.
  EXPECT_EQ(Dword(32) + Dword(0) + "\0\x0f"s + Word(6) + kCounterName + '\0' +
                "\xfe\xff\x02\x00\x34\x12"s + std::string(14, '\0'),
            set.list);
  EXPECT_EQ(0u, fake.live_blocks());

  unsigned char counter[2];
  void *buffer = counter;
  uint16_t size = 2;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(0x34, counter[0]);
  EXPECT_EQ(0x12, counter[1]);
}

// Under the one-byte name "N", which leaves 12 bytes before the body.
TEST(EaWrite, Encodings) {
  struct Case {
    const char *label;
    uint16_t type;
    std::string data;
    uint16_t length;
    std::string stored;  // empty: the attribute is removed
    uint32_t cb_list;
    std::string read_back;
  };
  // Text of length 4 from "ab" is stored with padding zeros, but a read stops at the first zero
  // and gives three bytes. "abcdef" with length 3 is cut to "abc" and closed with a zero. A length
  // of 0, or a type outside the table, succeeds with an empty value, which removes the attribute
  // whatever the data held.
  const Case cases[] = {
      {"binary", EAT_BINARY, "ab", 2, Lp(EAT_BINARY, "ab"), 16, "ab"},
      {"ascii", EAT_ASCII, "abc", 3, Lp(EAT_ASCII, "abc"), 20, "abc"},
      {"EAT_EA text", EAT_EA, "abc", 3, Zt(EAT_EA, "abc"), 16, "abc\0"s},
      {"text padded to its length", 0xFFFC, "ab", 4, Zt(0xFFFC, "ab\0\0"s), 16, "ab\0"s},
      {"text cut to its length", 0xFFEF, "abcdef", 3, Zt(0xFFEF, "abc"), 16, "abc\0"s},
      {"binary of length 0", EAT_BINARY, "", 0, "", 16, ""},
      {"text of length 0", 0xFFFC, "", 0, "", 12, ""},
      {"type outside the table", 0x1234, "ab", 2, "", 12, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    // An old value is there first, so a removal can be told from a write that did nothing.
    fake.attributes["N"] = Lp(EAT_ASCII, "old");
    // Another attribute stays behind, so the read after a removal has a list to search and answers
    // EA_READ_NO_SUCH_EA.
    fake.attributes["OTHER"] = Lp(EAT_ASCII, "kept");
    ASSERT_EQ(0u, SetEaValue(kPath, "N", c.type, c.data.data(), c.length));
    ASSERT_EQ(1u, fake.sets.size());
    EXPECT_EQ(c.cb_list, fake.sets[0].cb_list);
    // The block's size depends on name and data length alone, not on the type: 1 + 2 + 31 = 34
    // bytes for "ab".
    EXPECT_EQ(1u + c.length + 31, fake.sets[0].list.size());
    // cbValue sits at offset 10, behind cbList (4), oNextEntryOffset (4), fEA (1) and cbName (1).
    EXPECT_EQ(Word(c.stored.size()), fake.sets[0].list.substr(10, 2));
    if (c.stored.empty())
      EXPECT_EQ(0u, fake.attributes.count("N"));
    else
      EXPECT_EQ(c.stored, fake.attributes["N"]);
    EXPECT_EQ(0u, fake.live_blocks());

    void *block = nullptr;
    uint16_t size = 0;
    uint32_t rc = GetEaValue(kPath, "N", &block, &size);
    if (c.read_back.empty()) {
      EXPECT_EQ(EA_READ_NO_SUCH_EA, rc);
    } else {
      ASSERT_EQ(0u, rc);
      EXPECT_EQ(c.read_back, std::string(static_cast<char *>(block), size));
      ActiveEaPlatform->Release(block);
    }
  }
}

TEST(EaWrite, Failures) {
  struct Case {
    const char *label;
    std::function<void(FakeEaPlatform &)> setup;
    std::string name;
    uint16_t type;
    uint16_t length;
    uint32_t code;
    int error;  // the host's reason
    size_t allocations;
  };
  const std::string name255(255, 'n'), name256(256, 'n');
  auto none = [](FakeEaPlatform &) {};
  const Case cases[] = {
      {"no memory", [](FakeEaPlatform &f) { f.fail_allocation = 1; }, kCounterName, EAT_BINARY, 2,
       EA_WRITE_NO_MEMORY, ENOMEM, 1},
      {"MVMT", none, kCounterName, EAT_MVMT, 2, EA_WRITE_REFUSED_TYPE, EINVAL, 1},
      {"MVST", none, kCounterName, EAT_MVST, 2, EA_WRITE_REFUSED_TYPE, EINVAL, 1},
      {"ASN1", none, kCounterName, EAT_ASN1, 0, EA_WRITE_REFUSED_TYPE, EINVAL, 1},
      {"long MVMT", none, kCounterName, EAT_MVMT, 0xFFFF, EA_WRITE_REFUSED_TYPE, EINVAL, 1},
      {"name of 256 bytes", none, name256, EAT_BINARY, 2, EA_WRITE_NAME_TOO_LONG, ENAMETOOLONG, 0},
      {"binary of 65532 bytes", none, kCounterName, EAT_BINARY, 65532, EA_WRITE_VALUE_TOO_LONG,
       EINVAL, 0},
      {"text of 65533 bytes", none, kCounterName, EAT_EA, 65533, EA_WRITE_VALUE_TOO_LONG, EINVAL,
       0},
  };
  const std::string data(0xFFFF, 'd');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    fake.attributes[c.name] = Lp(EAT_ASCII, "old");
    c.setup(fake);
    SpoilEaHostError(c.error);
    fake.allocation_sizes.clear();
    EXPECT_EQ(c.code, SetEaValue(kPath, c.name.c_str(), c.type, data.data(), c.length));
    EXPECT_EQ(c.error, EaLastHostError());
    EXPECT_EQ(c.allocations, fake.allocation_sizes.size());
    EXPECT_TRUE(fake.sets.empty());
    EXPECT_EQ(Lp(EAT_ASCII, "old"), fake.attributes[c.name]);
    EXPECT_EQ(0u, fake.live_blocks());
  }
}

TEST(EaWrite, Limits) {
  struct Case {
    const char *label;
    std::string name;
    uint16_t type;
    uint16_t length;
    size_t stored;  // bytes of the stored value
  };
  const Case cases[] = {
      {"name of 255 bytes", std::string(255, 'n'), EAT_BINARY, 2, 6},
      {"binary of 65531 bytes", kCounterName, EAT_BINARY, 65531, 0xFFFF},
      {"text of 65532 bytes", kCounterName, 0xFFFC, 65532, 0xFFFF},
  };
  const std::string data(0xFFFF, 'd');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    FakeEaPlatform fake;
    EXPECT_EQ(0u, SetEaValue(kPath, c.name.c_str(), c.type, data.data(), c.length));
    EXPECT_EQ(c.stored, fake.attributes[c.name].size());
    EXPECT_EQ(0u, fake.live_blocks());
  }
}

TEST(EaWrite, PlatformCodeHandedBack) {
  FakeEaPlatform fake;
  fake.set_rc = ERROR_DISK_FULL;
  EXPECT_EQ(ERROR_DISK_FULL, SetEaValue(kPath, kCounterName, EAT_BINARY, "\x34\x12", 2));
  EXPECT_EQ(1u, fake.sets.size());
  EXPECT_EQ(0u, fake.live_blocks());
}

// A failing platform call's own reason reaches the caller, from each of the
// three calls; a reason of 0 would read as success, and becomes EIO.
TEST(EaHostError, PlatformReasonOfEachCall) {
  struct Case {
    uint32_t code;
    std::optional<int> host_error;
    int error;
  };
  const Case cases[] = {
      {ERROR_DISK_FULL, {}, ENOSPC},
      {ERROR_ACCESS_DENIED, {}, EACCES},
      {ERROR_EAS_NOT_SUPPORTED, {}, ENOTSUP},
      {ERROR_FILE_NOT_FOUND, {}, ENOENT},
      {ERROR_WRITE_PROTECT, {}, EIO},
      {ERROR_WRITE_PROTECT, EROFS, EROFS},
      {ERROR_GEN_FAILURE, 0, EIO},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    FakeEaPlatform fake;
    fake.attributes[kCounterName] = Lp(EAT_BINARY, "\x34\x12");
    fake.host_error = c.host_error;
    void *block = nullptr;
    uint16_t size = 0;

    fake.set_rc = c.code;
    SpoilEaHostError(c.error);
    EXPECT_EQ(c.code, SetEaValue(kPath, kCounterName, EAT_BINARY, "\x35\x12", 2));
    EXPECT_EQ(c.error, EaLastHostError());
    fake.set_rc = 0;

    fake.query_rc = c.code;
    SpoilEaHostError(c.error);
    EXPECT_EQ(EA_READ_QUERY_FAILED, GetEaValue(kPath, kCounterName, &block, &size));
    EXPECT_EQ(c.error, EaLastHostError());
    fake.query_rc = 0;

    fake.find_rc = c.code;
    SpoilEaHostError(c.error);
    EXPECT_EQ(EA_READ_NOT_FOUND, GetEaValue(kPath, kCounterName, &block, &size));
    EXPECT_EQ(c.error, EaLastHostError());
    fake.find_rc = 0;
    EXPECT_EQ(0u, fake.live_blocks());
  }
}

// The reason is that of the last call that failed: a success leaves it.
TEST(EaHostError, KeptAcrossSuccess) {
  FakeEaPlatform fake;
  fake.set_rc = ERROR_DISK_FULL;
  EXPECT_EQ(ERROR_DISK_FULL, SetEaValue(kPath, kCounterName, EAT_BINARY, "\x34\x12", 2));
  fake.set_rc = 0;
  EXPECT_EQ(0u, SetEaValue(kPath, kCounterName, EAT_BINARY, "\x34\x12", 2));
  unsigned char counter[2];
  void *buffer = counter;
  uint16_t size = 2;
  EXPECT_EQ(0u, GetEaValue(kPath, kCounterName, &buffer, &size));
  EXPECT_EQ(ENOSPC, EaLastHostError());
}
