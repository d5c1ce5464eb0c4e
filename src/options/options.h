// A generic, table-driven command line parser and the option listing of the
// usage text.  One OptionEntry row describes one option or one positional
// argument; the parser stores each argument's value into its row's target.
#ifndef QUENTO_OPTIONS_OPTIONS_H_
#define QUENTO_OPTIONS_OPTIONS_H_

#include <stdint.h>

#include "io/path.h"

struct TextStream;

struct OptionEntry {
  const char *Name;  // one byte: a letter option; longer: a long option;
                     // null: the row takes one positional argument
  uint16_t Flags;    // OPT_REQUIRED, OPT_NEEDS_VALUE; rewritten to OPT_SEEN
  int16_t Type;      // > 0: size of a string buffer; else one of OPT_SWITCH..
  void *Target;      // where the value goes, as Type says
  const char *Help;  // listed right after the name; may be null
};

enum : uint16_t {
  OPT_REQUIRED = 0x0001,     // some argument must match the row
  OPT_NEEDS_VALUE = 0x0002,  // an empty value makes the parse fail
  OPT_SEEN = 0x0080,         // the row was matched; replaces the whole word
};

enum : int16_t {
  OPT_SWITCH = -1,  // uint16_t: 1 when empty, else the decimal value
  OPT_INT16 = -2,   // uint16_t: the decimal value, low 16 bits
  OPT_INT32 = -3,   // uint32_t: the decimal value
  OPT_HEX16 = -4,   // uint16_t: HexToU16 of the value
  OPT_HEX32 = -5,   // uint32_t: HexToU32 of the value
  OPT_CHAR = -6,    // uint16_t: the value's first byte, 0 when empty
  OPT_PATH = -7,    // char[kPathSize]: the value's full path name
};

enum { kOptionNameSize = 32 };

// Walks argv (its first element skipped) once and stores each value into its
// row's target.  Returns 0 when every argument matched a row, no empty value
// was refused, every required row was matched and neither "?" nor "help" was
// named; otherwise 1.  stream receives the message for a row of unknown type,
// and may be null.
int ParseOptions(char **argv, OptionEntry *table, int16_t count, TextStream *stream);

// Writes the option listing of the usage text to stream; nothing when null.
void PrintOptions(const OptionEntry *table, int16_t count, TextStream *stream);

// Hexadecimal digits from the start of text, up to the first other byte.
uint16_t HexToU16(const char *text);
uint32_t HexToU32(const char *text);

#endif  // QUENTO_OPTIONS_OPTIONS_H_
