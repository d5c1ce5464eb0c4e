// GetEaValue over any answer that the platform can give, through the
// in-memory platform of the tests, which poisons the answer list behind the
// value it placed there.
//
// Input: a mode byte, the capacity of the caller's buffer (2 bytes, low byte
// first), the name's length (1 byte), then as the mode asks the cbValue that
// the answer claims (2 bytes) and the total that the first call reports (2
// bytes), then the name (a zero byte in it ends it) and the stored value:
//   bit 0  the module allocates the result (the buffer pointer is null)
//   bit 1  the answer claims a cbValue of its own
//   bit 2  the first call reports a total of its own
//   bit 3  the value is stored under another name, so the file lacks it
//   bit 4-5  which allocation fails (1: request list, 2: answer list,
//            3: result block; 0: none)
//   bit 6  256 is added to the name's length
//
// Checked against the read restated from the value's encoding: the result,
// and on success the size and the bytes handed back; on every failure the
// buffer pointer, the size and the caller's bytes are as they were; no block
// stays allocated but a result handed to the caller.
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

enum Form { kNone, kLength, kText, kMulti, kUnhandled };

Form FormOf(unsigned type) {
  switch (type) {
  case EAT_BINARY:
  case EAT_ASCII:
  case EAT_BITMAP:
  case EAT_METAFILE:
  case EAT_ICON:
    return kLength;
  case 0xFFFC:
  case 0xFFEF:
  case EAT_EA:
    return kText;
  case EAT_MVMT:
    return kMulti;
  case EAT_MVST:
  case EAT_ASN1:
    return kUnhandled;
  }
  return kNone;
}

