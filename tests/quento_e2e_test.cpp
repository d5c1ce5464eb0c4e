// The built program, run in temporary directories: its console output, the
// files it writes and leaves alone, its debug log and its exit code, byte
// for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// The successful run that other tests vary: nothing on the console, the first signature in the
// signature file, the settings in the log. The tagline file keeps its bytes even though the run
// advances the rotation.
TEST_F(QuentoRun, RewritesTheSignatureAndLogsItsSettings) {
  RunResult run = Run(Args());
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.output);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
  EXPECT_EQ(LogOfArgs(), ReadFile(Path("log")));
  EXPECT_EQ(kTaglines, ReadFile(Path("tags")));
}

TEST_F(QuentoRun, TheLogOnlyGrows) {
  WriteFile(Path("log"), "earlier\r\n");
  ASSERT_EQ(0, Run(Args()).code);
  ASSERT_EQ(0, Run(Args()).code);
  // The log is opened for appending, so the earlier text stays in front. The second run logs
  // LogOfArgs(1) because the first one moved the rotation on by one.
  EXPECT_EQ("earlier\r\n" + LogOfArgs(0) + LogOfArgs(1), ReadFile(Path("log")));
}

TEST_F(QuentoRun, SignatureFileIsCreatedWhenMissing) {
  unlink(Path("sig").c_str());
  EXPECT_EQ(0, Run(Args()).code);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
}

TEST_F(QuentoRun, OptionFormsWithDashesAndSlash) {
  for (const std::string form : {"--i=", "/i="}) {
    // A run advances the rotation, so each form needs fresh taglines; otherwise the second form
    // would write the second tagline and miss kFirstSignature.
    NewTaglines();
    EXPECT_EQ(0, Run({form + Path("tags"), "--o=" + Path("sig"), "/a=acct"}).code) << form;
    EXPECT_EQ(kFirstSignature, ReadFile(Path("sig"))) << form;
  }
}

TEST_F(QuentoRun, UsageTextWhenTheCommandLineIsNotAcceptable) {
  const std::string tags = "-i" + Path("tags"), sig = "-o" + Path("sig");
  const std::string log = "-d" + Path("log");
  // clang-format off
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {sig, "-aacct", log},                          // -i missing
      {tags, sig, "-aacct", log, "-?"},              // asked for
      {"--help", tags, sig, "-aacct", log},
      {tags, sig, "-aacct", log, "/help=me"},
      {tags, sig, "-aacct", log, "-x"},              // no such option
      {tags, sig, "-aacct", log, "--I=x"},           // names are case-sensitive
      {tags, sig, log, "acct\\x", "second"},         // one bare argument only
  };
  // clang-format on
  for (const std::vector<std::string> &args : command_lines) {
    RunResult run = Run(args);
    EXPECT_EQ(0, run.code) << ::testing::PrintToString(args);
    EXPECT_EQ(Golden("quento.usage"), run.output) << ::testing::PrintToString(args);
    ExpectUntouched();
    EXPECT_FALSE(FileExists(Path("log")));
  }
}

// Writes to /dev/full fail for lack of space. The usage text normally goes with exit code 0, so
// code 1 shows that the failed write itself is noticed.
TEST_F(QuentoRun, UsageTextThatCannotBeWrittenIsAFailure) {
  RunOptions full;
  full.stdout_file = "/dev/full";
  RunResult run = Run({}, full);
  EXPECT_EQ(1, run.code);
}

