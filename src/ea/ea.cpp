// Typed extended attributes over the three platform calls of ea_platform.h.
//
// The platform's lists are packed structures with a variable tail: a name
// and, for an attribute, its value.  The tail is reached through byte
// pointers and offsetof, never by indexing past szName[1], and the words of a
// value are read and written byte by byte, least significant first.
#include "ea/ea.h"

#include <errno.h>
#include <stddef.h>
#include <string.h>

#include "ea/ea_platform.h"

const EaPlatform *ActiveEaPlatform = &HostEaPlatform;

static int LastError;  // what EaLastHostError reports

// How the body after a type word is laid out.
enum EaForm {
  kFormNone,            // outside the table: no body at all
  kFormLengthPrefixed,  // a length word, then that many bytes
  kFormZeroTerminated,  // a text and its zero byte
  kFormMultiValued,     // code page, count, then typed entries
  kFormUnhandled,       // known, but neither read nor written
};

struct EaTypeRow {
  uint16_t type;
  EaForm form;
};

// The whole vocabulary; reading and writing classify alike.
// clang-format off
static const EaTypeRow kEaTypes[] = {
    {EAT_BINARY, kFormLengthPrefixed},
    {EAT_ASCII, kFormLengthPrefixed},
    {0xFFFC, kFormZeroTerminated},
    {EAT_BITMAP, kFormLengthPrefixed},
    {EAT_METAFILE, kFormLengthPrefixed},
    {EAT_ICON, kFormLengthPrefixed},
    {0xFFEF, kFormZeroTerminated},
    {EAT_EA, kFormZeroTerminated},
    {EAT_MVMT, kFormMultiValued},
    {EAT_MVST, kFormUnhandled},
    {EAT_ASN1, kFormUnhandled},
};
// clang-format on

enum {
  kEaNameMax = 255,  // cbName is one byte
  kFindAttributes = FILE_ARCHIVED | FILE_DIRECTORY | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY,
  kWordSize = 2,  // a type, length, code page or count word of a value
};

// The request list besides the name: the list header, the GEA2 fields, the
// name's zero byte, and room for the padding of the entry to its alignment.
// cbList counts all of it but the header.
enum : size_t {
  kRequestListFixed = kEaListHeader + kEaGeaFixed + 1 + (kEaEntryAlign - 1),
};

// The write list besides the name and the data.  Its entry needs the FEA2
// fields, the name's zero byte, a type word and a length word (a text's
// zero byte is no more than the length word it has in place of one); the
// list needs its header and the padding that cbList counts.  Eleven bytes
// more than that have always been allocated, and the platform is handed the
// whole block, so they stay.
enum : size_t {
  kWriteListSpare = 11,
  kWriteListFixed = kEaListHeader + kEaFeaFixed + 1 + kWordSize + kWordSize + (kEaEntryAlign - 1) +
                    kWriteListSpare,
};

// The largest total whose answer list, 2 x total + kEaListHeader bytes,
// cbList can describe.
static const uint32_t kAnswerTotalMax = (UINT32_MAX - kEaListHeader) / 2;

// One typed item of a stored value: a top-level value or a multi-valued
// entry.  For the two forms with an extent, data and length are the bytes
// handed back (a text without its zero byte) and next is where the following
// item begins; for the others data is the byte after the type word.
struct EaItem {
  EaForm form;
  const unsigned char *data;
  size_t length;
  const unsigned char *next;
};

// Where a read finds what it hands back.
struct EaValue {
  EaForm form;                // kFormMultiValued, or a single value's form
  const unsigned char *data;  // a single value's bytes, or the first entry
  size_t length;              // a single value's byte count
  const unsigned char *end;   // the end of the stored value
  unsigned count;             // the entries of a multi-valued value
  uint32_t size;              // the size handed back
};

static EaForm FormOf(unsigned type) {
  for (const EaTypeRow &row : kEaTypes)
    if (row.type == type)
      return row.form;
  return kFormNone;
}

static unsigned GetWord(const unsigned char *p) {
  return p[0] | p[1] << 8;
}

static void PutWord(unsigned char *p, unsigned word) {
  p[0] = word & 0xFF;
  p[1] = word >> 8 & 0xFF;
}

