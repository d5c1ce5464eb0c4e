// Section selection: the header, one tagline and the footer of a tagline
// file, copied into the signature file.
#ifndef QUENTO_APP_SELECT_H_
#define QUENTO_APP_SELECT_H_

#include <stddef.h>
#include <stdint.h>

#include "io/textstream.h"

// Writes to out the first header section of in, its tagline section number
// *SigNumber (counting from 0) and its first footer section.  When in has no
// more than *SigNumber tagline sections, section 0 is written and *SigNumber
// becomes 0.  in must be at its start and able to be set back to it; it is
// left at an arbitrary position.  Uses LineBuffer.
void SelectSections(TextStream *in, TextStream *out, uint16_t *SigNumber);

// Where the text of the tagline section went in a held out: its bytes from
// start up to end.
struct SigSpan {
  size_t start, end;
};

// The same selection; returns whether in has a tagline section, so that a
// caller can refuse a file without one.  A read that fails counts as the end
// of the file, as in SelectSections.  *span, unless null, becomes where the
// tagline section's text went, when there is one.
bool SelectSectionsFindingSig(TextStream *in, TextStream *out, uint16_t *SigNumber,
                              SigSpan *span = nullptr);

#endif  // QUENTO_APP_SELECT_H_