// Without -a the account comes from the bare argument: leading separators of either kind are
// skipped, and the name runs to the next separator or the end. For "\/a b\c" the first two
// characters are skipped and "a b" is taken, space included. The name of 23 letters is the longest
// accepted; 24 is a failure, tested below.
TEST_F(QuentoRun, AccountFromTheBareArgument) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"acct\\in\\msg.txt", "acct"},
      {"\\acct\\in", "acct"},
      {"\\\\/acct/in", "acct"},  // a leading slash would make an option
      {"acct", "acct"},
      {"\\/a b\\c", "a b"},
      {std::string(23, 'a') + "\\x", std::string(23, 'a')},
  };
  for (const auto &[arg, account] : cases) {
    // The log is appended to and the rotation moves with each run, so both are reset; the expected
    // text is that of a single first run.
    unlink(Path("log").c_str());
    NewTaglines();
    ASSERT_EQ(0, Run({"-i" + Path("tags"), "-o" + Path("sig"), "-d" + Path("log"), arg}).code);
    // The list name is composed from directory and account with backslashes even though -o is
    // given. It is only logged here: no such list has to exist, since -o already names the
    // signature file.
    EXPECT_EQ(SettingsLog(arg, Dir(), Path("tags"), account, "Random",
                          Dir() + "\\" + account + "\\SIGS\\SIGS.LST", Path("sig"), 0),
              ReadFile(Path("log")));
  }
}

// The bare argument would give account "other", but -a wins, and -l replaces the composed list
// name. The argument itself is still logged as it was given.
TEST_F(QuentoRun, GivenAccountAndListWinOverTheDefaults) {
  ASSERT_EQ(0, Run({"-i" + Path("tags"), "-o" + Path("sig"), "-d" + Path("log"), "-amine",
                    "-lC:\\list.lst", "-sWork", "other\\x"})
                   .code);
  EXPECT_EQ(
      SettingsLog("other\\x", Dir(), Path("tags"), "mine", "Work", "C:\\list.lst", Path("sig"), 0),
      ReadFile(Path("log")));
}

// The root directory already ends in a separator, and another one is still put before the account,
// giving "/\acct". Args() can be used from another directory because its file names are full
// paths.
TEST_F(QuentoRun, AtTheRootTheDirectoryEndsInASeparator) {
  RunResult run = RunQuento("/", Args());
  ASSERT_EQ(0, run.code);
  EXPECT_EQ(SettingsLog("", "/", Path("tags"), "acct", "Random", "/\\acct\\SIGS\\SIGS.LST",
                        Path("sig"), 0),
            ReadFile(Path("log")));
}

// A directory too long for its setting reads as empty.  A run given -o
// opens no name composed from it and goes on; any other would start its
// names at the root of the file system, and stops instead.
TEST_F(QuentoRun, ADirectoryTooLongForItsSettingReadsAsEmpty) {
  std::string cwd = Dir();
  // Each turn adds 41 bytes, a slash and 40 letters, and makes that directory before the next one
  // is placed inside it, until the path has at least 300 bytes.
  while (cwd.size() < 300) {
    cwd += "/" + std::string(40, 'd');
    ASSERT_EQ(0, mkdir(cwd.c_str(), 0700));
  }
  // With -o the run succeeds. The log shows the directory as empty and a list name starting at
  // "\acct", which is composed but never opened.
  ASSERT_EQ(0, RunQuento(cwd, Args()).code);
  EXPECT_EQ(
      SettingsLog("", "", Path("tags"), "acct", "Random", "\\acct\\SIGS\\SIGS.LST", Path("sig"), 0),
      ReadFile(Path("log")));
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));

  // The log must go first, or the lines of the successful run would precede those of the failing
  // one.
  unlink(Path("log").c_str());
  const std::string bare = "acct\\OUTBOX\\MSG0001.TXT";
  // The same directory without -o: the list name would have to be opened, so the run ends before
  // any settings line is logged.
  EXPECT_EQ(1, RunQuento(cwd, {"-i" + Path("tags"), "-d" + Path("log"), bare}).code);
  EXPECT_EQ("Arg=" + bare + "\r\nCan't read the current directory\r\n", ReadFile(Path("log")));
}