// Reads the type word at p and, for the forms with an extent, finds the
// item's end.  Nothing at or after end is read; an item that would need it
// gives EA_READ_OVERRUN.
static uint32_t ScanItem(const unsigned char *p, const unsigned char *end, EaItem *item) {
  if (end - p < kWordSize)
    return EA_READ_OVERRUN;
  item->form = FormOf(GetWord(p));
  item->data = p + kWordSize;
  item->length = 0;
  item->next = item->data;
  if (item->form == kFormLengthPrefixed) {
    if (end - item->data < kWordSize)
      return EA_READ_OVERRUN;
    item->length = GetWord(item->data);
    item->data += kWordSize;
    if (static_cast<size_t>(end - item->data) < item->length)
      return EA_READ_OVERRUN;
    item->next = item->data + item->length;
  } else if (item->form == kFormZeroTerminated) {
    const void *zero = memchr(item->data, 0, end - item->data);
    if (zero == nullptr)
      return EA_READ_OVERRUN;
    item->length = static_cast<const unsigned char *>(zero) - item->data;
    item->next = item->data + item->length + 1;
  }
  return 0;
}

// Visits the entries of a multi-valued value in order and adds up the size
// handed back, each value followed by one zero byte.  With out set it also
// copies each value to its place, leaving the zero bytes as out holds them.
static uint32_t WalkEntries(const EaValue *v, unsigned char *out, uint32_t *size) {
  const unsigned char *p = v->data;
  uint32_t total = 0;
  for (unsigned i = 0; i < v->count; i++) {
    EaItem item;
    if (ScanItem(p, v->end, &item) != 0)
      return EA_READ_OVERRUN;
    if (item.form == kFormMultiValued || item.form == kFormUnhandled)
      return EA_READ_BAD_MV_ENTRY;
    if (item.form == kFormNone)
      return EA_READ_UNKNOWN_MV_ENTRY;
    if (out != nullptr)
      memcpy(out + total, item.data, item.length);
    total += item.length + 1;
    p = item.next;
  }
  *size = total;
  return 0;
}

// Classifies the stored value of length bytes and sizes what a read hands
// back, refusing a value that is empty, of a type not read, or whose inner
// lengths run past its end.
static uint32_t LocateValue(const unsigned char *value, size_t length, EaValue *v) {
  EaItem item;
  v->end = value + length;
  if (ScanItem(value, v->end, &item) != 0)
    return EA_READ_OVERRUN;
  v->form = item.form;
  v->data = item.data;
  v->length = item.length;
  switch (item.form) {
  case kFormLengthPrefixed:
    if (item.length == 0)
      return EA_READ_EMPTY_VALUE;
    v->size = item.length;
    return 0;
  case kFormZeroTerminated:
    if (item.length == 0)
      return EA_READ_EMPTY_TEXT;
    v->size = item.length + 1;
    return 0;
  case kFormUnhandled:
    return EA_READ_UNHANDLED_TYPE;
  case kFormMultiValued:
    // The code page word is not used.
    if (v->end - item.data < kWordSize + kWordSize)
      return EA_READ_OVERRUN;
    v->count = GetWord(item.data + kWordSize);
    v->data = item.data + kWordSize + kWordSize;
    return WalkEntries(v, nullptr, &v->size);
  case kFormNone:
    break;
  }
  return EA_READ_UNKNOWN_TYPE;
}

// Puts the located value into the caller's buffer or into a new block.
// Nothing the caller holds changes unless the result is 0.
static uint32_t HandBack(const EaValue *v, void **buffer, uint16_t *size) {
  unsigned char *out = static_cast<unsigned char *>(*buffer);
  if (out == nullptr) {
    if (v->size > kEaAllocateMax)
      return EA_READ_TOO_LARGE;
    // An empty value has no block to hand back.
    if (v->size == 0)
      return EA_READ_NO_MEMORY_VALUE;
    out = static_cast<unsigned char *>(ActiveEaPlatform->Allocate(v->size));
    if (out == nullptr)
      return EA_READ_NO_MEMORY_VALUE;
  } else if (v->size > *size) {
    return EA_READ_BUFFER_SMALL;
  }
  memset(out, 0, v->size);
  if (v->form == kFormMultiValued) {
    // LocateValue's sizing pass walked the same entries: this walk cannot
    // fail, and it copies exactly v->size bytes.
    uint32_t copied;
    WalkEntries(v, out, &copied);
  } else {
    memcpy(out, v->data, v->length);
  }
  *buffer = out;
  *size = v->size;
  return 0;
}

