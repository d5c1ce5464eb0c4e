// quento-sig's lines on standard error: each begins with the program's name,
// and most name what they are about, and why.
#include "sig/report.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "io/path.h"

static const char kPrefix[] = "quento-sig: ";
// What a report's line holds besides the name and the reason.
enum { kReportFrame = sizeof kPrefix - 1 + sizeof ": \n" - 1 };

// The line is cut as PrintText cuts one, to its buffer with its line feed
// kept; the text alone always fits a buffer of that size.
static void ReportLineV(TextStream *err, const char *format, va_list args) {
  char text[kPrintBufferSize];
  if (vsnprintf(text, sizeof text, format, args) < 0)
    return;
  PrintText(err, "%s%s\n", kPrefix, text);
}

void ReportLine(TextStream *err, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ReportLineV(err, format, args);
  va_end(args);
}

// One line: a name too long for it is shortened, so that the reason survives.
void Report(TextStream *err, const char *what, const char *reason) {
  size_t room = kPrintBufferSize - 1 - kReportFrame;
  size_t reason_length = strnlen(reason, room);
  size_t what_length = strnlen(what, room - reason_length);
  PrintText(err, "%s%.*s: %s\n", kPrefix, static_cast<int>(what_length), what, reason);
}

// The same limit as quento's -i.
void ReportNameTooLong(TextStream *err, const char *file) {
  char reason[64];
  (void)snprintf(reason, sizeof reason, "name longer than %d bytes", kPathSize - 1);  // fits
  Report(err, file, reason);
}

// The reason, and where the whole usage text is: printed here, the reason
// would scroll away above it.
int UsageError(TextStream *err, const char *format, ...) {
  va_list args;
  va_start(args, format);
  ReportLineV(err, format, args);
  va_end(args);
  PutText(err, "Try 'quento-sig --help' for more information.\n");
  return 2;
}
