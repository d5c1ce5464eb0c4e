// ParseOptions over any argument vector, with a table that holds every
// value type, every flag, rows without a target, rows without a name, a row
// named "", names that can never match and a name given twice.
//
// Input: the arguments after the program's name, separated by zero bytes;
// the empty input is also parsed as a vector without even the program's
// name.  Every argument and every target is a block of its own exact size,
// so that a read or write past one is caught.
//
// Only the option syntax is restated here: which row each argument picks by
// its name.  What the parse then did is checked as properties of it:
// - argv and the argument strings are unchanged;
// - a row's flags word is OPT_SEEN when some argument picked it, else as it
//   was;
// - the result is 1 exactly when an argument names "?" or "help", picks no
//   row, or gives an empty value to a row that needs one, or when a
//   required row is never picked;
// - each pick of a row of unknown type writes its one message, and nothing
//   else is written;
// - a target that no argument stored into keeps its fill bytes; any other
//   holds what the last argument that stored into it said: a string its
//   value's prefix, zero-filled to the size; a number the value as the C
//   library reads it; a path the host's full name for it.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "io/textstream.h"
#include "options/fullname.h"
#include "options/options.h"

namespace {

enum { kMaxArguments = 64, kFill = 0xA5 };

// What a row's type means, said once for each row rather than worked out
// from the type's number.
enum Kind { kString, kSwitch, kDecimal16, kDecimal32, kHex16, kHex32, kChar, kPath, kUnknown };

struct RowDef {
  const char *name;
  uint16_t flags;
  int16_t type;
  Kind kind;
  size_t target_size;  // 0: no target
};

const RowDef kRows[] = {
    {"s", OPT_NEEDS_VALUE, 8, kString, 8},
    {"t", 0, 1, kString, 1},
    {"long", OPT_REQUIRED, 24, kString, 24},
    {"n", 0, 16, kString, 0},
    {"w", 0, OPT_SWITCH, kSwitch, 2},
    {"W", OPT_REQUIRED | OPT_NEEDS_VALUE | 0x8000, OPT_SWITCH, kSwitch, 2},
    {"i", OPT_NEEDS_VALUE, OPT_INT16, kDecimal16, 2},
    {"I", 0, OPT_INT32, kDecimal32, 4},
    {"x", OPT_NEEDS_VALUE, OPT_HEX16, kHex16, 2},
    {"X", 0, OPT_HEX32, kHex32, 4},
    {"c", OPT_NEEDS_VALUE, OPT_CHAR, kChar, 2},
    {"p", OPT_NEEDS_VALUE, OPT_PATH, kPath, kPathSize},
    {"P", 0, OPT_PATH, kPath, 0},
    {"u", 0, 0, kUnknown, 4},
    {"U", OPT_NEEDS_VALUE, -8, kUnknown, 0},
    {"help", 0, 8, kString, 8},
    {"?", 0, 8, kString, 8},
    {"a-name-of-exactly-31-bytes-long", 0, 8, kString, 8},
    {"a-name-longer-than-31-bytes-never-fits", 0, 8, kString, 8},
    {nullptr, OPT_REQUIRED, 260, kString, 260},
    {nullptr, OPT_SEEN, 8, kString, 8},
    {nullptr, OPT_NEEDS_VALUE, 5, kString, 5},
    {nullptr, 0, OPT_INT16, kDecimal16, 2},
    {"", 0, 12, kString, 12},
    {nullptr, 0, 12, kString, 12},
    {"s", 0, 4, kString, 4},
};
enum { kRowCount = sizeof kRows / sizeof kRows[0] };

// A switch and a character mean something even with an empty value.
bool TakesEmptyValue(Kind kind) {
  return kind == kSwitch || kind == kChar;
}

bool Stores(Kind kind, const std::string &value) {
  return kind != kUnknown && (!value.empty() || TakesEmptyValue(kind));
}

// The option syntax: an argument's name and value, and the row it picks.

struct Arg {
  std::string name, value;
  int row;  // kNoRow, kHelp or the index of the row picked
};
enum { kNoRow = -1, kHelp = -2 };

Arg SplitLong(const std::string &text) {
  size_t equals = text.find('=');
  std::string name = text.substr(0, equals).substr(0, kOptionNameSize - 1);
  return {name, equals == std::string::npos ? "" : text.substr(equals + 1), kNoRow};
}

Arg Split(const std::string &arg) {
  if (arg.compare(0, 2, "--") == 0)
    return SplitLong(arg.substr(2));
  if (arg.compare(0, 1, "/") == 0)
    return SplitLong(arg.substr(1));
  if (arg.compare(0, 1, "-") == 0)
    return {arg.substr(1, 1), arg.size() > 1 ? arg.substr(2) : "", kNoRow};
  return {"", arg, kNoRow};
}

// An empty name takes the first nameless row not yet seen, or a row named
// "", which is never used up; any other name the first row of that name.
bool Fits(const RowDef &def, bool seen, const std::string &name) {
  if (name.empty())
    return def.name == nullptr ? !seen : def.name[0] == '\0';
  return def.name != nullptr && name == def.name;
}

std::vector<Arg> Pick(const std::vector<std::string> &strings) {
  std::vector<bool> seen;
  for (const RowDef &def : kRows)
    seen.push_back(def.flags & OPT_SEEN);
  std::vector<Arg> args;
  for (const std::string &text : strings) {
    Arg arg = Split(text);
    if (arg.name == "?" || arg.name == "help") {
      arg.row = kHelp;
    } else {
      for (int i = 0; i < kRowCount && arg.row == kNoRow; i++)
        if (Fits(kRows[i], seen[i], arg.name))
          arg.row = i;
      if (arg.row != kNoRow)
        seen[arg.row] = true;
    }
    args.push_back(arg);
  }
  return args;
}

// The properties of the parse.

bool Picked(const std::vector<Arg> &args, int row) {
  for (const Arg &arg : args)
    if (arg.row == row)
      return true;
  return false;
}

// The first pick replaces the flags word, so only that pick can be refused.
int ExpectedResult(const std::vector<Arg> &args) {
  std::vector<bool> picked(kRowCount);
  int result = 0;
  for (const Arg &arg : args) {
    if (arg.row < 0) {
      result = 1;
      continue;
    }
    const RowDef &def = kRows[arg.row];
    if (!picked[arg.row] && (def.flags & OPT_NEEDS_VALUE) && def.kind != kUnknown &&
        arg.value.empty() && !TakesEmptyValue(def.kind))
      result = 1;
    picked[arg.row] = true;
  }
  for (int i = 0; i < kRowCount; i++)
    if ((kRows[i].flags & OPT_REQUIRED) && !picked[i])
      result = 1;
  return result;
}

std::string ExpectedMessages(const std::vector<Arg> &args) {
  std::string messages;
  for (const Arg &arg : args)
    if (arg.row >= 0 && kRows[arg.row].kind == kUnknown)
      messages += "Unrecognized argument type: " + std::to_string(kRows[arg.row].type) + "\r\n";
  return messages;
}

// The value of the last argument that stored into row, or null.
const std::string *LastStored(const std::vector<Arg> &args, int row) {
  const std::string *last = nullptr;
  for (const Arg &arg : args)
    if (arg.row == row && Stores(kRows[row].kind, arg.value))
      last = &arg.value;
  return last;
}

// strtoul reads decimal text as the parser does while it fits 64 bits, and
// the parser keeps the low 32 of them; false when it does not fit.
bool Decimal(const std::string &text, uint32_t *value) {
  static_assert(sizeof(unsigned long) == 8, "strtoul must read 64 bits");
  errno = 0;
  *value = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 10));
  return errno != ERANGE;
}

