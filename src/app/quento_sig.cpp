// quento-sig, the front end for Unix mail clients.  It runs quento's core
// (the lock, the counter, the reading rules and the selection) and differs
// from quento only where Unix conventions do: getopt_long options, the
// signature on standard output with bare line feeds, and each failure as
// one line on standard error.  Standard output is written once, when the
// whole signature is known, so a failure never leaves part of one in the
// message.
#include "app/quento_sig.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/rotation.h"
#include "ea/ea.h"
#include "io/host.h"
#include "io/path.h"
#include "io/textstream.h"

static const char kUsage[] =
    "Usage: quento-sig [OPTION]... [FILE]\n"
    "Print the next signature of the tagline file FILE and advance its rotation.\n"
    "FILE defaults to $QUENTO_TAGLINES, else ~/.taglines.\n"
    "\n"
    "  -n, --peek     print the next signature without advancing the rotation\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when the signature was printed, 1 when it was not,\n"
    "2 when the command line is not acceptable.\n";

static const char kDefaultName[] = "/.taglines";  // in $HOME

enum { kVersionOption = 256 };

static const struct option kLongOptions[] = {
    {"peek", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

static bool Peek;                    // -n: leave the rotation where it is
static char DefaultFile[kPathSize];  // $HOME/.taglines
static TextStream Out;               // standard output, held until the end
static TextStream Err;               // standard error

static const char kReportFormat[] = "quento-sig: %.*s: %s\n";
// What a report's line holds besides the name and the reason.
enum { kReportFrame = sizeof "quento-sig: : \n" - 1 };

// One line: a name too long for it is shortened, so that the reason survives.
static void Report(const char *what, const char *reason) {
  size_t room = kPrintBufferSize - 1 - kReportFrame;
  size_t reason_length = strnlen(reason, room);
  size_t what_length = strnlen(what, room - reason_length);
  PrintText(&Err, kReportFormat, static_cast<int>(what_length), what, reason);
}

// The same limit as quento's -i.
static void ReportNameTooLong(const char *file) {
  char reason[64];
  (void)snprintf(reason, sizeof reason, "name longer than %d bytes", kPathSize - 1);  // fits
  Report(file, reason);
}

static int UsageError(const char *format, const char *argument) {
  PrintText(&Err, format, argument);
  PutText(&Err, kUsage);
  return 2;
}

// What getopt_long refused: a letter it does not know, a long option it
// does not know, or one given a value it does not take.
static int OptionError(char **argv) {
  const char *argument = argv[optind - 1];
  if (optopt != 0 && argument[1] != '-') {
    char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    return UsageError("quento-sig: unknown option '%s'\n", letter);
  }
  if (optopt != 0)
    return UsageError("quento-sig: option '%s' takes no value\n", argument);
  return UsageError("quento-sig: unknown option '%s'\n", argument);
}

// Standard output that cannot be written is a failure like any other.
static int PrintAndExit(const char *text) {
  PutText(&Out, text);
  if (CloseText(&Out))
    return 0;
  Report("standard output", TextFailure(&Out));
  return 1;
}

// FILE, $QUENTO_TAGLINES (unless empty) or ~/.taglines.  Null when there is
// none, with the reason in *why, or with *why null when ~/.taglines is too
// long a name.
static const char *TaglineFile(const char *operand, const char **why) {
  if (operand != nullptr)
    return operand;
  const char *named = getenv("QUENTO_TAGLINES");
  if (named != nullptr && named[0] != '\0')
    return named;
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    *why = "no tagline file: name one, or set QUENTO_TAGLINES or HOME";
    return nullptr;
  }
  size_t length = strnlen(home, sizeof DefaultFile);
  if (length + sizeof kDefaultName > sizeof DefaultFile) {
    *why = nullptr;
    return nullptr;
  }
  memcpy(DefaultFile, home, length);
  memcpy(DefaultFile + length, kDefaultName, sizeof kDefaultName);
  return DefaultFile;
}

// The counter that could not be stored names its reason; the signature was
// printed all the same.  The text fits, and Report shortens the name.
static void WarnCounterNotStored(const char *file) {
  char warning[kPrintBufferSize];
  (void)snprintf(
      warning, sizeof warning,
      "warning: the counter could not be stored: %s; the next run repeats this signature",
      HostErrorText(EaLastHostError()));
  Report(file, warning);
}

// The step's result as one line on standard error.
static int ReportStep(const char *file, RotationResult result, uint32_t store_error) {
  switch (result) {
  case kRotated:
    if (store_error != 0)
      WarnCounterNotStored(file);
    return 0;
  case kTaglinesUnopened:
  case kReadFailed:
  case kReadAndWriteFailed:
    Report(file, TaglinesFailure());
    break;
  case kTooLong:
    PrintText(&Err, "quento-sig: %s: signature longer than %d bytes\n", file, kStreamBufferSize);
    break;
  case kOutputIsTaglines:  // standard output is never named
  case kOutputIsList:
  case kOutputUnopened:
  case kOutputLocked:
  case kWriteFailed:
    Report("standard output", TextFailure(&Out));
    break;
  }
  return 1;
}

// The signature of file goes to standard output in one piece, and only then
// is the counter stored: a signature that was not printed never uses up a
// tagline.
static int PrintSignature(const char *file) {
  if (strlen(file) >= kPathSize) {
    ReportNameTooLong(file);
    return 1;
  }
  uint16_t SigNumber = 0;
  if (!BeginRotation(file, &SigNumber)) {
    PrintText(&Err, "quento-sig: %s: still locked by another run after %d seconds\n", file,
              kHostWaitSeconds);
    return 1;
  }
  const RotationSettings step = {nullptr, nullptr, true, true, Peek};
  uint32_t store_error = 0;
  RotationResult result = RotateSignature(file, step, &Out, &SigNumber, &store_error);
  return ReportStep(file, result, store_error);
}

static int Run(int argc, char **argv) {
  Peek = false;
  opterr = 0;
  optind = 0;  // from the start, also when run again in one process
  for (int option; (option = getopt_long(argc, argv, "nh", kLongOptions, nullptr)) != -1;) {
    switch (option) {
    case 'n':
      Peek = true;
      break;
    case 'h':
      return PrintAndExit(kUsage);
    case kVersionOption:
      return PrintAndExit("quento-sig " QUENTO_VERSION "\n");
    default:
      return OptionError(argv);
    }
  }
  if (argc - optind > 1)
    return UsageError("quento-sig: extra operand '%s'\n", argv[optind + 1]);
  const char *why = nullptr;
  const char *file = TaglineFile(optind < argc ? argv[optind] : nullptr, &why);
  if (file != nullptr)
    return PrintSignature(file);
  if (why != nullptr)
    PrintText(&Err, "quento-sig: %s\n", why);
  else
    ReportNameTooLong("~/.taglines");
  return 1;
}

int QuentoSigMain(int argc, char **argv) {
  HostIgnoreBrokenPipes();
  AttachStandardOutput(&Out);
  SetUnixLineEnds(&Out);
  AttachStandardError(&Err);
  SetUnixLineEnds(&Err);
  int code = Run(argc, argv);
  EndRotation();
  AbandonText(&Out);  // never written after a failure
  CloseText(&Err);
  return code;
}
