// Typed extended attributes: one named attribute of a file or directory read
// into, or written from, a plain byte buffer.  The stored value is a 16-bit
// type code followed by a body whose form the type decides.
#ifndef QUENTO_EA_EA_H_
#define QUENTO_EA_EA_H_

#include <stdint.h>

enum : uint16_t {
  EAT_BINARY = 0xFFFE,    // length-prefixed
  EAT_ASCII = 0xFFFD,     // length-prefixed
  EAT_BITMAP = 0xFFFB,    // length-prefixed
  EAT_METAFILE = 0xFFFA,  // length-prefixed
  EAT_ICON = 0xFFF9,      // length-prefixed
  EAT_EA = 0xFFEE,        // zero-terminated, as are 0xFFFC and 0xFFEF
  EAT_MVMT = 0xFFDF,      // multi-valued: code page, count, typed entries
  EAT_MVST = 0xFFDE,      // not handled
  EAT_ASN1 = 0xFFDD,      // not handled
};

// Results of GetEaValue besides 0.
enum : uint32_t {
  EA_READ_NOT_FOUND = 1001,         // nothing found for the path
  EA_READ_NO_EAS = 1002,            // the file has no attributes at all
  EA_READ_NO_MEMORY_GEA = 1003,     // no memory for the request list
  EA_READ_NO_MEMORY_FEA = 1004,     // no memory for the answer list
  EA_READ_QUERY_FAILED = 1005,      // the platform's query failed
  EA_READ_NO_SUCH_EA = 1006,        // no attribute of that name
  EA_READ_EMPTY_VALUE = 1007,       // a length-prefixed value of length 0
  EA_READ_EMPTY_TEXT = 1008,        // a zero-terminated value with no text
  EA_READ_BAD_MV_ENTRY = 1009,      // a multi-valued entry of a refused type
  EA_READ_UNHANDLED_TYPE = 1010,    // EAT_MVST or EAT_ASN1
  EA_READ_BUFFER_SMALL = 1011,      // the caller's buffer is too small
  EA_READ_TOO_LARGE = 1012,         // above kEaAllocateMax to allocate
  EA_READ_NO_MEMORY_VALUE = 1013,   // no block for the result
  EA_READ_OVERRUN = 1014,           // the value's inner lengths run past it
  EA_READ_UNKNOWN_TYPE = 1015,      // a type code outside the table
  EA_READ_UNKNOWN_MV_ENTRY = 1016,  // a multi-valued entry of unknown type
  EA_READ_NAME_TOO_LONG = 1017,     // a name longer than 255 bytes
};

// Results of SetEaValue besides 0 and the platform's own return codes.
enum : uint32_t {
  EA_WRITE_NO_MEMORY = 1001,       // no memory for the list
  EA_WRITE_REFUSED_TYPE = 1002,    // EAT_MVMT, EAT_MVST or EAT_ASN1
  EA_WRITE_NAME_TOO_LONG = 1003,   // a name longer than 255 bytes
  EA_WRITE_VALUE_TOO_LONG = 1004,  // a value that its 16-bit length cannot hold
};

enum { kEaAllocateMax = 0x4000 };

// Reads attribute name of path.  With *buffer null the value goes into a new
// block that the caller releases with free(); otherwise into *buffer, whose
// capacity is *size.  Returns 0 and sets *size to the value's size, or a code
// above; on every failure *buffer, *size and the buffer's bytes are unchanged.
uint32_t GetEaValue(const char *path, const char *name, void **buffer, uint16_t *size);

// Stores length bytes of data under name, typed as type; a length of 0 or a
// type outside the table removes the attribute.  Returns 0, a code above, or
// the platform's return code unchanged.
uint32_t SetEaValue(const char *path, const char *name, uint16_t type, const void *data,
                    uint16_t length);

// The host's reason, as an errno value, for the last GetEaValue or SetEaValue
// that failed (0 before any): the failing platform call's own, or for a code
// of this module's own ENAMETOOLONG for a name, ENOMEM for memory, ENODATA
// for an absent attribute or an empty value, ERANGE for a value larger than
// the caller's buffer or kEaAllocateMax, and EINVAL for any other refusal.
int EaLastHostError();

#endif  // QUENTO_EA_EA_H_
