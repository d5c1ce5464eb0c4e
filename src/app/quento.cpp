// The run driver.  It owns every setting, the debug log and the signature
// file, and is the only place where a failure becomes a log line and an exit
// code.  Every failure that stops a run comes before a byte of the signature
// file is replaced, so a stopped run leaves it and the counter alone.
#include "app/quento.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "app/rotation.h"
#include "app/settings.h"
#include "app/siglist.h"
#include "io/host.h"
#include "io/path.h"
#include "io/textstream.h"
#include "options/options.h"

// Settings, named as the debug log names them.  Each run starts them all
// empty; the command line fills some, the defaults the rest.
static char DebugName[kPathOption];   // -d: the debug log, appended to
static char Input[kPathOption];       // -i: the tagline file
static char DstName[kPathOption];     // -o: the signature file to rewrite
static char SigLstName[kPathOption];  // -l: the account's signature list
static char SigName[kNameOption];     // -s: the signature's name in the list
static char Account[kNameOption];     // -a: the account directory
static char TmpName[kPathSize];       // the bare argument the mail client adds
static char CWD[kPathSize];           // the mail client's data directory
static uint16_t SigNumber;            // the tagline section of this run
static bool DstFromList;              // DstName is the one the list gave
static bool CwdRead;                  // CWD holds the current directory

static TextStream DebugLog;  // open only when -d named a file that opened
static TextStream List;      // the signature list, while the lookup reads it
static TextStream Out;       // the signature file
static TextStream Console;   // standard output, for the usage text

// The table as written.  The parse rewrites the rows' flags, so each run
// parses a fresh copy.
static const OptionEntry kOptionTable[] = {
    {"d", 0, kPathOption, DebugName, "<file> : Append debug output to file"},
    {"i", OPT_REQUIRED, kPathOption, Input, "<file> : Input file name (required)"},
    {"o", 0, kPathOption, DstName, "<file> : Output file name"},
    {"l", 0, kPathOption, SigLstName, "<file> : sig.lst file name"},
    {"s", 0, kNameOption, SigName, "<file> : sig name (default=Random)"},
    {"a", 0, kNameOption, Account, "<file> : Account directory"},
    {nullptr, 0, kPathSize, TmpName, "The TmpName"},
};
enum { kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0] };
static OptionEntry Options[kOptionCount];

static const char kBanner[] = "QUENTO V1.1 27-Sep-2009 Random taglines for Vantrel\n";
static const char kUsageLine[] = "\nUsage: quento [options]\n";
static const char kHelpText[] =
    "\nThis program integrates into Vantrel to add random taglines from a tagline file\n"
    "that you create. The program works by modifying a pre-determined sig file.\n"
    "Then when you send a message, you can select the 'random tagline sig' or any\n"
    "other sig by using the normal Vantrel sig selection menu. To install this\n"
    "into Vantrel go to Account->Account Settings->REXX, check 'Message Send Exit'\n"
    "and type something similar to the following line into the 'Script to Run'\n"
    "box: e:\\util\\quento.exe -if:\\docs\\TagLines\n";

// The settings whose option values must fit, as the log names them.
// clang-format off
static const struct {
  const char *name;
  const char *value;
  size_t size;  // the setting's limit, its zero included
} kOptionSettings[] = {
    {"Input", Input, kPathSize},
    {"DstName", DstName, kPathSize},
    {"SigLstName", SigLstName, kPathSize},
    {"SigName", SigName, kNameSize},
    {"Account", Account, kNameSize},
};
// clang-format on

static void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void Log(const char *format, ...) {
  if (!IsOpen(&DebugLog))
    return;
  va_list args;
  va_start(args, format);
  PrintTextV(&DebugLog, format, args);
  va_end(args);
}

// The usage text is the program's only console output.  Exit code 1 only
// when it could not be written.
static int PrintUsage() {
  PutText(&Console, kBanner);
  PutText(&Console, kUsageLine);
  PrintOptions(Options, kOptionCount, &Console);
  PutText(&Console, kHelpText);
  return CloseText(&Console) ? 0 : 1;
}

