// quento-sig, the front end for Unix mail clients.  It runs quento's
// rotation step and differs from quento only where Unix conventions do:
// getopt_long options, the signature on standard output (or in the file of
// -o) with bare line feeds, and each failure as one line on standard error.
// The output is written once, when the whole signature is known, so a
// failure before then leaves none of it; a write that fails part way (a full
// disk) can leave part.  With --follow it keeps a signature file rotating
// for mail clients that read a file.
#include "sig/quento_sig.h"

#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sig/followed_file.h"
#include "sig/next_turn.h"
#include "sig/report.h"
#include "sig/sig_run.h"

static const char kUsage[] =
    "Usage: quento-sig [OPTION]... [FILE]\n"
    "  or:  quento-sig --from-fortune [--max-lines=N] [--no-header] FORTUNEFILE...\n"
    "Print the next signature of the tagline file FILE and advance its rotation.\n"
    "FILE defaults to $QUENTO_TAGLINES, else ~/.taglines.\n"
    "\n"
    "  -o, --output=SIGFILE  write the signature into SIGFILE instead\n"
    "  -f, --follow          keep running, and write the next signature into\n"
    "                        SIGFILE each time another program has read it;\n"
    "                        without -o, SIGFILE is $QUENTO_SIGNATURE, else\n"
    "                        quento/signature.txt in $XDG_STATE_HOME, else in\n"
    "                        ~/.local/state\n"
    "  -n, --peek            print the next signature without advancing the rotation;\n"
    "                        with -o: print what SIGFILE holds, and change nothing\n"
    "  -l, --list            list the taglines of FILE, which is next, and what in\n"
    "                        FILE would surprise; change nothing\n"
    "      --next=N          make tagline N (from 0) the next; with -o, write it\n"
    "                        into SIGFILE at once\n"
    "      --rotation=NAME   use the rotation NAME: the tagline file ~/.taglines-NAME\n"
    "                        and, for --follow without -o, SIGFILE NAME.txt where\n"
    "                        signature.txt would be; $QUENTO_TAGLINES and\n"
    "                        $QUENTO_SIGNATURE are not read\n"
    "      --followers       list each follower that runs or ran: its SIGFILE, its\n"
    "                        FILE, and whether it runs\n"
    "  -h, --help            print this help and exit\n"
    "      --version         print the version and exit\n"
    "\n"
    "      --from-fortune    print a tagline file made from the fortune files\n"
    "                        FORTUNEFILE...: a tagline section for each cookie\n"
    "      --max-lines=N     with --from-fortune: leave out cookies of more than\n"
    "                        N lines (1 to 32; 4 by default)\n"
    "      --no-header       with --from-fortune: no header section, for appending\n"
    "                        to a tagline file of your own\n"
    "A new file moved into place keeps the old one whole if the conversion fails:\n"
    "  quento-sig --from-fortune /usr/share/games/fortunes/* > ~/.taglines.new &&\n"
    "    mv ~/.taglines.new ~/.taglines\n"
    "\n"
    "Exit status: 0 when the signature was written (with --follow: when a signal\n"
    "ended it; with --from-fortune: when the tagline file was; with --list: when\n"
    "FILE has a tagline; with --next: when tagline N is next), 1 when it was not,\n"
    "2 when the command line is not acceptable, 3 when --follow finds SIGFILE\n"
    "followed already.\n";

static const char kDefaultName[] = "/.taglines";  // in $HOME

enum { kVersionOption = 256, kNextOption, kRotationOption, kFollowersOption };
enum { kFromFortuneOption = 300, kMaxLinesOption, kNoHeaderOption };

static const struct option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"follow", no_argument, nullptr, 'f'},
    {"peek", no_argument, nullptr, 'n'},
    {"list", no_argument, nullptr, 'l'},
    {"next", required_argument, nullptr, kNextOption},
    {"rotation", required_argument, nullptr, kRotationOption},
    {"followers", no_argument, nullptr, kFollowersOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"from-fortune", no_argument, nullptr, kFromFortuneOption},
    {"max-lines", required_argument, nullptr, kMaxLinesOption},
    {"no-header", no_argument, nullptr, kNoHeaderOption},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long refused: a letter it does not know, a long option it
// does not know, or one given a value it does not take.
static int OptionError(SigRun *run, int option, char **argv) {
  const char *argument = argv[optind - 1];
  if (option == ':')
    return UsageError(&run->err, "option '%s' needs a value", argument);
  if (optopt != 0 && argument[1] != '-') {
    char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    return UsageError(&run->err, "unknown option '%s'", letter);
  }
  if (optopt != 0)
    return UsageError(&run->err, "option '%s' takes no value", argument);
  return UsageError(&run->err, "unknown option '%s'", argument);
}

