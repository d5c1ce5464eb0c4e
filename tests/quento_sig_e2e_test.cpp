// The built quento-sig, run as a mail client runs a signature command: what
// it prints on standard output and standard error, byte for byte, its exit
// status, and the counter it shares with quento.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "io/textstream.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// Adds quento-sig to a fixture whose Run() starts quento when no options are given. A test can
// therefore run both programs on the same files and compare what they leave.
class QuentoSigRun : public CounterRun {
 protected:
  RunResult Sig(const std::vector<std::string> &args, const RunOptions &options = QuentoSig()) {
    return Run(args, options);
  }

  // Runs it without FILE, in an environment of its own: env's settings.
  RunResult SigWithEnvironment(const std::vector<std::string> &settings) {
    RunOptions options = QuentoSig();
    // The inherited QUENTO_TAGLINES and HOME are removed first, so the caller's own environment
    // cannot decide the outcome. The settings must follow the -u options, because env reads them
    // as assignments up to the name of the program.
    options.prefix = {"env", "-u", "QUENTO_TAGLINES", "-u", "HOME"};
    options.prefix.insert(options.prefix.end(), settings.begin(), settings.end());
    return Run({}, options);
  }
};

// The two programs take turns on one tagline file, and each continues where the other stopped.
// Taglines 0, 1 and 2 leave stored values that differ in one byte: 01, 02, 03. The fourth run
// finds 3, past the last of three taglines, starts again at 0 and stores 01.
TEST_F(QuentoSigRun, PrintsTheNextSignatureAndSharesQuentosRotation) {
  const struct {
    bool sig;  // quento-sig, else quento
    int tagline;
    const char *stored;
  } runs[] = {{true, 0, "0xfeff02000100"},
              {false, 1, "0xfeff02000200"},
              {true, 2, "0xfeff02000300"},
              {true, 0, "0xfeff02000100"}};
  for (const auto &step : runs) {
    if (step.sig) {
      RunResult run = Sig({Path("tags")});
      EXPECT_EQ(0, run.code);
      EXPECT_EQ(Printed(step.tagline), run.output);
      EXPECT_EQ("", run.error);
    } else {
      ASSERT_EQ(0, Run(Args()).code);
      EXPECT_EQ(Tagline(step.tagline), ReadFile(Path("sig")));
    }
    EXPECT_EQ(step.stored, StoredCounter(Path("tags")));
  }
  // Both spellings print tagline 1, which is next after the wrap, and the second prints it again
  // because the first changed nothing.
  for (const char *peek : {"-n", "--peek"}) {
    RunResult run = Sig({peek, Path("tags")});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Printed(1), run.output);
    EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  }
}

TEST_F(QuentoSigRun, FindsItsFileWithoutArguments) {
  // Both files hold the same text, so the printed signature cannot tell which one was read. The
  // counters can: each file has its own, and only the file that was used gets one.
  WriteFile(Path(".taglines"), kTaglines);
  // With both variables set, QUENTO_TAGLINES wins over HOME.
  RunResult run = SigWithEnvironment({"QUENTO_TAGLINES=" + Path("tags"), "HOME=" + Dir()});
  EXPECT_EQ(Printed(0), run.output);
  EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  // An empty QUENTO_TAGLINES counts as unset.
  run = SigWithEnvironment({"QUENTO_TAGLINES=", "HOME=" + Dir()});
  EXPECT_EQ(0, run.code);
  // Tagline 0 again, as .taglines starts a rotation of its own, untouched by the run on the other
  // file.
  EXPECT_EQ(Printed(0), run.output);
  EXPECT_EQ("0xfeff02000100", StoredCounter(Path(".taglines")));
  // With neither variable there is no file to fall back on, and the run fails with exit status 1,
  // not as a usage error with 2.
  run = SigWithEnvironment({});
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("", run.output);
  EXPECT_EQ("quento-sig: no tagline file: name one, or set QUENTO_TAGLINES or HOME\n", run.error);
}

// A run that must fail with status 1. The field error is all of standard error, including the
// program's name in front and the line feed at the end.
struct SigFailure {
  const char *what;
  std::vector<std::string> args;
  RunOptions options;
  std::string error;
};

