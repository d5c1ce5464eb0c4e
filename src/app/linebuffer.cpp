// The one line buffer of a run.
#include "app/linebuffer.h"

char LineBuffer[kLineBufferSize];
