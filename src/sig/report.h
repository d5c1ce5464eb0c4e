// quento-sig's lines on standard error.
#ifndef QUENTO_SIG_REPORT_H_
#define QUENTO_SIG_REPORT_H_

#include "io/textstream.h"

// "quento-sig: WHAT: REASON": a name too long for the line is shortened, so
// that the reason survives.
void Report(TextStream *err, const char *what, const char *reason);

// The name is longer than a path setting holds.
void ReportNameTooLong(TextStream *err, const char *name);

// A command line that is not acceptable: the line of format (with argument),
// and where the usage text is; returns the exit status, 2.
int UsageError(TextStream *err, const char *format, const char *argument);

#endif  // QUENTO_SIG_REPORT_H_