// A GEA2LIST naming one attribute: name length + kRequestListFixed bytes,
// zeroed.
static GEA2LIST *NewRequestList(const char *name, size_t length) {
  size_t bytes = length + kRequestListFixed;
  unsigned char *block = static_cast<unsigned char *>(ActiveEaPlatform->Allocate(bytes));
  if (block == nullptr)
    return nullptr;
  memset(block, 0, bytes);
  GEA2LIST *list = reinterpret_cast<GEA2LIST *>(block);
  list->cbList = bytes - kEaListHeader;
  GEA2 *entry = &list->list[0];
  entry->oNextEntryOffset = 0;
  entry->cbName = length;
  memcpy(reinterpret_cast<unsigned char *>(entry) + kEaGeaFixed, name, length);
  return list;
}

// The bytes of the answer list for a total: room for twice the total.
static size_t AnswerListSize(uint32_t total) {
  return 2 * static_cast<size_t>(total) + kEaListHeader;
}

// An empty FEA2LIST of AnswerListSize(total) bytes, zeroed, for the answer.
static FEA2LIST *NewAnswerList(uint32_t total) {
  size_t bytes = AnswerListSize(total);
  void *block = ActiveEaPlatform->Allocate(bytes);
  if (block == nullptr)
    return nullptr;
  memset(block, 0, bytes);
  FEA2LIST *list = static_cast<FEA2LIST *>(block);
  list->cbList = bytes - kEaListHeader;
  return list;
}

// Asks for the attribute and hands its value back.  An answer whose entry
// claims more than the answer list holds is refused unread.
static uint32_t QueryValue(const char *path, GEA2LIST *request, FEA2LIST *answer, uint32_t total,
                           void **buffer, uint16_t *size) {
  EAOP2 op = {request, answer, 0};
  if (ActiveEaPlatform->DosQueryPathInfo(path, FIL_QUERYEASFROMLIST, &op, sizeof op) != 0)
    return EA_READ_QUERY_FAILED;
  const FEA2 *entry = &answer->list[0];
  if (entry->cbValue == 0)
    return EA_READ_NO_SUCH_EA;
  size_t value_at = kEaFeaFixed + entry->cbName + 1;
  if (kEaListHeader + value_at + entry->cbValue > AnswerListSize(total))
    return EA_READ_OVERRUN;
  EaValue v = {};
  uint32_t rc =
      LocateValue(reinterpret_cast<const unsigned char *>(entry) + value_at, entry->cbValue, &v);
  if (rc != 0)
    return rc;
  return HandBack(&v, buffer, size);
}

// The reason that the failed platform call gave; EIO when it gave none.
static int PlatformError() {
  int error = ActiveEaPlatform->LastHostError();
  return error != 0 ? error : EIO;
}

// The reason of a failed read, by its code.  Only the two platform codes
// come from the platform; the rest are the module's own.
static int ReadError(uint32_t rc) {
  switch (rc) {
  case EA_READ_NOT_FOUND:
  case EA_READ_QUERY_FAILED:
    return PlatformError();
  case EA_READ_NO_MEMORY_GEA:
  case EA_READ_NO_MEMORY_FEA:
  case EA_READ_NO_MEMORY_VALUE:
    return ENOMEM;
  case EA_READ_NAME_TOO_LONG:
    return ENAMETOOLONG;
  case EA_READ_NO_EAS:
  case EA_READ_NO_SUCH_EA:
  case EA_READ_EMPTY_VALUE:
  case EA_READ_EMPTY_TEXT:
    return ENODATA;
  case EA_READ_BUFFER_SMALL:
  case EA_READ_TOO_LARGE:
    return ERANGE;
  }
  return EINVAL;
}

static uint32_t ReadEa(const char *path, const char *name, void **buffer, uint16_t *size) {
  const EaPlatform *os = ActiveEaPlatform;
  FILEFINDBUF4 find;
  memset(&find, 0, sizeof find);
  uint32_t hdir = HDIR_SYSTEM, count = 1;
  if (os->DosFindFirst(path, &hdir, kFindAttributes, &find, sizeof find, &count, FIL_QUERYEASIZE) !=
      0)
    return EA_READ_NOT_FOUND;
  // A list of its header alone holds no attributes.
  uint32_t total = find.cbList;
  if (total <= kEaListHeader)
    return EA_READ_NO_EAS;
  // A longer name would be cut by its one-byte cbName into another name.
  size_t length = strlen(name);
  if (length > kEaNameMax)
    return EA_READ_NAME_TOO_LONG;
  GEA2LIST *request = NewRequestList(name, length);
  if (request == nullptr)
    return EA_READ_NO_MEMORY_GEA;
  FEA2LIST *answer = total <= kAnswerTotalMax ? NewAnswerList(total) : nullptr;
  if (answer == nullptr) {
    os->Release(request);
    return EA_READ_NO_MEMORY_FEA;
  }
  uint32_t rc = QueryValue(path, request, answer, total, buffer, size);
  os->Release(answer);
  os->Release(request);
  return rc;
}