// The account is the first path component of the bare argument; either
// separator ends it.  A component too long for Account is an error, since
// cutting it would name another account.
static bool DeriveAccount() {
  const char *component = TmpName + strspn(TmpName, "/\\");
  size_t n = strcspn(component, "/\\");
  if (n >= kNameSize) {
    Log("Account longer than %d bytes: %.*s\n", kNameSize - 1, static_cast<int>(n), component);
    return false;
  }
  memcpy(Account, component, n);
  Account[n] = '\0';
  return true;
}

// Paths are composed by plain concatenation with a backslash between the
// parts.  A path that does not fit its setting is an error, never cut.
static bool JoinPath(char *setting, const char *const parts[], size_t count) {
  size_t length = 0;
  for (size_t i = 0; i < count; i++) {
    size_t n = strlen(parts[i]);
    if (length + (i > 0) + n >= kPathSize) {
      setting[0] = '\0';
      return false;
    }
    if (i > 0)
      setting[length++] = '\\';
    memcpy(setting + length, parts[i], n);
    length += n;
  }
  setting[length] = '\0';
  return true;
}

// The parts of an array, counted by the compiler.
template <size_t count>
static bool JoinPath(char *setting, const char *const (&parts)[count]) {
  return JoinPath(setting, parts, count);
}

// A name composed from a current directory that could not be read would
// start at the root of the file system, far from the mail client's data.
static bool CanCompose() {
  if (!CwdRead)
    Log("Can't read the current directory\n");
  return CwdRead;
}

// Without -o the list is read, so its name must be sound; with -o the name
// is composed for the log alone.
static bool ComposeSigLstName() {
  if (DstName[0] == '\0' && !CanCompose())
    return false;
  const char *parts[] = {CWD, Account, "SIGS\\SIGS.LST"};
  if (JoinPath(SigLstName, parts))
    return true;
  Log("SigLstName longer than %d bytes: %s\\%s\\SIGS\\SIGS.LST\n", kPathSize - 1, CWD, Account);
  return false;
}

// The signature file is the one the list gives for SigName, taken relative
// to the data directory.  TmpName is not needed any more and holds the name.
// A list that did not exist until the log was opened under its name is
// missing: the log goes again, with its lines.
static bool FindDstName() {
  static_assert(sizeof TmpName == kPathSize, "the lookup fills a path setting");
  if (DiscardCreatedFile(&DebugLog, SigLstName))
    return false;
  LookupSigFile(&List, SigLstName, SigName, TmpName);
  DstFromList = true;
  if (TmpName[0] == '\0') {
    Log("Unable to find signature '%s'\n", SigName);
    return false;
  }
  if (!CanCompose())
    return false;
  const char *parts[] = {CWD, TmpName};
  if (JoinPath(DstName, parts))
    return true;
  Log("DstName longer than %d bytes: %s\\%s\n", kPathSize - 1, CWD, TmpName);
  return false;
}

static void LogSettings() {
  Log("CWD='%s'\n", CWD);
  Log("Input='%s'\n", Input);
  Log("Account='%s'\n", Account);
  Log("SigName='%s'\n", SigName);
  Log("SigLstName='%s'\n", SigLstName);
  Log("DstName='%s'\n", DstName);
  Log("SigNumber=%u\n", SigNumber);
}

// An option value that did not fit its setting stops the run.
static bool OptionValuesFit() {
  for (const auto &setting : kOptionSettings) {
    if (strlen(setting.value) >= setting.size) {
      Log("%s longer than %d bytes\n", setting.name, static_cast<int>(setting.size - 1));
      return false;
    }
  }
  return true;
}

// Resolves the settings and their defaults; false when the run must stop.
static bool ResolveSettings() {
  CwdRead = HostCurrentDirectory(CWD, sizeof CWD);
  if (SigName[0] == '\0')
    strcpy(SigName, "Random");
  if (Account[0] == '\0') {
    if (TmpName[0] == '\0') {
      Log("No account name was specified or provided by Vantrel\n");
      return false;
    }
    if (!DeriveAccount())
      return false;
  }
  if (Account[0] == '\0') {
    Log("Can't determine account name\n");
    return false;
  }
  if (SigLstName[0] == '\0' && !ComposeSigLstName())
    return false;
  return DstName[0] != '\0' || FindDstName();
}

