// ParseOptions over any argument vector, with a table that holds every
// value type, every flag, rows without a target, rows without a name, a row
// named "", names that can never match and a name given twice.
//
// Input: the arguments after the program's name, separated by zero bytes;
// the empty input is also parsed as a vector without even the program's
// name.  Every argument and every target is a block of its own exact size,
// so that a read or write past one is caught.
//
// Checked against the parse restated from the rules of the option syntax:
// the result, every target's bytes, every flags word and the messages
// written; the arguments themselves stay as they were.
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

struct RowDef {
  const char *name;
  uint16_t flags;
  int16_t type;
  size_t target_size;  // 0: no target
};

const RowDef kRows[] = {
    {"s", OPT_NEEDS_VALUE, 8, 8},
    {"t", 0, 1, 1},
    {"long", OPT_REQUIRED, 24, 24},
    {"n", 0, 16, 0},
    {"w", 0, OPT_SWITCH, 2},
    {"W", OPT_REQUIRED | OPT_NEEDS_VALUE | 0x8000, OPT_SWITCH, 2},
    {"i", OPT_NEEDS_VALUE, OPT_INT16, 2},
    {"I", 0, OPT_INT32, 4},
    {"x", OPT_NEEDS_VALUE, OPT_HEX16, 2},
    {"X", 0, OPT_HEX32, 4},
    {"c", OPT_NEEDS_VALUE, OPT_CHAR, 2},
    {"p", OPT_NEEDS_VALUE, OPT_PATH, kPathSize},
    {"P", 0, OPT_PATH, 0},
    {"u", 0, 0, 4},
    {"U", OPT_NEEDS_VALUE, -8, 0},
    {"help", 0, 8, 8},
    {"?", 0, 8, 8},
    {"a-name-of-exactly-31-bytes-long", 0, 8, 8},
    {"a-name-longer-than-31-bytes-never-fits", 0, 8, 8},
    {nullptr, OPT_REQUIRED, 260, 260},
    {nullptr, OPT_SEEN, 8, 8},
    {nullptr, OPT_NEEDS_VALUE, 5, 5},
    {nullptr, 0, OPT_INT16, 2},
    {"", 0, 12, 12},
    {nullptr, 0, 12, 12},
    {"s", 0, 4, 4},
};
enum { kRowCount = sizeof kRows / sizeof kRows[0] };

// The parse as the option syntax describes it, over copies of the targets.
struct Model {
  std::vector<std::string> targets;
  std::vector<uint16_t> flags;
  std::string messages;
  int result = 0;
};

struct Split {
  std::string name, value;
};

Split SplitLong(const std::string &text) {
  size_t equals = text.find('=');
  Split s;
  s.name = text.substr(0, equals).substr(0, kOptionNameSize - 1);
  s.value = equals == std::string::npos ? "" : text.substr(equals + 1);
  return s;
}

Split SplitArg(const std::string &arg) {
  if (arg.compare(0, 2, "--") == 0)
    return SplitLong(arg.substr(2));
  if (arg.compare(0, 1, "/") == 0)
    return SplitLong(arg.substr(1));
  if (arg.compare(0, 1, "-") == 0)
    return {arg.substr(1, 1), arg.size() > 1 ? arg.substr(2) : ""};
  return {"", arg};
}

int FindRow(const Model &m, const std::string &name) {
  for (int i = 0; i < kRowCount; i++) {
    const char *row = kRows[i].name;
    if (name.empty() ? (row == nullptr ? !(m.flags[i] & OPT_SEEN) : row[0] == '\0')
                     : row != nullptr && name == row)
      return i;
  }
  return -1;
}

uint32_t Decimal(const std::string &text) {
  size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string::npos)
    return 0;
  bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+')
    at++;
  uint32_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++)
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
  return negative ? 0u - value : value;
}

uint32_t Hex(const std::string &text) {
  uint32_t value = 0;
  for (char c : text) {
    const char *digits = "0123456789abcdef";
    char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    const char *digit = lower != '\0' ? strchr(digits, lower) : nullptr;
    if (digit == nullptr)
      break;
    value = value << 4 | static_cast<uint32_t>(digit - digits);
  }
  return value;
}

