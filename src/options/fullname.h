// The host's full-name query behind the parser's path type: resolves a path
// that is not already a full name against the current directory.
#ifndef QUENTO_OPTIONS_FULLNAME_H_
#define QUENTO_OPTIONS_FULLNAME_H_

#include <stddef.h>

// Writes the full name of value into target (size bytes, terminating zero
// included).  Returns false, leaving target empty, when value cannot be
// resolved or its full name does not fit.
bool QueryFullName(const char *value, char *target, size_t size);

#endif  // QUENTO_OPTIONS_FULLNAME_H_