uint32_t GetEaValue(const char *path, const char *name, void **buffer, uint16_t *size) {
  uint32_t rc = ReadEa(path, name, buffer, size);
  if (rc != 0)
    LastError = ReadError(rc);
  return rc;
}

// What a stored value of the form holds besides its data: the type word and
// the length word, or the type word and the text's zero byte.  A value of
// another form is not stored, and its cbValue is 0.
static size_t ValueOverhead(EaForm form) {
  if (form == kFormLengthPrefixed)
    return kWordSize + kWordSize;
  if (form == kFormZeroTerminated)
    return kWordSize + 1;
  return 0;
}

// The longest data whose cbValue, length + ValueOverhead, fits its 16 bits.
static size_t ValueMax(EaForm form) {
  return kEaValueMax - ValueOverhead(form);
}

// Fills the one FEA2 of a zeroed write list and returns the bytes placed
// after its cbList field; a zero-terminated text's final zero byte is the
// list's own and is not counted.
static size_t FillEntry(unsigned char *list, const char *name, size_t name_length, unsigned type,
                        EaForm form, const void *data, uint16_t length) {
  unsigned char *start = list + kEaListHeader;
  FEA2 *entry = reinterpret_cast<FEA2 *>(start);
  unsigned char *p = start + kEaFeaFixed;
  uint16_t cb_value = 0;
  entry->oNextEntryOffset = 0;
  entry->fEA = 0;
  entry->cbName = name_length;
  memcpy(p, name, name_length);
  p += name_length + 1;
  PutWord(p, type);
  p += kWordSize;
  if (form == kFormLengthPrefixed) {
    PutWord(p, length);
    p += kWordSize;
    if (length > 0)
      memcpy(p, data, length);
    p += length;
    cb_value = length > 0 ? length + ValueOverhead(form) : 0;
  } else if (form == kFormZeroTerminated) {
    // The text up to its first zero byte; the rest stays zero.
    if (length > 0)
      memcpy(p, data, strnlen(static_cast<const char *>(data), length));
    p += length;
    cb_value = length > 0 ? length + ValueOverhead(form) : 0;
  }
  entry->cbValue = cb_value;
  return p - start;
}

// A write refused for a reason of the module's own.
static uint32_t Refused(uint32_t code, int error) {
  LastError = error;
  return code;
}

uint32_t SetEaValue(const char *path, const char *name, uint16_t type, const void *data,
                    uint16_t length) {
  const EaPlatform *os = ActiveEaPlatform;
  EaForm form = FormOf(type);
  size_t name_length = strlen(name);
  if (name_length > kEaNameMax)
    return Refused(EA_WRITE_NAME_TOO_LONG, ENAMETOOLONG);
  if (length > ValueMax(form))
    return Refused(EA_WRITE_VALUE_TOO_LONG, EINVAL);
  size_t bytes = name_length + length + kWriteListFixed;
  unsigned char *list = static_cast<unsigned char *>(os->Allocate(bytes));
  if (list == nullptr)
    return Refused(EA_WRITE_NO_MEMORY, ENOMEM);
  memset(list, 0, bytes);
  if (form == kFormMultiValued || form == kFormUnhandled) {
    os->Release(list);
    return Refused(EA_WRITE_REFUSED_TYPE, EINVAL);
  }
  size_t used = FillEntry(list, name, name_length, type, form, data, length);
  FEA2LIST *fea = reinterpret_cast<FEA2LIST *>(list);
  fea->cbList = EaAlignEntry(used);
  EAOP2 op = {nullptr, fea, 0};
  uint32_t rc = os->DosSetPathInfo(path, FIL_QUERYEASIZE, &op, sizeof op, DSPI_WRTTHRU);
  if (rc != 0)
    LastError = PlatformError();
  os->Release(list);
  return rc;
}

int EaLastHostError() {
  return LastError;
}
