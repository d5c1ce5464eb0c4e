// The place record's bytes (DecodePlaceRecord, EncodePlaceRecord) over any
// input.
//
// Checked against the layout restated here over the input, field by field:
// the decoder takes exactly the inputs that the restated layout takes, with
// the same fields, and a record it takes is written back byte for byte.
// Any record written from its fields reads back as the same fields, and a
// change of any one of its bytes makes it one that is not taken.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_util.h"
#include "sig/place_record.h"

namespace {

uint64_t Le(const std::string &b, size_t at, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; i++)
    value |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return value;
}

uint64_t ModelHash(const std::string &b, size_t n) {
  uint64_t hash = 14695981039346656037ULL;
  for (size_t i = 0; i < n; i++)
    hash = (hash ^ static_cast<unsigned char>(b[i])) * 1099511628211ULL;
  return hash;
}

// The layout: magic, version, length, counter, tagline, hash, order, seed,
// boot id, client count, the clients, the path's length and bytes, the
// checksum.
bool ModelDecode(const std::string &b, PlaceRecord *r) {
  memset(r, 0, sizeof *r);
  if (b.size() < 58 || b.compare(0, 4, "QPLC") != 0 || Le(b, 4, 2) != 1 || Le(b, 6, 4) != b.size())
    return false;
  r->counter = static_cast<uint16_t>(Le(b, 10, 2));
  r->tagline = static_cast<uint16_t>(Le(b, 12, 2));
  r->tagline_hash = Le(b, 14, 8);
  if (static_cast<unsigned char>(b[22]) > 1)
    return false;
  r->order = static_cast<PlaceOrder>(b[22]);
  r->seed = Le(b, 23, 8);
  memcpy(r->boot_id, b.data() + 31, 16);
  r->client_count = static_cast<unsigned char>(b[47]);
  if (r->client_count > 8 || 48 + r->client_count * 24 + 2 + 8 > b.size())
    return false;
  size_t at = 48;
  for (uint32_t i = 0; i < r->client_count; i++, at += 24)
    r->clients[i] = RecentClient{static_cast<uint32_t>(Le(b, at, 4)), Le(b, at + 4, 8),
                                 Le(b, at + 12, 8), static_cast<uint16_t>(Le(b, at + 20, 2)),
                                 static_cast<uint16_t>(Le(b, at + 22, 2))};
  size_t length = Le(b, at, 2);
  at += 2;
  if (length == 0 || length >= sizeof r->path || at + length + 8 != b.size())
    return false;
  std::string path = b.substr(at, length);
  if (path.find('\0') != std::string::npos)
    return false;
  memcpy(r->path, path.c_str(), length + 1);
  return Le(b, b.size() - 8, 8) == ModelHash(b, b.size() - 8);
}

bool SameFields(const PlaceRecord &a, const PlaceRecord &b) {
  bool same = a.counter == b.counter && a.tagline == b.tagline &&
              a.tagline_hash == b.tagline_hash && a.order == b.order && a.seed == b.seed &&
              memcmp(a.boot_id, b.boot_id, sizeof a.boot_id) == 0 &&
              a.client_count == b.client_count && strcmp(a.path, b.path) == 0;
  for (uint32_t i = 0; same && i < a.client_count; i++) {
    const RecentClient &x = a.clients[i], &y = b.clients[i];
    same = x.pid == y.pid && x.start_time == y.start_time && x.rotated_at_ms == y.rotated_at_ms &&
           x.seconds == y.seconds && x.tagline == y.tagline;
  }
  return same;
}

// The input as a record's fields: each in turn from its bytes, the path
// from the rest (cut at a zero byte).
PlaceRecord FieldsOf(const std::string &in) {
  std::string b = in + std::string(64 + 8 * 24, '\0');
  PlaceRecord r;
  memset(&r, 0, sizeof r);
  r.counter = static_cast<uint16_t>(Le(b, 0, 2));
  r.tagline = static_cast<uint16_t>(Le(b, 2, 2));
  r.tagline_hash = Le(b, 4, 8);
  r.order = static_cast<PlaceOrder>(b[12] & 1);
  r.seed = Le(b, 13, 8);
  memcpy(r.boot_id, b.data() + 21, 16);
  r.client_count = static_cast<unsigned char>(b[37]) % 9;
  size_t at = 38;
  for (uint32_t i = 0; i < r.client_count; i++, at += 24)
    r.clients[i] = RecentClient{static_cast<uint32_t>(Le(b, at, 4)), Le(b, at + 4, 8),
                                Le(b, at + 12, 8), static_cast<uint16_t>(Le(b, at + 20, 2)),
                                static_cast<uint16_t>(Le(b, at + 22, 2))};
  std::string path = in.size() > at ? in.substr(at) : "";
  path = "/" + path.substr(0, path.find('\0'));
  path = path.substr(0, sizeof r.path - 1);
  memcpy(r.path, path.c_str(), path.size() + 1);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static unsigned char encoded[kPlaceRecordMaxSize];
  static PlaceRecord decoded, model, fields;
  const std::string input(reinterpret_cast<const char *>(data), size);

  bool taken = DecodePlaceRecord(data, size, &decoded);
  FUZZ_CHECK(taken == ModelDecode(input, &model));
  if (taken) {
    FUZZ_CHECK(SameFields(decoded, model));
    size_t n = EncodePlaceRecord(&decoded, encoded, sizeof encoded);
    FUZZ_CHECK(std::string(reinterpret_cast<char *>(encoded), n) == input);
  }

  fields = FieldsOf(input);
  size_t n = EncodePlaceRecord(&fields, encoded, sizeof encoded);
  FUZZ_CHECK(n > 0 && n <= kPlaceRecordMaxSize);
  FUZZ_CHECK(EncodePlaceRecord(&fields, encoded, n - 1) == 0);  // one byte short does not fit
  n = EncodePlaceRecord(&fields, encoded, sizeof encoded);
  FUZZ_CHECK(DecodePlaceRecord(encoded, n, &decoded) && SameFields(decoded, fields));
  FUZZ_CHECK(!DecodePlaceRecord(encoded, n - 1, &decoded));  // a record cut short
  size_t at = size > 0 ? data[0] % n : 0;
  encoded[at] ^= static_cast<unsigned char>(size > 1 && data[1] != 0 ? data[1] : 1);
  FUZZ_CHECK(!DecodePlaceRecord(encoded, n, &decoded));
  return 0;
}