// Nothing reaches standard output, the counter stays, and one line says why.
TEST_F(QuentoSigRun, FailuresPrintOneLineAndNothingElse) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  std::string huge = "[Sig]\n";
  // Grows one tagline past the buffer size, the 32768 bytes of the expected message, so that its
  // signature cannot go out in one write.
  while (huge.size() <= kStreamBufferSize)
    huge += "A line of a tagline that will not fit in one signature.\n";
  WriteFile(Path("huge"), huge);
  const std::string long_name = Dir() + "/" + std::string(259 - Dir().size(), 'n');
  // Three ways for standard output to fail: no space left, closed before the start, and a pipe
  // nobody reads. The last must end in a message and status 1, so the program may not let SIGPIPE
  // kill it.
  RunOptions full = QuentoSig(), closed = QuentoSig(), reader_gone = QuentoSig();
  full.stdout_file = "/dev/full";
  closed.stdout_file = "-";
  reader_gone.stdout_file = "|";
  RunOptions bad_block =
      WithFaultShim({"QUENTO_FAULT_READ_FILE=" + Path("tags"), "QUENTO_FAULT_READ_AT=40"});
  // The shim's options have to be pointed at quento-sig, since Sig() runs whichever program its
  // options name.
  bad_block.program = QUENTO_SIG_BINARY;
  const std::string tags = Path("tags");
  const SigFailure cases[] = {
      {"a missing file",
       {Path("none")},
       QuentoSig(),
       "quento-sig: " + Path("none") + ": No such file or directory\n"},
      {"a directory", {Dir()}, QuentoSig(), "quento-sig: " + Dir() + ": Is a directory\n"},
      {"a FIFO",
       {Path("fifo")},
       QuentoSig(),
       "quento-sig: " + Path("fifo") + ": Not a regular file\n"},
      {"a name of 260 bytes",
       {long_name + "n"},
       QuentoSig(),
       "quento-sig: " + long_name + "n: name longer than 259 bytes\n"},
      {"a signature too long for one write",
       {Path("huge")},
       QuentoSig(),
       "quento-sig: " + Path("huge") + ": signature longer than 32768 bytes\n"},
      {"a bad block", {tags}, bad_block, "quento-sig: " + tags + ": Input/output error\n"},
      {"a full disk behind standard output",
       {tags},
       full,
       "quento-sig: standard output: No space left on device\n"},
      {"standard output closed",
       {tags},
       closed,
       "quento-sig: standard output: Bad file descriptor\n"},
      {"a pipe whose reader has gone",
       {tags},
       reader_gone,
       "quento-sig: standard output: Broken pipe\n"},
      {"-o the tagline file",
       {"-o", tags, tags},
       QuentoSig(),
       "quento-sig: " + tags + ": is the tagline file\n"},
      {"-o a name of 260 bytes",
       {"-o", long_name + "n", tags},
       QuentoSig(),
       "quento-sig: " + long_name + "n: name longer than 259 bytes\n"},
      {"-o a directory",
       {"-o", Dir(), tags},
       QuentoSig(),
       "quento-sig: " + Dir() + ": Is a directory\n"},
      {"-o a full disk",
       {"-o", "/dev/full", tags},
       QuentoSig(),
       "quento-sig: /dev/full: No space left on device\n"},
      {"-o with a missing file",
       {"-o", Path("sig"), Path("none")},
       QuentoSig(),
       "quento-sig: " + Path("none") + ": No such file or directory\n"},
      {"-o with a signature too long",
       {"-o", Path("sig"), Path("huge")},
       QuentoSig(),
       "quento-sig: " + Path("huge") + ": signature longer than 32768 bytes\n"},
      {"-o with a bad block",
       {"-o", Path("sig"), tags},
       bad_block,
       "quento-sig: " + tags + ": Input/output error\n"},
      // A file that is not there is made only to be written.
      {"-o a new file with a signature too long",
       {"-o", Path("new.sig"), Path("huge")},
       QuentoSig(),
       "quento-sig: " + Path("huge") + ": signature longer than 32768 bytes\n"},
      {"-o a new file with a bad block",
       {"-o", Path("new.sig"), tags},
       bad_block,
       "quento-sig: " + tags + ": Input/output error\n"},
  };
  for (const SigFailure &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = Sig(c.args, c.options);
    EXPECT_EQ(1, run.code);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(c.error, run.error);
    // Checked after each case, as one stored counter would carry over into the next. It also fixes
    // an order: the signature has to be written before the rotation advances, or a failed print
    // would skip a tagline.
    EXPECT_EQ("none", StoredCounter(tags));
  }
  EXPECT_EQ(kTaglines, ReadFile(tags));
  EXPECT_EQ("none", StoredCounter(Path("huge")));
  // Several cases name this file with -o and then fail on the tagline file. The old signature
  // survives only if the new one is complete before the output file is changed.
  EXPECT_EQ(kOldSignature, ReadFile(Path("sig")));
  // For the same reason a file that did not exist is not left behind empty.
  EXPECT_FALSE(FileExists(Path("new.sig")));
}