template <typename T>
std::string Word(T value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

// A path is compared as the text before its zero byte; what the full-name
// query leaves behind it is not part of the result.
std::string FullPath(const std::string &value) {
  char c = value[0];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool drive = letter && value.size() >= 3 && value[1] == ':' && value[2] == '\\';
  if (drive)
    return value.size() < kPathSize ? value : "";
  char full[kPathSize];
  return QueryFullName(value.c_str(), full, sizeof full) ? full : "";
}

void Store(Model &m, int row, const std::string &value) {
  const RowDef &def = kRows[row];
  std::string &target = m.targets[row];
  bool known = def.type > 0 || (def.type >= OPT_PATH && def.type <= OPT_SWITCH);
  if (!known) {
    m.messages += "Unrecognized argument type: " + std::to_string(def.type) + "\r\n";
    return;
  }
  if (value.empty() && def.type != OPT_SWITCH && def.type != OPT_CHAR) {
    if (def.flags & OPT_NEEDS_VALUE)
      m.result = 1;
    return;
  }
  if (def.target_size == 0)
    return;
  switch (def.type) {
  case OPT_SWITCH:
    target = Word<uint16_t>(value.empty() ? 1 : static_cast<uint16_t>(Decimal(value)));
    break;
  case OPT_INT16:
    target = Word<uint16_t>(static_cast<uint16_t>(Decimal(value)));
    break;
  case OPT_INT32:
    target = Word<uint32_t>(Decimal(value));
    break;
  case OPT_HEX16:
    target = Word<uint16_t>(static_cast<uint16_t>(Hex(value)));
    break;
  case OPT_HEX32:
    target = Word<uint32_t>(Hex(value));
    break;
  case OPT_CHAR:
    target = Word<uint16_t>(static_cast<unsigned char>(value[0]));
    break;
  case OPT_PATH:
    target = FullPath(value);
    break;
  default: {
    std::string text = value.substr(0, def.type - 1);
    target = text + std::string(def.type - text.size(), '\0');
  }
  }
}

Model Parse(const std::vector<std::string> &args) {
  Model m;
  for (const RowDef &def : kRows) {
    m.targets.push_back(std::string(def.target_size, static_cast<char>(kFill)));
    m.flags.push_back(def.flags);
  }
  for (const std::string &arg : args) {
    Split s = SplitArg(arg);
    if (s.name == "?" || s.name == "help") {
      m.result = 1;
      continue;
    }
    int row = FindRow(m, s.name);
    if (row < 0) {
      m.result = 1;
      continue;
    }
    Store(m, row, s.value);
    m.flags[row] = OPT_SEEN;
  }
  for (uint16_t flags : m.flags)
    if (flags & OPT_REQUIRED)
      m.result = 1;
  return m;
}

// A C string in a block of its own exact size.
char *Block(const std::string &text) {
  char *block = static_cast<char *>(malloc(text.size() + 1));
  memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

TextStream Messages;

// Runs the parser with argv (program's name included, if any) and compares
// everything it wrote with the model's parse of args.
void CheckParse(const MemFile &messages, std::vector<char *> argv,
                const std::vector<std::string> &args) {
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
  FUZZ_CHECK(OpenTextWrite(&Messages, messages.path));
  int result = ParseOptions(argv.data(), table, kRowCount, &Messages);
  FUZZ_CHECK(CloseText(&Messages));

  Model m = Parse(args);
  FUZZ_CHECK(result == m.result);
  FUZZ_CHECK(Bytes(messages) == m.messages);
  FUZZ_CHECK(argv == given);
  for (int i = 0; i < kRowCount; i++) {
    FUZZ_CHECK(table[i].Flags == m.flags[i]);
    size_t size = kRows[i].target_size;
    if (size == 0)
      continue;
    const char *target = static_cast<const char *>(table[i].Target);
    if (kRows[i].type == OPT_PATH && m.targets[i] != std::string(size, static_cast<char>(kFill))) {
      FUZZ_CHECK(memchr(target, '\0', size) != nullptr);
      FUZZ_CHECK(target == m.targets[i]);
    } else {
      FUZZ_CHECK(std::string(target, size) == m.targets[i]);
    }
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