unsigned WordAt(const std::string &s, size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

struct Item {
  Form form = kNone;
  std::string value;  // a text without its zero byte
  size_t next = 0;
};

// One typed item at `at`; false when its extent runs past the value's end.
bool ItemAt(const std::string &v, size_t at, Item *item) {
  if (v.size() < at + 2)
    return false;
  item->form = FormOf(WordAt(v, at));
  at += 2;
  item->next = at;
  if (item->form == kLength) {
    if (v.size() < at + 2 || v.size() - (at + 2) < WordAt(v, at))
      return false;
    item->value = v.substr(at + 2, WordAt(v, at));
    item->next = at + 2 + item->value.size();
  } else if (item->form == kText) {
    size_t zero = v.find('\0', at);
    if (zero == std::string::npos)
      return false;
    item->value = v.substr(at, zero - at);
    item->next = zero + 1;
  }
  return true;
}

struct Read {
  uint32_t rc = 0;
  std::string value;
};

// What a value of these bytes reads as, before it is handed back.
Read Decode(const std::string &v) {
  Item top;
  if (!ItemAt(v, 0, &top))
    return {EA_READ_OVERRUN, ""};
  switch (top.form) {
  case kLength:
    return top.value.empty() ? Read{EA_READ_EMPTY_VALUE, ""} : Read{0, top.value};
  case kText:
    return top.value.empty() ? Read{EA_READ_EMPTY_TEXT, ""} : Read{0, top.value + '\0'};
  case kUnhandled:
    return {EA_READ_UNHANDLED_TYPE, ""};
  case kNone:
    return {EA_READ_UNKNOWN_TYPE, ""};
  case kMulti:
    break;
  }
  if (v.size() < 6)
    return {EA_READ_OVERRUN, ""};
  Read r;
  size_t at = 6;
  for (unsigned n = WordAt(v, 4); n > 0; n--) {
    Item entry;
    if (!ItemAt(v, at, &entry))
      return {EA_READ_OVERRUN, ""};
    if (entry.form == kMulti || entry.form == kUnhandled)
      return {EA_READ_BAD_MV_ENTRY, ""};
    if (entry.form == kNone)
      return {EA_READ_UNKNOWN_MV_ENTRY, ""};
    r.value += entry.value + '\0';
    at = entry.next;
  }
  return r;
}

struct Input {
  bool allocate, claims, totals, absent;
  int failing;
  uint16_t capacity, claimed, total;
  std::string name, value;
};

// The whole call, from the size of the file's attributes to the buffer.
Read Expect(const Input &in, uint32_t total) {
  const size_t fea_fixed = offsetof(FEA2, szName), list_head = offsetof(FEA2LIST, list);
  if (total <= 4)
    return {EA_READ_NO_EAS, ""};
  if (in.name.size() > 255)
    return {EA_READ_NAME_TOO_LONG, ""};
  if (in.failing == 1)
    return {EA_READ_NO_MEMORY_GEA, ""};
  if (in.failing == 2)
    return {EA_READ_NO_MEMORY_FEA, ""};
  std::string stored = in.absent ? "" : in.value;
  size_t value_at = fea_fixed + in.name.size() + 1;
  if (value_at + stored.size() > 2 * static_cast<size_t>(total))
    return {EA_READ_QUERY_FAILED, ""};
  size_t cb_value = in.claims ? in.claimed : stored.size();
  if (cb_value == 0)
    return {EA_READ_NO_SUCH_EA, ""};
  if (list_head + value_at + cb_value > 2 * static_cast<size_t>(total) + 4)
    return {EA_READ_OVERRUN, ""};
  // Bytes that the answer claims beyond the value are the zeroed list's.
  stored.resize(cb_value, '\0');
  Read r = Decode(stored);
  if (r.rc != 0)
    return r;
  if (in.allocate) {
    if (r.value.size() > kEaAllocateMax)
      return {EA_READ_TOO_LARGE, ""};
    if (r.value.empty() || in.failing == 3)
      return {EA_READ_NO_MEMORY_VALUE, ""};
  } else if (r.value.size() > in.capacity) {
    return {EA_READ_BUFFER_SMALL, ""};
  }
  return r;
}

bool Parse(const uint8_t *data, size_t size, Input *in) {
  if (size < 4)
    return false;
  uint8_t mode = data[0];
  in->allocate = mode & 1;
  in->claims = mode & 2;
  in->totals = mode & 4;
  in->absent = mode & 8;
  in->failing = mode >> 4 & 3;
  in->capacity = static_cast<uint16_t>(data[1] | data[2] << 8);
  size_t name_length = data[3] + (mode & 0x40 ? 256 : 0);
  size_t at = 4;
  for (uint16_t *word : {in->claims ? &in->claimed : nullptr, in->totals ? &in->total : nullptr}) {
    if (word == nullptr)
      continue;
    if (size - at < 2)
      return false;
    *word = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    at += 2;
  }
  if (size - at < name_length)
    return false;
  std::string name(reinterpret_cast<const char *>(data) + at, name_length);
  in->name = name.substr(0, name.find('\0'));
  at += name_length;
  in->value.assign(reinterpret_cast<const char *>(data) + at, size - at);
  return in->value.size() <= 0xFFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in;
  if (!Parse(data, size, &in))
    return 0;
  FakeEaPlatform fake;
  fake.attributes[in.absent ? in.name + "~" : in.name] = in.value;
  if (in.claims)
    fake.claimed_cb_value = in.claimed;
  if (in.totals)
    fake.total = in.total;
  fake.fail_allocation = in.failing;
  Read expected = Expect(in, in.totals ? in.total : fake.HostTotal());

  // The caller's buffer is exactly its capacity, so that a write past it is
  // caught.
  unsigned char *caller = nullptr;
  std::string before;
  if (!in.allocate) {
    caller = static_cast<unsigned char *>(malloc(in.capacity ? in.capacity : 1));
    for (size_t i = 0; i < in.capacity; i++)
      caller[i] = static_cast<unsigned char>(i * 7 + 1);
    before.assign(reinterpret_cast<const char *>(caller), in.capacity);
  }
  void *buffer = caller;
  uint16_t value_size = in.capacity;
  uint32_t rc = GetEaValue("file", in.name.c_str(), &buffer, &value_size);

  FUZZ_CHECK(rc == expected.rc);
  FUZZ_CHECK(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed());
  if (rc != 0) {
    FUZZ_CHECK(buffer == caller);
    FUZZ_CHECK(value_size == in.capacity);
    FUZZ_CHECK(fake.live_blocks() == 0);
  } else {
    FUZZ_CHECK(value_size == expected.value.size());
    FUZZ_CHECK(std::string(static_cast<const char *>(buffer), value_size) == expected.value);
    if (in.allocate) {
      FUZZ_CHECK(buffer != nullptr);
      FUZZ_CHECK(fake.live_blocks() == 1);  // the result, released with the fake
    } else {
      FUZZ_CHECK(buffer == caller);
      FUZZ_CHECK(fake.live_blocks() == 0);
    }
  }
  if (caller != nullptr) {
    size_t kept = rc == 0 ? value_size : 0;
    FUZZ_CHECK(memcmp(caller + kept, before.data() + kept, in.capacity - kept) == 0);
    free(caller);
  }
  return 0;
}