// quento's signature file's bytes with each CR LF as LF.
std::string WithLineFeeds(const std::string &text) {
  std::string out;
  // At a CR followed by a line feed nothing is added, and the line feed itself is added on the
  // next turn, so "A\r\n" becomes "A\n". In "A line\rwith" the CR stays. At the last byte
  // compare() sees just one character, which never equals the pair.
  for (size_t i = 0; i < text.size(); i++)
    if (text.compare(i, 2, "\r\n") != 0)
      out += text[i];
  return out;
}

// -o writes what quento writes into its signature file, with line feeds,
// over a longer file or into a new one, and moves the counter as quento
// does: each front end runs on a copy of its own, step for step.
TEST_F(QuentoSigRun, TheOutputFileHoldsQuentosSignature) {
  const struct {
    const char *what;
    std::string taglines;
    std::string old;  // the file of -o before the first step; "" for none
  } cases[] = {
      {"line feeds", kTaglines, std::string(200, 'o') + "\n"},
      {"CR LF lines, a lone CR, no line end at the end",
       "[Header]\r\n-- \r\n[Sig]\r\nA line\rwith a lone CR\r\n[Sig]\r\nB\r\n[Footer]\r\nF", ""},
  };
  const std::string output = Path("output");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A name of its own for each case: a new file under a name used before
    // would go on where the place record of that name left off.
    const std::string copy = Path(std::string("copy-") + c.what);
    for (const std::string &file : {Path("tags"), copy}) {
      unlink(file.c_str());  // and the counter with it
      WriteFile(file, c.taglines);
    }
    unlink(output.c_str());
    if (!c.old.empty())
      WriteFile(output, c.old);
    for (int step = 0; step < 4; step++) {
      ASSERT_EQ(0, Run(Args()).code);
      RunResult run = Sig({"-o", output, copy});
      EXPECT_EQ(0, run.code);
      EXPECT_EQ("", run.output);
      EXPECT_EQ("", run.error);
      EXPECT_EQ(WithLineFeeds(ReadFile(Path("sig"))), ReadFile(output));
      EXPECT_EQ(StoredCounter(Path("tags")), StoredCounter(copy));
    }
  }
}

// The signature was printed, so the run completes.  On a file system
// without user attributes the place record is the counter: each run goes on
// from the last, and says so in place of the counter's warning.
TEST_F(QuentoSigRun, ACounterThatCannotBeStoredIsAWarning) {
  RunOptions options = WithFaultShim({"QUENTO_FAULT_SETXATTR=95"});
  options.program = QUENTO_SIG_BINARY;
  for (int step = 0; step < 3; step++) {
    RunResult run = Sig({Path("tags")}, options);
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Printed(step), run.output);
    EXPECT_EQ("quento-sig: " + Path("tags") +
                  ": warning: the counter could not be stored: Operation not supported; the place "
                  "record keeps the rotation's place\n",
              run.error);
  }
  EXPECT_EQ("none", StoredCounter(Path("tags")));
}

