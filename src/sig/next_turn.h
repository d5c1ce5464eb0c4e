// --next: the next turn set by its number, as the listing numbers the
// tagline sections.
#ifndef QUENTO_SIG_NEXT_TURN_H_
#define QUENTO_SIG_NEXT_TURN_H_

#include <stddef.h>
#include <stdint.h>

#include "app/rotation.h"

// The number of a turn as the command line gives it: decimal digits only,
// at least one; false for anything else.  A number past the counter's range
// is kept as some number past it.
bool ReadTurnNumber(const char *text, size_t *turn);

// Under the lock that BeginRotation took: when the rotation's tagline file
// has a tagline section numbered turn, and the counter can hold turn, stores
// the counter that makes it next (turn itself, or in a shuffled round its
// place) in the file and in *stored and returns true, the file set back to
// its start for a step that follows.  Otherwise returns false, with the
// reason in why (size bytes, naming the number as text gives it) and the
// counter as it was.  Uses LineBuffer.
bool StoreNextTurn(Rotation *rotation, size_t turn, const char *text, uint16_t *stored, char *why,
                   size_t size);

#endif  // QUENTO_SIG_NEXT_TURN_H_
