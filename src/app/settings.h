// The sizes of the run driver's settings, which its option table takes from
// here.
#ifndef QUENTO_APP_SETTINGS_H_
#define QUENTO_APP_SETTINGS_H_

#include "io/path.h"

enum { kNameSize = 24 };  // a name setting: 23 bytes of text and the zero

// A setting that an option fills holds one byte more than its limit, and the
// option table says so: a value one byte too long is then stored whole and
// refused, instead of being cut into the name of another file or account.
enum { kPathOption = kPathSize + 1, kNameOption = kNameSize + 1 };

#endif  // QUENTO_APP_SETTINGS_H_
