// The one line buffer of a run.  The signature list lookup fills it first and
// is done with it before the section selection uses it.
#ifndef QUENTO_APP_LINEBUFFER_H_
#define QUENTO_APP_LINEBUFFER_H_

#include "io/textstream.h"

extern char LineBuffer[kLineBufferSize];

#endif  // QUENTO_APP_LINEBUFFER_H_
