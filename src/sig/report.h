// quento-sig's lines on standard error.
#ifndef QUENTO_SIG_REPORT_H_
#define QUENTO_SIG_REPORT_H_

#include "io/textstream.h"

// Every line that quento-sig writes to standard error goes through here:
// the program's name is written once, here, and names are shortened alike.

// "quento-sig: " and the line of format, to which the line feed is added.
void ReportLine(TextStream *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

// "quento-sig: WHAT: REASON": a name too long for the line is shortened, so
// that the reason survives.
void Report(TextStream *err, const char *what, const char *reason);

// The name is longer than a path setting holds.
void ReportNameTooLong(TextStream *err, const char *name);

// A command line that is not acceptable: the line of format, as ReportLine
// writes it, and where the usage text is; returns the exit status, 2.
int UsageError(TextStream *err, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif  // QUENTO_SIG_REPORT_H_
