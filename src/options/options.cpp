// The table-driven command line parser and the option listing.
//
// An argument is split into a name and a value without being changed: the
// name is copied into a small buffer, the value is read in place.  The name
// then picks a row, and the row's type says how its value is stored.

#include "options/options.h"

#include <string.h>

#include "io/textstream.h"
#include "options/fullname.h"

// "--name=value" and "/name=value", text being what follows the prefix.  A
// name longer than the buffer keeps its first bytes; the rest is dropped.
static void SplitLongForm(const char *text, char *name, const char **value) {
  const size_t most = kOptionNameSize - 1;
  size_t len = strcspn(text, "=");
  size_t kept = len < most ? len : most;
  memcpy(name, text, kept);
  name[kept] = '\0';
  *value = text[len] == '=' ? text + len + 1 : text + len;
}

static void SplitArgument(const char *arg, char *name, const char **value) {
  if (arg[0] == '-' && arg[1] == '-') {
    SplitLongForm(arg + 2, name, value);
  } else if (arg[0] == '/') {
    SplitLongForm(arg + 1, name, value);
  } else if (arg[0] == '-') {
    // A letter option; a lone "-" has neither letter nor value.
    name[0] = arg[1];
    name[1] = '\0';
    *value = arg[1] != '\0' ? arg + 2 : arg + 1;
  } else {
    name[0] = '\0';
    *value = arg;
  }
}

// An empty name is a positional argument: it takes the first free row
// without a name, or a row named "" which is never used up.
static OptionEntry *FindRow(OptionEntry *table, int16_t count, const char *name) {
  for (int16_t i = 0; i < count; i++) {
    OptionEntry *row = &table[i];
    if (name[0] == '\0') {
      if (row->Name == nullptr ? !(row->Flags & OPT_SEEN) : row->Name[0] == '\0')
        return row;
    } else if (row->Name != nullptr && strcmp(row->Name, name) == 0) {
      return row;
    }
  }
  return nullptr;
}

// White space, one sign, then digits; the arithmetic wraps at 32 bits, as
// the 16-bit types keep only the low bits of whatever the text says.
static uint32_t DecimalToU32(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    p++;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-')
    p++;
  uint32_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  return negative ? 0u - value : value;
}

static int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

uint32_t HexToU32(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  uint32_t value = 0;
  for (int digit; (digit = HexDigit(*p)) >= 0; p++)
    value = value << 4 | static_cast<uint32_t>(digit);
  return value;
}

uint16_t HexToU16(const char *text) {
  return static_cast<uint16_t>(HexToU32(text));
}

// A string row writes all of its buffer, so no byte of an earlier, longer
// value survives behind the terminating zero.
static void StoreString(const OptionEntry *row, const char *value) {
  if (row->Target == nullptr)
    return;
  size_t size = static_cast<size_t>(row->Type);
  size_t n = strnlen(value, size - 1);
  char *target = static_cast<char *>(row->Target);
  memcpy(target, value, n);
  memset(target + n, 0, size - n);
}

static bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A value with a drive, a colon and a backslash is already a full name and
// is taken as it stands; any other goes to the host to be resolved.
static void StorePath(char *target, const char *value) {
  target[0] = '\0';
  if (IsLetter(value[0]) && value[1] == ':' && value[2] == '\\') {
    size_t n = strnlen(value, kPathSize);
    if (n < kPathSize)
      memcpy(target, value, n + 1);
  } else if (!QueryFullName(value, target, kPathSize)) {
    target[0] = '\0';
  }
}

static bool IsKnownType(int16_t type) {
  return type > 0 || (type >= OPT_PATH && type <= OPT_SWITCH);
}

// A switch and a character have a meaning for an empty value; every other
// type stores nothing then, and may refuse it.
static bool StoresEmptyValue(int16_t type) {
  return type == OPT_SWITCH || type == OPT_CHAR;
}

// Returns false when an empty value is refused.
static bool StoreValue(const OptionEntry *row, const char *value, TextStream *stream) {
  if (!IsKnownType(row->Type)) {
    if (stream != nullptr)
      PrintText(stream, "Unrecognized argument type: %d\n", row->Type);
    return true;
  }
  if (value[0] == '\0' && !StoresEmptyValue(row->Type))
    return !(row->Flags & OPT_NEEDS_VALUE);

  void *target = row->Target;
  switch (row->Type) {
  case OPT_SWITCH:
    *static_cast<uint16_t *>(target) =
        value[0] == '\0' ? 1 : static_cast<uint16_t>(DecimalToU32(value));
    break;
  case OPT_INT16:
    *static_cast<uint16_t *>(target) = static_cast<uint16_t>(DecimalToU32(value));
    break;
  case OPT_INT32:
    *static_cast<uint32_t *>(target) = DecimalToU32(value);
    break;
  case OPT_HEX16:
    *static_cast<uint16_t *>(target) = HexToU16(value);
    break;
  case OPT_HEX32:
    *static_cast<uint32_t *>(target) = HexToU32(value);
    break;
  case OPT_CHAR:
    *static_cast<uint16_t *>(target) = static_cast<unsigned char>(value[0]);
    break;
  case OPT_PATH:
    if (target != nullptr)
      StorePath(static_cast<char *>(target), value);
    break;
  default:
    StoreString(row, value);
    break;
  }
  return true;
}

int ParseOptions(char **argv, OptionEntry *table, int16_t count, TextStream *stream) {
  char name[kOptionNameSize];
  int result = 0;

  // An empty vector has no program name to skip, and no arguments; its
  // required rows are still missing.
  for (char **arg = argv[0] != nullptr ? argv + 1 : argv; *arg != nullptr; arg++) {
    const char *value;
    SplitArgument(*arg, name, &value);
    if (strcmp(name, "?") == 0 || strcmp(name, "help") == 0) {
      result = 1;
      continue;
    }
    OptionEntry *row = FindRow(table, count, name);
    if (row == nullptr) {
      result = 1;
      continue;
    }
    if (!StoreValue(row, value, stream))
      result = 1;
    row->Flags = OPT_SEEN;
  }
  for (int16_t i = 0; i < count; i++) {
    if (table[i].Flags & OPT_REQUIRED)
      result = 1;
  }
  return result;
}

void PrintOptions(const OptionEntry *table, int16_t count, TextStream *stream) {
  if (stream == nullptr)
    return;
  PutText(stream, "Options:\n");
  for (int16_t i = 0; i < count; i++) {
    const OptionEntry *row = &table[i];
    if (row->Name == nullptr || row->Name[0] == '\0')
      continue;
    bool letter = row->Name[1] == '\0';
    PutText(stream, letter ? "  -" : "  --");
    PutText(stream, row->Name);
    if (!letter)
      PutText(stream, "=");
    if (row->Help != nullptr)
      PutText(stream, row->Help);
    PutText(stream, "\n");
  }
  PutText(stream, "  -? : Print this message\n");
  PutText(stream, "  --help : Print this message\n");
}