TEST_F(QuentoRun, ARemovedDirectoryStopsARunThatComposesNamesFromIt) {
  const std::string gone = Path("gone");
  ASSERT_EQ(0, mkdir(gone.c_str(), 0700));
  RunOptions removed;
  // The shell removes its own working directory and then becomes the program, which so starts in a
  // directory that no longer exists. The last "sh" fills $0, which leaves the program and its
  // arguments to "$@".
  removed.prefix = {"sh", "-c", "rmdir \"$PWD\" && exec \"$@\"", "sh"};
  const std::string bare = "acct\\OUTBOX\\MSG0001.TXT";
  EXPECT_EQ(1, RunQuento(gone, {"-i" + Path("tags"), "-d" + Path("log"), bare}, removed).code);
  EXPECT_EQ("Arg=" + bare + "\r\nCan't read the current directory\r\n", ReadFile(Path("log")));
  ExpectUntouched();
}

TEST_F(QuentoRun, ALogThatCannotBeOpenedIsNoFailure) {
  std::vector<std::string> args = Args();
  // The -d option comes last in Args(), so this replaces the log by something that cannot be
  // opened for writing. The run loses its log and nothing else.
  args.back() = "-d" + Dir();  // a directory
  EXPECT_EQ(0, Run(args).code);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
}

// One failing command line and the exact log it leaves. Failures over the account or the signature
// list come before the settings lines; those over opening files come after them.
struct FailureCase {
  const char *what;
  std::vector<std::string> args;  // besides -d
  std::string log;                // after the "Arg=" line
};

TEST_F(QuentoRun, FailuresStopBeforeAnythingIsWritten) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
  // program has to refuse it without hanging.
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  // A second name for the same file. Together with the spelling "\.\tags" below, it requires the
  // two files to be compared by identity, as comparing names would miss both.
  ASSERT_EQ(0, link(Path("tags").c_str(), Path("hardlink").c_str()));
  const std::string tags = "-i" + Path("tags"), sig = "-o" + Path("sig");
  const std::string long_account(24, 'a');
  // The settings lines of such a run, and the line that ends it.
  auto stopped_at = [&](const std::string &input, const std::string &dst,
                        const std::string &last_line) {
    std::string settings =
        SettingsLog("", Dir(), input, "acct", "Random", Dir() + "\\acct\\SIGS\\SIGS.LST", dst, 0);
    // SettingsLog() begins with the "Arg=" line, which the loop below adds itself for every case,
    // so it is cut off here.
    return settings.substr(std::string("Arg=\r\n").size()) + last_line + "\r\n";
  };
  // clang-format off
  const FailureCase cases[] = {
      {"no account at all", {tags, sig}, "No account name was specified or provided by Vantrel\r\n"},
      {"an empty bare argument", {tags, sig, ""},
       "No account name was specified or provided by Vantrel\r\n"},
      {"a derived account too long for its setting", {tags, sig, long_account + "\\x"},
       "Account longer than 23 bytes: " + long_account + "\r\n"},
      {"no signature list", {tags, "-aacct"}, "Unable to find signature 'Random'\r\n"},
      {"a missing tagline file", {"-i" + Path("none"), sig, "-aacct"},
       stopped_at(Path("none"), Path("sig"), "Can't open " + Path("none"))},
      {"-i without a value", {"-i", sig, "-aacct"}, stopped_at("", Path("sig"), "Can't open ")},
      {"a directory as tagline file", {"-i" + Dir(), sig, "-aacct"},
       stopped_at(Dir(), Path("sig"), "Can't open " + Dir())},
      {"a FIFO as tagline file", {"-i" + Path("fifo"), sig, "-aacct"},
       stopped_at(Path("fifo"), Path("sig"), "Can't open " + Path("fifo"))},
      {"a device as tagline file", {"-i/dev/zero", sig, "-aacct"},
       stopped_at("/dev/zero", Path("sig"), "Can't open /dev/zero")},
      {"a signature file that cannot be created", {tags, "-o" + Path("no\\sig"), "-aacct"},
       stopped_at(Path("tags"), Path("no\\sig"), "Can't open " + Path("no\\sig"))},
      {"the tagline file as signature file", {tags, "-o" + Dir() + "\\.\\tags", "-aacct"},
       stopped_at(Path("tags"), Dir() + "\\.\\tags",
                  "Signature file is the tagline file: " + Dir() + "\\.\\tags")},
      {"a hard link of the tagline file", {tags, "-o" + Path("hardlink"), "-aacct"},
       stopped_at(Path("tags"), Path("hardlink"),
                  "Signature file is the tagline file: " + Path("hardlink"))},
  };
  // clang-format on
  for (const FailureCase &c : cases) {
    unlink(Path("log").c_str());
    std::vector<std::string> args = c.args;
    // A bare argument can only be the third one in this table. For the empty argument, args[2][0]
    // is the terminating null, so it counts as bare and gives the same empty "Arg=" line.
    std::string bare = args.size() == 3 && args[2][0] != '-' ? args[2] : "";
    // Added last so that the position tested above still holds.
    args.push_back("-d" + Path("log"));
    RunResult run = Run(args);
    EXPECT_EQ(1, run.code) << c.what;
    EXPECT_EQ("", run.output) << c.what;
    EXPECT_EQ("Arg=" + bare + "\r\n" + c.log, ReadFile(Path("log"))) << c.what;
    ExpectUntouched();
  }
}