TEST_F(QuentoSigRun, UsageErrorsGoToStandardError) {
  const struct {
    std::vector<std::string> args;
    const char *first_line;
  } cases[] = {
      {{"-x"}, "quento-sig: unknown option '-x'\n"},
      {{"-nq", "FILE"}, "quento-sig: unknown option '-q'\n"},
      {{"--quiet"}, "quento-sig: unknown option '--quiet'\n"},
      {{"--peek=yes"}, "quento-sig: option '--peek=yes' takes no value\n"},
      {{"one", "two"}, "quento-sig: extra operand 'two'\n"},
      {{"-o"}, "quento-sig: option '-o' needs a value\n"},
      {{"--output"}, "quento-sig: option '--output' needs a value\n"},
      {{"-f", "-n", "-o", "sig"}, "quento-sig: --follow and --peek do not go together\n"},
      {{"-f", "-n"}, "quento-sig: --follow and --peek do not go together\n"},
      {{"-n", "-o", "sig", "tags"},
       "quento-sig: --peek with --output reads no tagline file: 'tags'\n"},
      {{"-f", "-o/dev/null"}, "quento-sig: --follow needs a regular file: /dev/null\n"},
      {{"--from-fortune", "-o", "sig", "f"},
       "quento-sig: --from-fortune and --output do not go together\n"},
      {{"-f", "f", "--from-fortune"},
       "quento-sig: --from-fortune and --follow do not go together\n"},
      {{"--from-fortune", "-n", "f"}, "quento-sig: --from-fortune and --peek do not go together\n"},
      {{"--max-lines=2", "f"}, "quento-sig: --max-lines needs --from-fortune\n"},
      {{"--no-header", "f"}, "quento-sig: --no-header needs --from-fortune\n"},
      {{"--from-fortune"}, "quento-sig: --from-fortune needs a fortune file\n"},
      {{"--from-fortune", "--no-header"}, "quento-sig: --from-fortune needs a fortune file\n"},
      {{"--from-fortune", "--max-lines=0", "f"},
       "quento-sig: --max-lines takes a number from 1 to 32, not '0'\n"},
      {{"--from-fortune", "--max-lines=33", "f"},
       "quento-sig: --max-lines takes a number from 1 to 32, not '33'\n"},
      {{"--from-fortune", "--max-lines", "4x", "f"},
       "quento-sig: --max-lines takes a number from 1 to 32, not '4x'\n"},
      {{"--from-fortune", "--max-lines"}, "quento-sig: option '--max-lines' needs a value\n"},
      {{"--from-fortune=yes", "f"}, "quento-sig: option '--from-fortune=yes' takes no value\n"},
      {{"--next"}, "quento-sig: option '--next' needs a value\n"},
      {{"--next="}, "quento-sig: --next takes a number of decimal digits, not ''\n"},
      {{"--next=-1"}, "quento-sig: --next takes a number of decimal digits, not '-1'\n"},
      {{"--next=2nd"}, "quento-sig: --next takes a number of decimal digits, not '2nd'\n"},
      {{"--next=1", "-n"}, "quento-sig: --next and --peek do not go together\n"},
      {{"--next=1", "-f", "-o", "sig"}, "quento-sig: --next and --follow do not go together\n"},
      {{"-l", "-o", "sig"}, "quento-sig: --list and --output do not go together\n"},
      {{"--list", "-f"}, "quento-sig: --list and --follow do not go together\n"},
      {{"-l", "--next=0"}, "quento-sig: --list and --next do not go together\n"},
      {{"--list=yes"}, "quento-sig: option '--list=yes' takes no value\n"},
      {{"--per-message=0"},
       "quento-sig: --per-message takes a number of seconds from 1 to 60, not '0'\n"},
      {{"-m61"}, "quento-sig: --per-message takes a number of seconds from 1 to 60, not '61'\n"},
      {{"--per-message="},
       "quento-sig: --per-message takes a number of seconds from 1 to 60, not ''\n"},
      {{"-m", "-f"}, "quento-sig: --per-message and --follow do not go together\n"},
      {{"-n", "--per-message=5"}, "quento-sig: --per-message and --peek do not go together\n"},
      {{"-m", "-l"}, "quento-sig: --list and --per-message do not go together\n"},
      {{"--next=0", "-m"}, "quento-sig: --next and --per-message do not go together\n"},
      {{"--from-fortune", "-m", "f"},
       "quento-sig: --from-fortune and --per-message do not go together\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult run = Sig(c.args);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ("", run.output);
    EXPECT_EQ(std::string(c.first_line) + "Try 'quento-sig --help' for more information.\n",
              run.error);
  }
  EXPECT_EQ("none", StoredCounter(Path("tags")));
  for (const char *help : {"-h", "--help"}) {
    RunResult run = Sig({help, Path("tags")});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Golden("quento-sig.usage"), run.output);
    EXPECT_EQ("", run.error);
  }
  RunResult run = Sig({"--version"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("quento-sig " QUENTO_VERSION "\n", run.output);
  EXPECT_EQ("none", StoredCounter(Path("tags")));
}

// The listing and the turn set by number, on a real file with its real
// attribute: --next with -o writes tagline N at once and leaves N + 1, which
// the listing then shows as past the last, and a file without a tagline
// section is refused with a pointer to the listing.
TEST_F(QuentoSigRun, ListsTheTaglinesAndSetsTheNext) {
  const std::string tags = Path("tags");
  RunOptions followed = QuentoSig();
  followed.prefix = {"env", "QUENTO_SIGNATURE=" + Path("followed.txt")};
  RunResult run = Sig({"--list", tags}, followed);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(
      "header at line 1: 2 lines\n"
      ">     0  First tagline\n"
      "      1  Second tagline\n"
      "      2  Third tagline\n"
      "footer at line 10: 1 line\n"
      "3 taglines; the next is 0\n"
      "no counter on the file, and no place record of it: the rotation starts at 0\n"
      "followed file: " +
          Path("followed.txt") + " (from $QUENTO_SIGNATURE)\nfollower: none\n",
      run.output);
  EXPECT_EQ("", run.error);
  EXPECT_EQ("none", StoredCounter(tags));

  run = Sig({"--next=2", "-o", Path("sig"), tags});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.output + run.error);
  EXPECT_EQ(Printed(2), ReadFile(Path("sig")));
  EXPECT_EQ("0xfeff02000300", StoredCounter(tags));
  run = Sig({"-l", tags});
  EXPECT_EQ(0, run.code);
  EXPECT_NE(std::string::npos,
            run.output.find("\n3 taglines; the next is 0\nthe counter is 3, past the last "
                            "tagline, 2: the next run starts again at 0\n"));
  run = Sig({"--next=3", tags});
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("quento-sig: " + tags + ": --next=3: the file has 3 taglines, 0 to 2\n", run.error);
  run = Sig({"--next=1", tags});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("0xfeff02000100", StoredCounter(tags));
  EXPECT_EQ(Printed(1), Sig({tags}).output);

  WriteFile(Path("fortune"), "A cookie.\n%\nAnother one.\n");
  run = Sig({"-o", Path("sig"), Path("fortune")});
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("quento-sig: " + Path("fortune") + ": no tagline section; see quento-sig --list " +
                Path("fortune") + "\n",
            run.error);
  EXPECT_EQ(Printed(2), ReadFile(Path("sig")));
  EXPECT_EQ("none", StoredCounter(Path("fortune")));
  EXPECT_EQ(1, Sig({"--list", Path("fortune")}).code);
}

// A listing whose reader has stopped reading waits in its write without the
// tagline file's lock: a rotation meanwhile runs at once.
TEST_F(QuentoSigRun, AListingThatWaitsForItsReaderHoldsNoLock) {
  std::string big;
  // Each tagline takes 107 bytes, 321000 in all, and the listing has a line for each. It has to
  // outgrow what a pipe holds, 65536 bytes by default on Linux, or the listing would finish
  // without waiting.
  for (int n = 0; n < 3000; n++)
    big += "[Sig]\n" + std::string(100, 'x') + "\n";
  WriteFile(Path("tags"), big);
  ASSERT_EQ(0, mkfifo(Path("out").c_str(), 0600));
  // Opened before the listing starts, because a writer's open of a FIFO waits for a reader.
  // O_NONBLOCK lets this open return at once although there is no writer yet.
  int reader = open(Path("out").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_LE(0, reader);
  RunOptions options = QuentoSig();
  options.stdout_file = Path("out");
  // Starts the listing without waiting for it, so that it is still running when the rotation below
  // takes place.
  StartedRun listing = StartQuento(Dir(), {"--list", Path("tags")}, options, "/dev/null");
  pollfd ready = {reader, POLLIN, 0};
  ASSERT_EQ(1, poll(&ready, 1, 20000));  // the listing is under way
  usleep(200000);                        // and has filled the pipe
  // If the listing held the lock during its blocked write, this run would wait for it while the
  // test waits for this run, and nobody would empty the pipe.
  RunResult run = Sig({Path("tags")});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.error);
  EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  // Back to blocking reads. Otherwise a read that finds the pipe empty for a moment would return
  // -1 and end the loop below early; now it ends when the writer has closed the pipe.
  fcntl(reader, F_SETFL, 0);
  std::string listed;
  char buf[4096];
  for (ssize_t got; (got = read(reader, buf, sizeof buf)) > 0;)
    listed.append(buf, static_cast<size_t>(got));
  close(reader);
  // Only after the pipe has been drained: waiting earlier would never end, since the listing could
  // not finish its write.
  EXPECT_EQ(0, WaitQuento(listing));
  // The listing still gives 0 as next although the counter has moved to 1 meanwhile: it shows the
  // state it read before it began to write.
  EXPECT_NE(std::string::npos, listed.find("\n3000 taglines; the next is 0\n"));
}

}  // namespace
