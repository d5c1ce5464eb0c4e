// The tagline file as the rotation sees it: its tagline sections, numbered
// as the counter counts them, the one whose turn is next, and what in the
// file would surprise the person who wrote it; and the next turn set by its
// number.  Both read the file with the selection's own piece reading and
// marker rule, so the numbers are those that the rotation then uses.
#ifndef QUENTO_APP_TAGLIST_H_
#define QUENTO_APP_TAGLIST_H_

#include <stddef.h>

#include "app/rotation.h"
#include "io/textstream.h"

enum ListResult {
  kListed,           // the file has a tagline section
  kListedNoTagline,  // listed; the file has none
  kListLocked,       // another run held the tagline file's lock for the whole wait
  kListUnreadable,   // the tagline file cannot be opened or read (ListFailure says why)
};

// Reads the counter of the tagline file under its lock, lets go of the
// lock, then lists the file on out, reading it without the lock: a reader of
// out that stops reading holds no other run.  Changes nothing.  Stops
// reading once writing out has failed; out is the caller's to close.  Uses
// LineBuffer, and the rotation's stream once its lock is let go.
ListResult ListTaglines(Rotation *rotation, const char *file, TextStream *out);

// Why the tagline file could not be opened or read, as text for a person.
const char *ListFailure(const Rotation *rotation);

// The number of a turn as the command line gives it: decimal digits only,
// at least one; false for anything else.  A number past the counter's range
// is kept as some number past it.
bool ReadTurnNumber(const char *text, size_t *turn);

// Under the lock that BeginRotation took: when the rotation's tagline file
// has a tagline section numbered turn, and the counter can hold turn, stores
// it as the counter and returns true, the file set back to its start for a
// step that follows.  Otherwise returns false, with the reason in why (size
// bytes, naming the number as text gives it) and the counter as it was.
// Uses LineBuffer.
bool StoreNextTurn(Rotation *rotation, size_t turn, const char *text, char *why, size_t size);

// The reason given for a tagline file without a tagline section, in why
// (size bytes).
void NoTaglineReason(const char *file, char *why, size_t size);

#endif  // QUENTO_APP_TAGLIST_H_