// Skipping the separators leaves nothing to take as a name. This has a message of its own,
// different from that for an empty or absent argument.
TEST_F(QuentoRun, ABareArgumentOfSeparatorsGivesNoAccount) {
  ASSERT_EQ(1, Run({"-i" + Path("tags"), "-o" + Path("sig"), "-d" + Path("log"), "\\/\\"}).code);
  EXPECT_EQ("Arg=\\/\\\r\nCan't determine account name\r\n", ReadFile(Path("log")));
  ExpectUntouched();
}

// A data directory whose path is long enough that composed paths overflow.
TEST_F(QuentoRun, ComposedPathsThatDoNotFitAreFailures) {
  // The path grows by 31 bytes a turn to at least 240. The list name for "account" adds 22 bytes,
  // so even 240 gives 262, over the limit of 259.
  std::string cwd = Dir();
  while (cwd.size() < 240) {
    cwd += "/" + std::string(30, 'd');
    ASSERT_EQ(0, mkdir(cwd.c_str(), 0700));
  }
  RunResult run = RunQuento(cwd, {"-i" + Path("tags"), "-aaccount", "-d" + Path("log")});
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("Arg=\r\nSigLstName longer than 259 bytes: " + cwd + "\\account\\SIGS\\SIGS.LST\r\n",
            ReadFile(Path("log")));

  // The shorter "acct" adds only 19 bytes: with a directory of 240 the list name is exactly 259
  // and still fits, so the run gets as far as reading the list. A longer directory would already
  // fail on the list name.
  ASSERT_EQ(0, mkdir((cwd + "/acct").c_str(), 0700));
  ASSERT_EQ(0, mkdir((cwd + "/acct/SIGS").c_str(), 0700));
  std::string file_name(30, 'f');
  // The list maps the signature name "Random" to a file name of 30 letters. Composed with the
  // directory and a separator, 240 + 1 + 30 = 271 bytes, it no longer fits.
  WriteFile(cwd + "/acct/SIGS/SIGS.LST", "Random " + file_name + "\r\n");
  unlink(Path("log").c_str());
  run = RunQuento(cwd, {"-i" + Path("tags"), "-aacct", "-d" + Path("log")});
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("Arg=\r\nDstName longer than 259 bytes: " + cwd + "\\" + file_name + "\r\n",
            ReadFile(Path("log")));
  ExpectUntouched();
}

TEST_F(QuentoRun, ASignatureFileThatCannotBeWrittenIsAFailure) {
  std::vector<std::string> args = Args();
  // Replaces the -o of Args(). /dev/full can be opened, so the settings are logged first and the
  // failure shows only when the signature is written.
  args[1] = "-o/dev/full";
  RunResult run = Run(args);
  EXPECT_EQ(1, run.code);
  std::string log = SettingsLog("", Dir(), Path("tags"), "acct", "Random",
                                Dir() + "\\acct\\SIGS\\SIGS.LST", "/dev/full", 0);
  EXPECT_EQ(log + "Failed to write /dev/full\r\n", ReadFile(Path("log")));
}

}  // namespace