// Standard output that cannot be written is a failure like any other.
static int PrintAndExit(SigRun *run, const char *text) {
  PutText(&run->out, text);
  if (CloseText(&run->out))
    return 0;
  Report(&run->err, "standard output", TextFailure(&run->out));
  return 1;
}

// FILE, $QUENTO_TAGLINES (unless empty) or ~/.taglines; a rotation's is
// ~/.taglines-NAME alone.  Null when there is none, with the reason in
// *why, or with *why null when the name in HOME is too long.
static const char *TaglineFile(SigRun *run, const char *operand, const char **why) {
  if (operand != nullptr)
    return operand;
  const char *named = getenv("QUENTO_TAGLINES");
  if (named != nullptr && named[0] != '\0' && run->options.rotation == nullptr)
    return named;
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    *why = run->options.rotation != nullptr
               ? "no tagline file: --rotation needs HOME"
               : "no tagline file: name one, or set QUENTO_TAGLINES or HOME";
    return nullptr;
  }
  const char *rotation = run->options.rotation;
  int n = rotation == nullptr
              ? snprintf(run->default_file, sizeof run->default_file, "%s%s", home, kDefaultName)
              : snprintf(run->default_file, sizeof run->default_file, "%s%s%s", home,
                         kRotationTaglinesPrefix, rotation);
  if (n < 0 || static_cast<size_t>(n) >= sizeof run->default_file) {
    *why = nullptr;
    return nullptr;
  }
  return run->default_file;
}

// The rotation's name is checked before anything is read; a rotation names
// its tagline file itself.
static int CheckRotation(SigRun *run, int operands) {
  if (run->options.rotation == nullptr)
    return 0;
  if (run->options.from_fortune)
    return UsageError(&run->err, "%s", "--from-fortune and --rotation do not go together");
  if (const char *why = CheckRotationName(run->options.rotation))
    return UsageError(&run->err, "%s", why);
  if (operands > 0)
    return UsageError(&run->err, "%s", "--rotation and a FILE do not go together");
  return 0;
}

// The options that choose what a run does, and on which files.
enum Mode {
  kOutputMode,
  kFollowMode,
  kPeekMode,
  kListMode,
  kNextMode,
  kFromFortuneMode,
  kRotationMode,
  kFollowersMode
};
static const char *const kModeNames[] = {"--output", "--follow",       "--peek",     "--list",
                                         "--next",   "--from-fortune", "--rotation", "--followers"};

static bool Given(const SigOptions &options, Mode mode) {
  switch (mode) {
  case kOutputMode:
    return options.output != nullptr;
  case kFollowMode:
    return options.follow;
  case kPeekMode:
    return options.peek;
  case kListMode:
    return options.list;
  case kNextMode:
    return options.next_text != nullptr;
  case kFromFortuneMode:
    return options.from_fortune;
  case kRotationMode:
    return options.rotation != nullptr;
  case kFollowersMode:
    return options.followers;
  }
  return false;
}

// The options that do not go together, in the order they are told: of a
// command line with several such pairs, the first here is the one named.
// A tagline file made from fortune files goes nowhere but to standard
// output; --list and --next each do one thing of their own; a follower
// uses up a tagline with every write, so it never peeks.
static const struct {
  Mode first;
  Mode second;
} kConflicts[] = {
    {kFromFortuneMode, kOutputMode}, {kFromFortuneMode, kFollowMode}, {kFromFortuneMode, kPeekMode},
    {kFromFortuneMode, kListMode},   {kFromFortuneMode, kNextMode},   {kNextMode, kPeekMode},
    {kNextMode, kFollowMode},        {kListMode, kOutputMode},        {kListMode, kFollowMode},
    {kListMode, kNextMode},          {kFollowMode, kPeekMode},
};

// --followers lists what no other option chooses: none goes with it.
static int CheckFollowersAlone(SigRun *run) {
  if (!run->options.followers)
    return 0;
  for (int mode = 0; mode < kFollowersMode; mode++)
    if (Given(run->options, static_cast<Mode>(mode)))
      return UsageError(&run->err, "--followers and %s do not go together", kModeNames[mode]);
  return 0;
}

// 2, with the line of the first pair given that does not go together; else 0.
static int CheckConflicts(SigRun *run) {
  if (int code = CheckFollowersAlone(run))
    return code;
  for (const auto &conflict : kConflicts) {
    if (!Given(run->options, conflict.first) || !Given(run->options, conflict.second))
      continue;
    char pair[32];
    (void)snprintf(pair, sizeof pair, "%s and %s", kModeNames[conflict.first],
                   kModeNames[conflict.second]);  // fits
    return UsageError(&run->err, "%s do not go together", pair);
  }
  return 0;
}

static_assert(kMostCookieLines == 32, "the usage text and its error name the limit");

