// quento-sig, the front end for Unix mail clients.  It runs quento's core
// (the lock, the counter, the reading rules and the selection) and differs
// from quento only where Unix conventions do: getopt_long options, the
// signature on standard output with bare line feeds, and each failure as
// one line on standard error.  Standard output is written once, when the
// whole signature is known, so a failure never leaves part of one in the
// message.
#include "app/quento_sig.h"

#include <getopt.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "app/rotation.h"
#include "app/select.h"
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
static TextStream In;                // the tagline file
static TextStream Out;               // standard output, held until the end
static TextStream Err;               // standard error

static void Report(const char *what, const char *reason) {
  PrintText(&Err, "quento-sig: %s: %s\n", what, reason);
}

// The same limit as quento's -i.
static void ReportNameTooLong(const char *file) {
  PrintText(&Err, "quento-sig: %s: name longer than %d bytes\n", file, kPathSize - 1);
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

// The signature of file goes to standard output in one piece, and only then
// is the counter stored: a signature that was not printed never uses up a
// tagline.
static int PrintSignature(const char *file) {
  if (strlen(file) >= kPathSize) {
    ReportNameTooLong(file);
    return 1;
  }
  if (!LockTaglines(file)) {
    PrintText(&Err, "quento-sig: %s: still locked by another run after %d seconds\n", file,
              kHostLockWaitSeconds);
    return 1;
  }
  uint16_t SigNumber = ReadCounter(file);
  if (!OpenTextRead(&In, file)) {
    Report(file, TextFailure(&In));
    return 1;
  }
  HoldText(&Out);
  SelectSections(&In, &Out, &SigNumber);
  if (!CloseText(&In)) {
    Report(file, TextFailure(&In));
    return 1;
  }
  if (HasOverflowed(&Out)) {
    PrintText(&Err, "quento-sig: %s: signature longer than %d bytes\n", file, kStreamBufferSize);
    return 1;
  }
  if (!CloseText(&Out)) {
    Report("standard output", TextFailure(&Out));
    return 1;
  }
  if (!Peek && !StoreCounter(file, static_cast<uint16_t>(SigNumber + 1)))
    Report(file, "warning: the counter could not be stored; the next run repeats this signature");
  return 0;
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
  // A reader that goes away is a failed write to report, not a signal.
  (void)signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE
  AttachStandardOutput(&Out);
  SetUnixLineEnds(&Out);
  AttachStandardError(&Err);
  SetUnixLineEnds(&Err);
  int code = Run(argc, argv);
  CloseText(&In);  // still open when the run stopped after opening it
  UnlockTaglines();
  AbandonText(&Out);  // never written after a failure
  CloseText(&Err);
  return code;
}