// The log's lines wait in its buffer until the run ends, so that a log that
// turns out to be one of the run's own files is never written: its lines
// would land in the taglines, the mail client's list or outgoing mail.
static void OpenDebugLog() {
  if (DebugName[0] != '\0' && OpenTextAppend(&DebugLog, DebugName))
    HoldText(&DebugLog);
}

static void CloseDebugLog() {
  if (IsFileOf(&DebugLog, Input) || IsFileOf(&DebugLog, SigLstName) || IsFileOf(&DebugLog, DstName))
    AbandonText(&DebugLog);
  CloseText(&DebugLog);
}

// Everything a run keeps starts as it did for the first run of the process,
// so that the driver can run again in one process, as tests run it.
static void StartRun() {
  memset(DebugName, 0, sizeof DebugName);
  memset(Input, 0, sizeof Input);
  memset(DstName, 0, sizeof DstName);
  memset(SigLstName, 0, sizeof SigLstName);
  memset(SigName, 0, sizeof SigName);
  memset(Account, 0, sizeof Account);
  memset(TmpName, 0, sizeof TmpName);
  memset(CWD, 0, sizeof CWD);
  SigNumber = 0;
  DstFromList = false;
  CwdRead = false;
  memcpy(Options, kOptionTable, sizeof Options);
}

// The step's result as the log says it.
static int ReportStep(RotationResult result, const CounterStore &store) {
  switch (result) {
  case kRotated:
    if (store.code != 0)
      Log("Failed to write EA\n");
    return 0;
  case kTaglinesUnopened:
    Log("Can't open %s\n", Input);
    break;
  case kOutputIsTaglines:
    Log("Signature file is the tagline file: %s\n", DstName);
    break;
  case kOutputIsList:
    Log("Signature file is the signature list: %s\n", DstName);
    break;
  case kOutputUnopened:
    Log("Can't open %s\n", DstName);
    break;
  case kOutputLocked:
    Log("Can't lock %s\n", DstName);
    break;
  case kReadFailed:
    Log("Failed to read %s\n", Input);
    break;
  case kReadAndWriteFailed:
    Log("Failed to read %s\n", Input);
    Log("Failed to write %s\n", DstName);
    break;
  case kTooLong:           // the signature file is never held
  case kNoTaglineSection:  // quento writes a file without one
  case kWriteFailed:
    Log("Failed to write %s\n", DstName);
    break;
  }
  return 1;
}

// A run whose files failed keeps the old counter, so the next run tries the
// same tagline again.  A tagline file that did not exist until the log was
// opened under its name is missing: the log goes again, with its lines.
static int Run(char **argv, Rotation *rotation) {
  StartRun();
  AttachStandardOutput(&Console);
  if (ParseOptions(argv, Options, kOptionCount, &Console) != 0)
    return PrintUsage();
  if (strlen(DebugName) >= kPathSize)
    return 1;  // cut, it would name another file
  OpenDebugLog();
  Log("Arg=%s\n", TmpName);
  if (!OptionValuesFit() || !ResolveSettings() || DiscardCreatedFile(&DebugLog, Input))
    return 1;
  if (!BeginRotation(rotation, Input, &SigNumber)) {
    Log("Can't lock %s\n", Input);
    return 1;
  }
  LogSettings();
  // A file created for a read that fails stays empty.
  RotationSettings step = RewriteInPlace(DstName, DstFromList ? SigLstName : nullptr);
  CounterStore store;
  RotationResult result = RotateSignature(rotation, step, &Out, &SigNumber, &store);
  return ReportStep(result, store);
}

const OptionEntry *QuentoOptionTable(int16_t *count) {
  *count = kOptionCount;
  return kOptionTable;
}

int QuentoMain(char **argv) {
  HostIgnoreBrokenPipes();
  static Rotation TheRotation;  // the run's tagline file
  int code = Run(argv, &TheRotation);
  EndRotation(&TheRotation);  // still open when the run stopped after opening it
  CloseDebugLog();
  return code;
}
