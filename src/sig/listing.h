// The tagline file as the rotation sees it: its tagline sections, numbered
// as the counter counts them, the one whose turn is next, and what in the
// file would surprise the person who wrote it.  It reads the file with the
// selection's own piece reading and marker rule, so the numbers are those
// that the rotation then uses.
#ifndef QUENTO_SIG_LISTING_H_
#define QUENTO_SIG_LISTING_H_

#include <stddef.h>

#include "app/rotation.h"
#include "io/textstream.h"

enum { kLastTurn = 65535 };  // the counter's highest value: it stores 0 after it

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

// Counts the tagline sections of in, from where it stands, in *sigs, as
// the listing and the rotation number them; false when reading failed.  Uses
// LineBuffer.
bool CountTaglineSections(TextStream *in, size_t *sigs);

// The reason given for a tagline file without a tagline section, in why
// (size bytes).
void NoTaglineReason(const char *file, char *why, size_t size);

#endif  // QUENTO_SIG_LISTING_H_