// Every operand is a fortune file.
static int StartFromFortune(SigRun *run, int count, char **files) {
  FortuneSettings settings = {kDefaultCookieLines, !run->options.no_header};
  if (run->options.max_lines != nullptr &&
      !ParseCookieLines(run->options.max_lines, &settings.max_lines))
    return UsageError(&run->err, "--max-lines takes a number from 1 to 32, not '%s'",
                      run->options.max_lines);
  if (count == 0)
    return UsageError(&run->err, "%s", "--from-fortune needs a fortune file");
  return WriteTaglinesFromFortunes(&run->fortune, files, count, settings, &run->out, &run->err);
}

static int Start(SigRun *run, const char *file) {
  if (strlen(file) >= kPathSize) {
    ReportNameTooLong(&run->err, file);
    return 1;
  }
  if (run->options.output != nullptr && strlen(run->options.output) >= kPathSize) {
    ReportNameTooLong(&run->err, run->options.output);
    return 1;
  }
  if (run->options.list)
    return ListTaglineFile(run, file);
  if (run->options.next_text != nullptr)
    return SetNextTurn(run, file);
  if (!run->options.follow)
    return WriteOneSignature(run, file);
  run->follower.taglines = file;
  return StartFollowing(run);
}

static int Run(SigRun *run, int argc, char **argv) {
  run->options = SigOptions{};
  opterr = 0;
  optind = 0;  // from the start, also when run again in one process
  for (int option; (option = getopt_long(argc, argv, ":o:fnlh", kLongOptions, nullptr)) != -1;) {
    switch (option) {
    case 'o':
      run->options.output = optarg;
      break;
    case 'f':
      run->options.follow = true;
      break;
    case 'n':
      run->options.peek = true;
      break;
    case 'l':
      run->options.list = true;
      break;
    case kNextOption:
      if (!ReadTurnNumber(optarg, &run->options.next_turn))
        return UsageError(&run->err, "--next takes a number of decimal digits, not '%s'", optarg);
      run->options.next_text = optarg;
      break;
    case 'h':
      return PrintAndExit(run, kUsage);
    case kVersionOption:
      return PrintAndExit(run, "quento-sig " QUENTO_VERSION "\n");
    case kFromFortuneOption:
      run->options.from_fortune = true;
      break;
    case kMaxLinesOption:
      run->options.max_lines = optarg;
      break;
    case kNoHeaderOption:
      run->options.no_header = true;
      break;
    case kRotationOption:
      run->options.rotation = optarg;
      break;
    case kFollowersOption:
      run->options.followers = true;
      break;
    default:
      return OptionError(run, option, argv);
    }
  }
  if (!run->options.follow)
    HostRestoreStopSignals(&run->follower.following.signals);  // Ctrl-C ends a run in its wait
  if (!run->options.from_fortune && (run->options.max_lines != nullptr || run->options.no_header))
    return UsageError(&run->err, "%s needs --from-fortune",
                      run->options.max_lines != nullptr ? "--max-lines" : "--no-header");
  if (int code = CheckConflicts(run))
    return code;
  if (int code = CheckRotation(run, argc - optind))
    return code;
  if (run->options.from_fortune)
    return StartFromFortune(run, argc - optind, argv + optind);
  if (run->options.followers)
    return argc > optind ? UsageError(&run->err, "extra operand '%s'", argv[optind])
                         : ListFollowers(run);
  if (run->options.peek && run->options.output != nullptr && !run->options.follow)
    return ShowSignatureFile(run, argc - optind, argv + optind);
  if (argc - optind > 1)
    return UsageError(&run->err, "extra operand '%s'", argv[optind + 1]);
  const char *why = nullptr;
  const char *file = TaglineFile(run, optind < argc ? argv[optind] : nullptr, &why);
  if (file != nullptr)
    return Start(run, file);
  if (why != nullptr)
    ReportLine(&run->err, "%s", why);
  else
    ReportNameTooLong(&run->err,
                      run->options.rotation != nullptr ? "~/.taglines-NAME" : "~/.taglines");
  return 1;
}

// The stop signals are blocked before anything else, so that one that comes
// while a follower starts waits to be taken between two signatures.
int QuentoSigMain(int argc, char **argv) {
  static SigRun TheRun;
  SigRun *run = &TheRun;
  run->stop_signals_blocked = HostBlockStopSignals(&run->follower.following.signals);
  run->stop_signals_error = run->stop_signals_blocked ? 0 : HostLastError();
  HostIgnoreBrokenPipes();
  AttachStandardOutput(&run->out);
  SetUnixLineEnds(&run->out);
  AttachStandardError(&run->err);
  SetUnixLineEnds(&run->err);
  int code = Run(run, argc, argv);
  HostRestoreStopSignals(&run->follower.following.signals);
  EndRotation(&run->rotation);
  AbandonText(&run->out);  // never written after a failure
  CloseText(&run->err);
  return code;
}
