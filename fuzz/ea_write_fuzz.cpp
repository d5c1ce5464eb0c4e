// SetEaValue for any name, type and value, through the in-memory platform of
// the tests; then GetEaValue of what it stored.
//
// Input: a type selector (1 byte), the length (2 bytes, low byte first), the
// name's length (1 byte), a mode byte, the name (a zero byte in it ends it),
// then the bytes that fill the data, repeated up to the length:
//   mode bit 0  256 is added to the name's length
//   mode bit 1  the allocation of the list fails
//   mode bit 2  the platform's write fails
//
// Checked against the list restated from the value's encoding: the result,
// the list that reaches the platform byte for byte and its cbList; no block
// stays allocated; the data is only read within its length; and what was
// stored reads back as the caller's data.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "ea/ea.h"
#include "ea_platform_fake.h"
#include "fuzz_util.h"

namespace {

enum Form { kNone, kLength, kText, kRefused };

struct TypeChoice {
  uint16_t type;
  Form form;
};

const TypeChoice kTypes[] = {
    {EAT_BINARY, kLength},   {EAT_ASCII, kLength}, {0xFFFC, kText},      {EAT_BITMAP, kLength},
    {EAT_METAFILE, kLength}, {EAT_ICON, kLength},  {0xFFEF, kText},      {EAT_EA, kText},
    {EAT_MVMT, kRefused},    {EAT_MVST, kRefused}, {EAT_ASN1, kRefused}, {0x0000, kNone},
    {0xFFFF, kNone},         {0x1234, kNone},
};
enum { kTypeCount = sizeof kTypes / sizeof kTypes[0] };

std::string Word(unsigned word) {
  return {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8 & 0xFF)};
}

std::string Long(uint32_t n) {
  return Word(n & 0xFFFF) + Word(n >> 16);
}

struct Expected {
  uint32_t rc;
  std::string list;  // the whole allocation, when the platform is called
  uint32_t cb_list;
};

Expected Expect(const std::string &name, TypeChoice t, const std::string &data, bool no_memory,
                uint32_t set_rc) {
  size_t limit = t.form == kLength ? 0xFFFF - 4 : t.form == kText ? 0xFFFF - 3 : 0xFFFF;
  if (name.size() > 255)
    return {EA_WRITE_NAME_TOO_LONG, "", 0};
  if (data.size() > limit)
    return {EA_WRITE_VALUE_TOO_LONG, "", 0};
  if (no_memory)
    return {EA_WRITE_NO_MEMORY, "", 0};
  if (t.form == kRefused)
    return {EA_WRITE_REFUSED_TYPE, "", 0};
  std::string value = Word(t.type);
  size_t cb_value = 0;
  if (t.form == kLength) {
    value += Word(static_cast<unsigned>(data.size())) + data;
    cb_value = data.empty() ? 0 : data.size() + 4;
  } else if (t.form == kText) {
    std::string text = data.substr(0, data.find('\0'));
    value += text + std::string(data.size() - text.size(), '\0');
    cb_value = data.empty() ? 0 : data.size() + 3;
  }
  std::string entry = Long(0) + '\0' + static_cast<char>(name.size()) +
                      Word(static_cast<unsigned>(cb_value)) + name + '\0' + value;
  uint32_t cb_list = static_cast<uint32_t>((entry.size() + 3) & ~static_cast<size_t>(3));
  std::string list = Long(cb_list) + entry;
  list.resize(name.size() + data.size() + 31, '\0');
  return {set_rc, list, cb_list};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5)
    return 0;
  TypeChoice t = kTypes[data[0] % kTypeCount];
  size_t length = data[1] | data[2] << 8;
  uint8_t mode = data[4];
  size_t name_length = data[3] + (mode & 1 ? 256 : 0);
  bool no_memory = mode & 2;
  uint32_t set_rc = mode & 4 ? ERROR_DISK_FULL : 0;
  if (size - 5 < name_length)
    return 0;
  std::string name(reinterpret_cast<const char *>(data) + 5, name_length);
  name = name.substr(0, name.find('\0'));
  std::string fill(reinterpret_cast<const char *>(data) + 5 + name_length, size - 5 - name_length);
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length && !fill.empty(); i++)
    bytes[i] = fill[i % fill.size()];

  FakeEaPlatform fake;
  fake.attributes["other"] = Word(EAT_BINARY) + Word(1) + "o";
  fake.fail_allocation = no_memory ? 1 : 0;
  fake.set_rc = set_rc;
  // The data in a block of exactly its length, so that a read past it is
  // caught; the caller's copy shows that nothing is changed.
  char *block = static_cast<char *>(malloc(length));
  memcpy(block, bytes.data(), length);
  uint32_t rc = SetEaValue("file", name.c_str(), t.type, block, static_cast<uint16_t>(length));

  Expected e = Expect(name, t, bytes, no_memory, set_rc);
  FUZZ_CHECK(rc == e.rc);
  FUZZ_CHECK(memcmp(block, bytes.data(), length) == 0);
  free(block);
  FUZZ_CHECK(fake.live_blocks() == 0);
  FUZZ_CHECK(fake.sets.size() == (e.list.empty() ? 0u : 1u));
  if (!fake.sets.empty()) {
    const FakeEaPlatform::SetCall &call = fake.sets[0];
    FUZZ_CHECK(call.list == e.list);
    FUZZ_CHECK(call.cb_list == e.cb_list);
    FUZZ_CHECK(call.level == FIL_QUERYEASIZE && call.options == DSPI_WRTTHRU && call.gea_null);
  }
  FUZZ_CHECK(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed());
  if (rc != 0)
    return 0;

  // Stored: the value reads back as the data; removed: it is gone.
  std::string text = bytes.substr(0, bytes.find('\0'));
  bool stored = length > 0 && t.form != kNone;
  unsigned char *back = static_cast<unsigned char *>(malloc(0xFFFF));
  void *buffer = back;
  uint16_t back_size = 0xFFFF;
  uint32_t read = GetEaValue("file", name.c_str(), &buffer, &back_size);
  std::string got(reinterpret_cast<const char *>(back), read == 0 ? back_size : 0);
  free(back);
  if (!stored)
    FUZZ_CHECK(read != 0 && fake.attributes.count(name) == 0);
  else if (t.form == kLength)
    FUZZ_CHECK(read == 0 && got == bytes);
  else if (text.empty())
    FUZZ_CHECK(read == EA_READ_EMPTY_TEXT);
  else
    FUZZ_CHECK(read == 0 && got == text + '\0');
  FUZZ_CHECK(fake.live_blocks() == 0);
  return 0;
}