// The hex digits in front of text; their low 32 bits are the last eight
// digits, which strtoul then reads alone.
uint32_t Hex(const std::string &text) {
  std::string digits = text.substr(0, strspn(text.c_str(), "0123456789abcdefABCDEF"));
  if (digits.size() > 8)
    digits.erase(0, digits.size() - 8);
  return static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
}

// A path is compared as the text before its zero byte; what the full-name
// query leaves behind it is not part of the result.  A drive, a colon and a
// backslash make a full name already, taken whole when it fits.
std::string FullPath(const std::string &value) {
  char c = value[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool drive = letter && value.size() >= 3 && value[1] == ':' && value[2] == '\\';
  if (drive)
    return value.size() < kPathSize ? value : "";
  char full[kPathSize];
  return QueryFullName(value.c_str(), full, sizeof full) ? full : "";
}

template <typename T>
T Word(const void *target) {
  T value;
  memcpy(&value, target, sizeof value);
  return value;
}

void CheckString(const char *target, size_t size, const std::string &value) {
  size_t text = strnlen(target, size);
  FUZZ_CHECK(text < size);
  FUZZ_CHECK(std::string(target, text) == value.substr(0, size - 1));
  FUZZ_CHECK(std::string(target + text, size - text) == std::string(size - text, '\0'));
}

void CheckDecimal(uint32_t stored, uint32_t mask, const std::string &value) {
  uint32_t decimal;
  if (Decimal(value, &decimal))
    FUZZ_CHECK(stored == (decimal & mask));
}

void CheckStored(const RowDef &def, const void *target, const std::string &value) {
  switch (def.kind) {
  case kString:
    CheckString(static_cast<const char *>(target), def.target_size, value);
    break;
  case kSwitch:
    if (value.empty())
      FUZZ_CHECK(Word<uint16_t>(target) == 1);
    else
      CheckDecimal(Word<uint16_t>(target), 0xFFFF, value);
    break;
  case kDecimal16:
    CheckDecimal(Word<uint16_t>(target), 0xFFFF, value);
    break;
  case kDecimal32:
    CheckDecimal(Word<uint32_t>(target), 0xFFFFFFFF, value);
    break;
  case kHex16:
    FUZZ_CHECK(Word<uint16_t>(target) == (Hex(value) & 0xFFFF));
    break;
  case kHex32:
    FUZZ_CHECK(Word<uint32_t>(target) == Hex(value));
    break;
  case kChar:
    FUZZ_CHECK(Word<uint16_t>(target) == static_cast<unsigned char>(value.c_str()[0]));
    break;
  case kPath:
    FUZZ_CHECK(memchr(target, '\0', def.target_size) != nullptr);
    FUZZ_CHECK(static_cast<const char *>(target) == FullPath(value));
    break;
  case kUnknown:  // stores nothing, so it has no last value
    break;
  }
}

// A C string in a block of its own exact size.
char *Block(const std::string &text) {
  char *block = static_cast<char *>(malloc(text.size() + 1));
  memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

TextStream Messages;

// Runs the parser with argv (program's name included, if any), strings being
// the arguments it is to walk, and checks what it did.
void CheckParse(const MemFile &messages, std::vector<char *> argv,
                const std::vector<std::string> &strings) {
  std::vector<char *> given = argv;
  OptionEntry table[kRowCount];
  for (int i = 0; i < kRowCount; i++) {
    const RowDef &def = kRows[i];
    void *target = nullptr;
    if (def.target_size > 0) {
      target = malloc(def.target_size);
      memset(target, kFill, def.target_size);
    }
    table[i] = {def.name, def.flags, def.type, target, "help"};
  }
  FUZZ_CHECK(OpenTextRewrite(&Messages, messages.path));
  int result = ParseOptions(argv.data(), table, kRowCount, &Messages);
  FUZZ_CHECK(CloseText(&Messages));

  std::vector<Arg> args = Pick(strings);
  FUZZ_CHECK(argv == given);
  FUZZ_CHECK(result == ExpectedResult(args));
  FUZZ_CHECK(Bytes(messages) == ExpectedMessages(args));
  for (int i = 0; i < kRowCount; i++) {
    const RowDef &def = kRows[i];
    FUZZ_CHECK(table[i].Flags == (Picked(args, i) ? OPT_SEEN : def.flags));
    if (def.target_size == 0)
      continue;
    const std::string *last = LastStored(args, i);
    if (last == nullptr)
      FUZZ_CHECK(std::string(static_cast<const char *>(table[i].Target), def.target_size) ==
                 std::string(def.target_size, static_cast<char>(kFill)));
    else
      CheckStored(def, table[i].Target, *last);
    free(table[i].Target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const MemFile messages = NewMemFile("messages");
  std::vector<std::string> args;
  const char *text = reinterpret_cast<const char *>(data);
  for (size_t start = 0; size > 0 && args.size() < kMaxArguments;) {
    const void *zero = memchr(text + start, '\0', size - start);
    size_t end = zero ? static_cast<const char *>(zero) - text : size;
    args.push_back(std::string(text + start, end - start));
    if (end == size)
      break;
    start = end + 1;
  }

  std::vector<char *> argv = {Block("quento")};
  for (const std::string &arg : args)
    argv.push_back(Block(arg));
  argv.push_back(nullptr);
  std::vector<std::string> copies(argv.begin(), argv.end() - 1);
  CheckParse(messages, argv, args);
  for (size_t i = 0; i + 1 < argv.size(); i++) {
    FUZZ_CHECK(copies[i] == argv[i]);
    free(argv[i]);
  }

  if (size == 0) {
    char *none[] = {nullptr};
    CheckParse(messages, std::vector<char *>(none, none + 1), {});
  }
  return 0;
}
