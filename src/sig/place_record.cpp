// The place record: its bytes, the tagline it names found again in a file
// that a save replaced, and its file in the state directory.
#include "sig/place_record.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "app/linebuffer.h"
#include "app/marker.h"
#include "io/host.h"
#include "io/host_follow.h"
#include "sig/followed_file.h"

static const unsigned char kMagic[4] = {'Q', 'P', 'L', 'C'};
static const char kPlacesName[] = "/quento/places/";  // in the state directory

uint64_t Fnv1a(uint64_t hash, const void *bytes, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  for (size_t i = 0; i < n; i++) {
    hash ^= p[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

namespace {

// The bytes of a record as they are written, or read back.
struct Bytes {
  unsigned char *out;  // writing; null when reading
  const unsigned char *in;
  size_t size, at;
  bool failed;  // past the end
};

}  // namespace

static unsigned char *Room(Bytes *b, size_t n) {
  if (b->failed || b->size - b->at < n) {
    b->failed = true;
    return nullptr;
  }
  b->at += n;
  return b->out + b->at - n;
}

static const unsigned char *Take(Bytes *b, size_t n) {
  if (b->failed || b->size - b->at < n) {
    b->failed = true;
    return nullptr;
  }
  b->at += n;
  return b->in + b->at - n;
}

static void Put(Bytes *b, uint64_t value, size_t n) {
  if (unsigned char *p = Room(b, n))
    for (size_t i = 0; i < n; i++)
      p[i] = static_cast<unsigned char>(value >> (8 * i));
}

static uint64_t Get(Bytes *b, size_t n) {
  const unsigned char *p = Take(b, n);
  uint64_t value = 0;
  for (size_t i = 0; p != nullptr && i < n; i++)
    value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

static void PutBytes(Bytes *b, const void *bytes, size_t n) {
  if (unsigned char *p = Room(b, n))
    memcpy(p, bytes, n);
}

static bool GetBytes(Bytes *b, void *bytes, size_t n) {
  const unsigned char *p = Take(b, n);
  if (p != nullptr)
    memcpy(bytes, p, n);
  return p != nullptr;
}

size_t EncodePlaceRecord(const PlaceRecord *record, unsigned char *out, size_t size) {
  size_t path_length = strnlen(record->path, sizeof record->path);
  if (path_length == 0 || path_length == sizeof record->path ||
      record->client_count > kRecentClients)
    return 0;
  size_t length = kPlaceRecordFixedSize + record->client_count * kPlaceClientSize + path_length;
  Bytes b = {out, nullptr, size, 0, false};
  PutBytes(&b, kMagic, sizeof kMagic);
  Put(&b, kPlaceRecordVersion, 2);
  Put(&b, length, 4);
  Put(&b, record->counter, 2);
  Put(&b, record->tagline, 2);
  Put(&b, record->tagline_hash, 8);
  Put(&b, record->order, 1);
  Put(&b, record->seed, 8);
  PutBytes(&b, record->boot_id, sizeof record->boot_id);
  Put(&b, record->client_count, 1);
  for (uint32_t i = 0; i < record->client_count; i++) {
    const RecentClient &client = record->clients[i];
    Put(&b, client.pid, 4);
    Put(&b, client.start_time, 8);
    Put(&b, client.rotated_at_ms, 8);
    Put(&b, client.seconds, 2);
    Put(&b, client.tagline, 2);
  }
  Put(&b, path_length, 2);
  PutBytes(&b, record->path, path_length);
  if (b.failed)
    return 0;
  Put(&b, Fnv1a(kFnvOffsetBasis, out, b.at), 8);
  return b.failed ? 0 : b.at;
}

// What the fields can hold that a record may not: an order of no kind,
// more clients than the table, a path with a zero byte in it.
static bool DecodeFields(Bytes *b, PlaceRecord *record) {
  record->counter = static_cast<uint16_t>(Get(b, 2));
  record->tagline = static_cast<uint16_t>(Get(b, 2));
  record->tagline_hash = Get(b, 8);
  uint64_t order = Get(b, 1);
  record->order = static_cast<PlaceOrder>(order);
  record->seed = Get(b, 8);
  if (!GetBytes(b, record->boot_id, sizeof record->boot_id))
    return false;
  record->client_count = static_cast<uint32_t>(Get(b, 1));
  if (order > kOrderShuffle || record->client_count > kRecentClients)
    return false;
  for (uint32_t i = 0; i < record->client_count; i++) {
    RecentClient &client = record->clients[i];
    client.pid = static_cast<uint32_t>(Get(b, 4));
    client.start_time = Get(b, 8);
    client.rotated_at_ms = Get(b, 8);
    client.seconds = static_cast<uint16_t>(Get(b, 2));
    client.tagline = static_cast<uint16_t>(Get(b, 2));
  }
  size_t path_length = static_cast<size_t>(Get(b, 2));
  if (path_length == 0 || path_length >= sizeof record->path ||
      !GetBytes(b, record->path, path_length))
    return false;
  record->path[path_length] = '\0';
  return strlen(record->path) == path_length;
}

bool DecodePlaceRecord(const unsigned char *bytes, size_t length, PlaceRecord *record) {
  if (length < kPlaceRecordFixedSize || memcmp(bytes, kMagic, sizeof kMagic) != 0)
    return false;
  Bytes b = {nullptr, bytes, length - 8, sizeof kMagic, false};
  if (Get(&b, 2) != kPlaceRecordVersion || Get(&b, 4) != length)
    return false;
  memset(record, 0, sizeof *record);
  if (!DecodeFields(&b, record) || b.failed || b.at != length - 8)
    return false;
  Bytes sum = {nullptr, bytes + length - 8, 8, 0, false};
  return Get(&sum, 8) == Fnv1a(kFnvOffsetBasis, bytes, length - 8);
}

namespace {

// One pass over the tagline sections, as the selection numbers them.
struct TaglineScan {
  uint64_t hash;  // sought, nearest to near
  size_t near;
  bool matched;
  size_t nearest;
  size_t sigs;  // sections seen
};

}  // namespace

static size_t Distance(size_t a, size_t b) {
  return a > b ? a - b : b - a;
}

// The section just ended, numbered scan->sigs - 1, with its hash.
static void EndSection(TaglineScan *scan, uint64_t hash) {
  size_t number = scan->sigs - 1;
  if (hash == scan->hash &&
      (!scan->matched || Distance(number, scan->near) < Distance(scan->nearest, scan->near))) {
    scan->matched = true;
    scan->nearest = number;
  }
}

// A piece is hashed as the selection writes it: up to a zero byte in it.
static bool ScanTaglines(TextStream *in, TaglineScan *scan) {
  bool in_sig = false;
  uint64_t hash = kFnvOffsetBasis;
  while (ReadPiece(in, LineBuffer) != 0) {
    PieceKind kind = ClassifyPiece(LineBuffer);
    if (kind == kTextLine) {
      if (in_sig)
        hash = Fnv1a(hash, LineBuffer, strlen(LineBuffer));
      continue;
    }
    if (in_sig)
      EndSection(scan, hash);
    in_sig = kind == kSigLine;
    hash = kFnvOffsetBasis;
    scan->sigs += in_sig;
  }
  if (in_sig)
    EndSection(scan, hash);
  bool read = !HasFailed(in);
  RewindText(in);
  return read && !HasFailed(in);
}

// The pieces in front of the section's marker are passed over as the
// selection passes over them, without reading each; the section's own are
// hashed as the full scan hashes them.
bool HashOfTagline(TextStream *in, size_t tagline, uint64_t *hash) {
  *hash = kFnvOffsetBasis;
  const char *sig = kMarkerTexts[kSigLine];
  size_t seen = 0;  // markers of the sections in front of it
  bool found = false;
  while (!found) {
    seen += SkipPiecesCounting(in, sig, sig, tagline - seen);
    if (ReadPiece(in, LineBuffer) == 0)
      break;
    if (ClassifyPiece(LineBuffer) == kSigLine)
      found = seen++ == tagline;
  }
  while (found && ReadPiece(in, LineBuffer) != 0 && ClassifyPiece(LineBuffer) == kTextLine)
    *hash = Fnv1a(*hash, LineBuffer, strlen(LineBuffer));
  bool read = !HasFailed(in);
  RewindText(in);
  return read && !HasFailed(in);
}

bool PlaceByRecord(const PlaceRecord *record, TextStream *in, uint16_t *next, uint16_t *after) {
  TaglineScan scan = {};
  scan.hash = record->tagline_hash;
  scan.near = record->tagline;
  if (!ScanTaglines(in, &scan))
    return false;
  *after = scan.matched ? static_cast<uint16_t>(scan.nearest) : record->tagline;
  *next = scan.matched ? static_cast<uint16_t>(scan.nearest + 1) : record->counter;
  return true;
}

// The record file's name: the hash of the path, in hex.
static PlaceOpenResult NamePlaceRecord(PlaceFile *file, const char *taglines, char *dir, char *name,
                                       bool make) {
  file->handle = -1;
  file->locked = false;
  file->error = 0;
  (void)snprintf(file->name, sizeof file->name, "%s", taglines);
  if (!HostRealPath(taglines, file->path)) {
    file->error = HostLastError();
    return kPlaceFailed;
  }
  char in_state[sizeof kPlacesName + 16];
  (void)snprintf(
      in_state, sizeof in_state, "%s%016llx", kPlacesName,
      static_cast<unsigned long long>(Fnv1a(kFnvOffsetBasis, file->path, strlen(file->path))));
  switch (StateFile(in_state, file->name, sizeof file->name, make)) {
  case kStateFileFound:
    break;
  case kStateFileNoHome:
    return kPlaceNoState;
  case kStateFileTooLong:
    file->error = ENAMETOOLONG;
    (void)snprintf(file->name, sizeof file->name, "the place record of %s", taglines);
    return kPlaceFailed;
  case kStateFileNotMade:
    file->error = HostLastError();
    return kPlaceFailed;
  }
  char *slash = strrchr(file->name, '/');  // the state directory's name begins with one
  size_t length = static_cast<size_t>(slash - file->name);
  memcpy(dir, file->name, length);
  dir[length] = '\0';
  memcpy(name, slash + 1, strlen(slash + 1) + 1);
  return kPlaceOpen;
}

// The directory is made only when it is not there yet: each run but the
// first finds it, and checks only it.
static bool OpenPlacesDirectory(PlaceFile *file, const char *taglines, HostDirectory *held,
                                char *dir, char *name) {
  if (!HostOpenDirectory(dir, held)) {
    if (HostLastError() != ENOENT ||
        NamePlaceRecord(file, taglines, dir, name, true) != kPlaceOpen ||
        !HostOpenDirectory(dir, held))
      return false;
  }
  if (HostIsDirectoryTrusted(held))
    return true;
  HostCloseDirectory(held);
  return false;
}

PlaceOpenResult OpenPlaceRecord(PlaceFile *file, const char *taglines) {
  char dir[kPathSize], name[kHostNameSize];
  PlaceOpenResult named = NamePlaceRecord(file, taglines, dir, name, false);
  if (named != kPlaceOpen)
    return named;
  HostDirectory held;
  if (!OpenPlacesDirectory(file, taglines, &held, dir, name)) {
    file->error = file->error != 0 ? file->error : HostLastError();
    return kPlaceFailed;
  }
  HostRecordResult opened = HostOpenRecordFile(&held, name, &file->handle);
  file->error = HostLastError();
  HostCloseDirectory(&held);
  file->locked = opened == kHostRecordLocked;
  if (opened == kHostRecordBusy)
    return kPlaceBusy;
  return file->handle >= 0 ? kPlaceOpen : kPlaceFailed;
}

PlaceOpenResult OpenPlaceRecordToRead(PlaceFile *file, const char *taglines) {
  char dir[kPathSize], name[kHostNameSize];
  PlaceOpenResult named = NamePlaceRecord(file, taglines, dir, name, false);
  if (named != kPlaceOpen)
    return named;
  file->handle = HostOpenRecordToRead(file->name);
  file->error = file->handle < 0 ? HostLastError() : 0;
  return file->handle >= 0 ? kPlaceOpen : kPlaceFailed;
}

PlaceReadResult ReadPlaceRecord(PlaceFile *file, PlaceRecord *record) {
  static unsigned char bytes[kPlaceRecordMaxSize + 1];  // a byte more tells a longer file
  long n = HostReadRecord(file->handle, bytes, sizeof bytes);
  if (n < 0) {
    file->error = HostLastError();
    return kPlaceUnread;
  }
  if (n == 0)
    return kPlaceNone;
  if (!DecodePlaceRecord(bytes, static_cast<size_t>(n), record))
    return kPlaceUnparsed;
  return strcmp(record->path, file->path) == 0 ? kPlaceFound : kPlaceOtherFile;
}

bool WritePlaceRecord(PlaceFile *file, PlaceRecord *record) {
  static unsigned char bytes[kPlaceRecordMaxSize];
  memcpy(record->path, file->path, strlen(file->path) + 1);
  size_t n = EncodePlaceRecord(record, bytes, sizeof bytes);
  if (n == 0) {
    file->error = ENAMETOOLONG;
    return false;
  }
  if (HostWriteRecord(file->handle, bytes, n))
    return true;
  file->error = HostLastError();
  return false;
}

void ClosePlaceRecord(PlaceFile *file) {
  if (file->handle >= 0)
    (void)HostClose(file->handle);
  file->handle = -1;
  file->locked = false;
}
