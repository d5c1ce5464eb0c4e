// quento-sig, the front end for Unix mail clients.  It runs quento's
// rotation step and differs from quento only where Unix conventions do:
// getopt_long options, the signature on standard output (or in the file of
// -o) with bare line feeds, and each failure as one line on standard error.
// The output is written once, when the whole signature is known, so a
// failure before then leaves none of it; a write that fails part way (a full
// disk) can leave part.  With --follow it keeps a signature file rotating
// for mail clients that read a file.
#include "app/quento_sig.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/follow.h"
#include "app/rotation.h"
#include "app/taglist.h"
#include "ea/ea.h"
#include "io/host.h"
#include "io/path.h"
#include "io/textstream.h"

static const char kUsage[] =
    "Usage: quento-sig [OPTION]... [FILE]\n"
    "Print the next signature of the tagline file FILE and advance its rotation.\n"
    "FILE defaults to $QUENTO_TAGLINES, else ~/.taglines.\n"
    "\n"
    "  -o, --output=SIGFILE  write the signature into SIGFILE instead\n"
    "  -f, --follow          with -o: keep running, and write the next signature\n"
    "                        into SIGFILE each time another program has read it\n"
    "  -n, --peek            print the next signature without advancing the rotation\n"
    "  -l, --list            list the taglines of FILE, which is next, and what in\n"
    "                        FILE would surprise; change nothing\n"
    "      --next=N          make tagline N (from 0) the next; with -o, write it\n"
    "                        into SIGFILE at once\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "Exit status: 0 when the signature was written (with --follow: when a signal\n"
    "ended it; with --list: when FILE has a tagline; with --next: when tagline N\n"
    "is next), 1 when it was not, 2 when the command line is not acceptable.\n";

static const char kDefaultName[] = "/.taglines";  // in $HOME

enum { kVersionOption = 256, kNextOption };

static const struct option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"follow", no_argument, nullptr, 'f'},
    {"peek", no_argument, nullptr, 'n'},
    {"list", no_argument, nullptr, 'l'},
    {"next", required_argument, nullptr, kNextOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

static bool Peek;                    // -n: leave the rotation where it is
static bool Follow;                  // -f: rotate after each read of the -o file
static const char *Output;           // -o: the signature file, else standard output
static bool List;                    // -l: list the tagline file
static const char *NextText;         // --next: the next turn as given, or null
static size_t NextTurn;              // --next: its number
static char Followed[kPathSize];     // --follow: the -o file, its links followed
static const char *Taglines;         // the tagline file
static char DefaultFile[kPathSize];  // $HOME/.taglines
static TextStream Out;               // the output, held until the end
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
static int OptionError(int option, char **argv) {
  const char *argument = argv[optind - 1];
  if (option == ':')
    return UsageError("quento-sig: option '%s' needs a value\n", argument);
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

static void ReportLocked(const char *file) {
  PrintText(&Err, "quento-sig: %s: still locked by another run after %d seconds\n", file,
            kHostWaitSeconds);
}

static void ReportNoTagline(const char *file) {
  char why[kPrintBufferSize];
  NoTaglineReason(file, why, sizeof why);
  Report(file, why);
}

static const char *OutputName() {
  return Output != nullptr ? Output : "standard output";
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
  case kOutputIsTaglines:
    Report(OutputName(), "is the tagline file");
    break;
  case kOutputLocked:
    ReportLocked(Output);
    break;
  case kNoTaglineSection:
    ReportNoTagline(file);
    break;
  case kOutputIsList:  // quento-sig names no list
  case kOutputUnopened:
  case kWriteFailed:
    Report(OutputName(), TextFailure(&Out));
    break;
  }
  return 1;
}

// The signature of file goes to the output in one piece, and only then is
// the counter stored: a signature that was not written never uses up a
// tagline.
static int RotateInto(const char *file, const char *output, uint16_t SigNumber) {
  const RotationSettings step = {output, nullptr, true, true, Peek};
  uint32_t store_error = 0;
  RotationResult result = RotateTagline(file, step, &Out, &SigNumber, &store_error);
  return ReportStep(file, result, store_error);
}

static int WriteSignature(const char *file, const char *output) {
  uint16_t SigNumber = 0;
  if (!BeginRotation(file, &SigNumber)) {
    ReportLocked(file);
    return 1;
  }
  return RotateInto(file, output, SigNumber);
}

// The listing goes out as it is made; what fails part way ends it with
// exit status 1 all the same.
static int ListFile(const char *file) {
  ListResult result = ListTaglines(file, &Out);
  bool printed = CloseText(&Out);
  if (result == kListLocked)
    ReportLocked(file);
  else if (result == kListUnreadable)
    Report(file, ListFailure());
  else if (!printed)
    Report("standard output", TextFailure(&Out));
  return result == kListed && printed ? 0 : 1;
}

// The turn is stored, and with -o written at once, under one hold of the
// lock: no other run takes tagline N in between.
static int SetNextTurn(const char *file) {
  uint16_t SigNumber = 0;
  if (!BeginRotation(file, &SigNumber)) {
    ReportLocked(file);
    return 1;
  }
  char why[kPrintBufferSize];
  if (!StoreNextTurn(file, NextTurn, NextText, why, sizeof why)) {
    Report(file, why);
    return 1;
  }
  if (Output == nullptr)
    return 0;
  return RotateInto(file, Output, static_cast<uint16_t>(NextTurn));
}

// The follower's step: the tagline file read afresh, and its failure told at
// once, since the follower goes on.
static bool WriteNextSignature() {
  bool written = WriteSignature(Taglines, Followed) == 0;
  FlushText(&Err);
  return written;
}

// Runs until a signal ends it; a follower that cannot work says so once.
static int FollowOutput() {
  switch (FollowReads(Followed, WriteNextSignature)) {
  case kFollowStopped:
    return 0;
  case kFollowFirstWriteFailed:
    break;
  case kFollowNoWatch:
  case kFollowWaitFailed:
    Report(Output, HostErrorText(HostLastError()));
    break;
  case kFollowDirectoryGone:
    Report(Output, "its directory is gone");
    break;
  }
  return 1;
}

// A follower writes a file that it can rewrite in place, and every write
// uses up a tagline: it neither peeks nor writes a FIFO or device, and is
// refused such a command line.  Links are followed once, at the start, so
// that the directory watched is the one where the file's reads happen.
static int StartFollowing() {
  if (Output == nullptr)
    return UsageError("quento-sig: %s\n", "--follow needs --output");
  if (Peek)
    return UsageError("quento-sig: %s\n", "--follow and --peek do not go together");
  if (!HostFollowLinks(Output, Followed, sizeof Followed)) {
    Report(Output, HostErrorText(HostLastError()));
    return 1;
  }
  if (HostKindOfPath(Followed) == kHostOther)
    return UsageError("quento-sig: --follow needs a regular file: %s\n", Output);
  return FollowOutput();
}

static int Start(const char *file) {
  Taglines = file;
  if (strlen(file) >= kPathSize) {
    ReportNameTooLong(file);
    return 1;
  }
  if (Output != nullptr && strlen(Output) >= kPathSize) {
    ReportNameTooLong(Output);
    return 1;
  }
  if (List)
    return ListFile(file);
  if (NextText != nullptr)
    return SetNextTurn(file);
  return Follow ? StartFollowing() : WriteSignature(file, Output);
}

// The option given with --list that does not go with it, or null.
static const char *NotWithList() {
  if (Output != nullptr)
    return "--output";
  if (Follow)
    return "--follow";
  return NextText != nullptr ? "--next" : nullptr;
}

// --list and --next each do one thing of their own.
static int CheckListAndNext() {
  if (NextText != nullptr && (Peek || Follow))
    return UsageError("quento-sig: --next and %s do not go together\n",
                      Peek ? "--peek" : "--follow");
  if (List && NotWithList() != nullptr)
    return UsageError("quento-sig: --list and %s do not go together\n", NotWithList());
  return 0;
}

static int Run(int argc, char **argv) {
  Peek = false;
  Follow = false;
  Output = nullptr;
  List = false;
  NextText = nullptr;
  opterr = 0;
  optind = 0;  // from the start, also when run again in one process
  for (int option; (option = getopt_long(argc, argv, ":o:fnlh", kLongOptions, nullptr)) != -1;) {
    switch (option) {
    case 'o':
      Output = optarg;
      break;
    case 'f':
      Follow = true;
      break;
    case 'n':
      Peek = true;
      break;
    case 'l':
      List = true;
      break;
    case kNextOption:
      if (!ReadTurnNumber(optarg, &NextTurn))
        return UsageError("quento-sig: --next takes a number of decimal digits, not '%s'\n",
                          optarg);
      NextText = optarg;
      break;
    case 'h':
      return PrintAndExit(kUsage);
    case kVersionOption:
      return PrintAndExit("quento-sig " QUENTO_VERSION "\n");
    default:
      return OptionError(option, argv);
    }
  }
  if (int code = CheckListAndNext())
    return code;
  if (argc - optind > 1)
    return UsageError("quento-sig: extra operand '%s'\n", argv[optind + 1]);
  const char *why = nullptr;
  const char *file = TaglineFile(optind < argc ? argv[optind] : nullptr, &why);
  if (file != nullptr)
    return Start(file);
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
