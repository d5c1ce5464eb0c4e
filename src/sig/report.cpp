// quento-sig's lines on standard error: each names what it is about, and
// why, after the program's name.
#include "sig/report.h"

#include <stdio.h>
#include <string.h>

#include "io/path.h"

static const char kReportFormat[] = "quento-sig: %.*s: %s\n";
// What a report's line holds besides the name and the reason.
enum { kReportFrame = sizeof "quento-sig: : \n" - 1 };

// One line: a name too long for it is shortened, so that the reason survives.
void Report(TextStream *err, const char *what, const char *reason) {
  size_t room = kPrintBufferSize - 1 - kReportFrame;
  size_t reason_length = strnlen(reason, room);
  size_t what_length = strnlen(what, room - reason_length);
  PrintText(err, kReportFormat, static_cast<int>(what_length), what, reason);
}

// The same limit as quento's -i.
void ReportNameTooLong(TextStream *err, const char *file) {
  char reason[64];
  (void)snprintf(reason, sizeof reason, "name longer than %d bytes", kPathSize - 1);  // fits
  Report(err, file, reason);
}

// The reason, and where the whole usage text is: printed here, the reason
// would scroll away above it.
int UsageError(TextStream *err, const char *format, const char *argument) {
  PrintText(err, format, argument);
  PutText(err, "Try 'quento-sig --help' for more information.\n");
  return 2;
}
