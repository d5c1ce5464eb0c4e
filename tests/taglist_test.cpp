// quento-sig --list and --next in this process, over the in-memory file
// system and attribute platform: what the listing shows of a file, checked
// line for line, and that its numbers are those the rotation then uses.
#include "sig/listing.h"
#include "sig/next_turn.h"

#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing_model.h"
#include "posix_calls_fake.h"
#include "sig/quento_sig.h"
#include "signatures.h"
#include "test_util.h"

namespace {

// One tagline file with its stored counter, and the exit code and listing expected. The two
// closing lines about the followed file are left out of listed, being the same for each case; the
// loop adds them.
struct ListCase {
  const char *what;
  std::string file;
  uint16_t counter;
  int code;
  std::string listed;
};

std::string Repeated(const std::string &text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; i++)
    repeated += text;
  return repeated;
}

// Each line of the listing, for files that show each thing it tells, as
// written here and as the listing restated over the reading rules' model
// has it.
TEST(TaglineList, ShowsTheSectionsAndWhatWouldSurprise) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string long_line = std::string(1023, 'a');
  const std::string eacute = "\xC3\xA9";
  const std::string eacutes = Repeated(eacute, 60);
  const std::string cjk = "\xE4\xB8\x80";    // U+4E00, two columns
  const std::string combined = "e\xCC\x81";  // e and U+0301, one column
  const std::string lines_1000 = Repeated(std::string(999, 'x') + "\n", 33);
  const ListCase cases[] = {
      {"the usual layout", kTaglines, 1, 0,
       "header at line 1: 2 lines\n"
       "      0  First tagline\n"
       ">     1  Second tagline\n"
       "      2  Third tagline\n"
       "footer at line 10: 1 line\n"
       "3 taglines; the next is 1\n"},
      {"a counter past the last tagline", kTaglines, 7, 0,
       "header at line 1: 2 lines\n"
       ">     0  First tagline\n"
       "      1  Second tagline\n"
       "      2  Third tagline\n"
       "footer at line 10: 1 line\n"
       "3 taglines; the next is 0\n"
       "the counter is 7, past the last tagline, 2: the next run starts again at 0\n"},
      {"markers but for their case or what stands before them",
       bom + "[Header]\n-- \n[sig]\nx\n [Sig]\n\t[Footer]\n[SIG] y\n[Sig]\nonly\n", 0, 0,
       "header: none\n"
       ">     0  only\n"
       "footer: none\n"
       "1 tagline; the next is 0\n"
       "no header section\n"
       "no footer section\n"
       "line 1: \"\\u{FEFF}[Header]\" is text: a \"[Header]\" marker begins its line, in "
       "that letter case\n"
       "line 3: \"[sig]\" is text: a \"[Sig]\" marker begins its line, in that letter case\n"
       "line 5: \" [Sig]\" is text: a \"[Sig]\" marker begins its line, in that letter case\n"
       "line 6: \"\\t[Footer]\" is text: a \"[Footer]\" marker begins its line, in that letter "
       "case\n"
       "line 7: \"[SIG]\" is text: a \"[Sig]\" marker begins its line, in that letter case\n"},
      {"second header and footer sections, and empty ones",
       "[Footer]\n[Header]\n[Sig]\n[Header]\nH2\n[Footer]\nF2\n[Sig]\n\nafter a blank\n", 1, 0,
       "header at line 2: 0 lines\n"
       "      0  (empty)\n"
       ">     1  \n"
       "footer at line 1: 0 lines\n"
       "2 taglines; the next is 1\n"
       "line 4: another header section, never used: only the first is\n"
       "line 6: another footer section, never used: only the first is\n"},
      {"long lines: a marker's bytes at byte 1024, and a line of 1023 bytes and its line feed",
       "[Header]\n" + long_line + "[Sig]\nH?\n" + long_line + "\n[Sig]\n" + std::string(1022, 'b') +
           "\n",
       0, 0,
       "header at line 1: 1 line\n"
       ">     0  H?\n"
       "      1  " +
           std::string(71, 'b') +
           "\n"
           "footer: none\n"
           "2 taglines; the next is 0\n"
           "no footer section\n"
           "line 2: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"
           "line 2: its piece from byte 1024 on is a \"[Sig]\" marker line\n"
           "line 4: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"},
      {"a Ctrl-Z inside a line, one at the start of a line, and CR LF lines",
       "[Sig]\r\na\x1a[Sig]\r\nb\r\n\x1a[Sig]\nc\n", 0, 0,
       "header: none\n"
       ">     0  a\n"
       "      1  b\n"
       "footer: none\n"
       "2 taglines; the next is 0\n"
       "no header section\n"
       "no footer section\n"
       "line 2: its piece from byte 2 on is a \"[Sig]\" marker line\n"
       "line 4: a Ctrl-Z: the file ends there; the 8 bytes behind it are never read\n"},
      {"a Ctrl-Z that is the last byte", "[Sig]\na\r\n\x1a", 0, 0,
       "header: none\n"
       ">     0  a\n"
       "footer: none\n"
       "1 tagline; the next is 0\n"
       "no header section\n"
       "no footer section\n"},
      {"control bytes escaped, cut to 80 columns at a character",
       "[Header]\n[Sig]\n\x1b[1mbold\x7f" + eacutes + "\n[Sig]\n\xff\xfe\xC2\x85" + eacute +
           "\xE0\x80\x80 \xF0\x9F\x98\x80\n[Sig]\n" + std::string(70, 'z') + "\x01\n",
       2, 0,
       "header at line 1: 0 lines\n"
       "      0  \\x1b[1mbold\\x7f" +
           eacutes.substr(0, size_t{2} * (71 - 15)) +
           "\n"
           "      1  \\xff\\xfe\\xc2\\x85" +
           eacute + "\\xe0\\x80\\x80 \xF0\x9F\x98\x80\n" + ">     2  " + std::string(70, 'z') +
           "\n"
           "footer: none\n"
           "3 taglines; the next is 2\n"
           "no footer section\n"},
      {"cut by columns: wide characters, combining accents, format characters escaped",
       "[Sig]\n" + Repeated(cjk, 100) + "\n[Sig]\n" + Repeated(combined, 90) +
           "\n[Sig]\n\xE2\x80\xAE\xE2\x81\xA6\xE2\x80\x8B\xC2\xAD\xF3\xA0\x80\x81x " +
           std::string(40, 'y') + "\n",
       0, 0,
       "header: none\n>     0  " + Repeated(cjk, 35) + "\n      1  " + Repeated(combined, 71) +
           "\n      2  \\u{202E}\\u{2066}\\u{200B}\\u{00AD}\\u{E0001}x " + std::string(28, 'y') +
           "\n"
           "footer: none\n"
           "3 taglines; the next is 0\n"
           "no header section\n"
           "no footer section\n"},
      {"an empty tagline section before another marker", "[Sig]\n[Sig]\nb\n[Sig]\n[Footer]\n", 0, 0,
       "header: none\n"
       ">     0  (empty)\n"
       "      1  b\n"
       "      2  (empty)\n"
       "footer at line 5: 0 lines\n"
       "3 taglines; the next is 0\n"
       "no header section\n"},
      {"a lookalike marker at byte 1024 is no line's beginning",
       "[Sig]\n" + long_line + "[sig] x\n[Sig]\nb\n", 0, 0,
       "header: none\n"
       ">     0  " +
           std::string(71, 'a') +
           "\n"
           "      1  b\n"
           "footer: none\n"
           "2 taglines; the next is 0\n"
           "no header section\n"
           "no footer section\n"
           "line 2: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"},
      {"a line of three pieces, the last a marker",
       "[Sig]\n" + long_line + long_line + "[Sig]\n" + long_line + long_line + long_line + "\n", 0,
       0,
       "header: none\n"
       ">     0  " +
           std::string(71, 'a') +
           "\n"
           "      1  " +
           std::string(71, 'a') +
           "\n"
           "footer: none\n"
           "2 taglines; the next is 0\n"
           "no header section\n"
           "no footer section\n"
           "line 2: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"
           "line 2: its piece from byte 2047 on is a \"[Sig]\" marker line\n"
           "line 3: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"},
      {"taglines too long for a signature with the header and footer, and one that just fits",
       "[Header]\n-- \n[Sig]\n" + lines_1000 + "[Sig]\nok\n[Footer]\nF\n[Sig]\n" +
           std::string(32768 - 6 - 1, 'z') + "\n[Sig]\n" + std::string(32768 - 6, 'z') + "\n",
       1, 0,
       "header at line 1: 1 line\n"
       "      0  " +
           std::string(71, 'x') +
           "\n"
           ">     1  ok\n"
           "      2  " +
           std::string(71, 'z') +
           "\n"
           "      3  " +
           std::string(71, 'z') +
           "\n"
           "footer at line 39: 1 line\n"
           "4 taglines; the next is 1\n"
           "line 3: tagline 0: its signature is 33006 bytes, over 32768: quento-sig leaves it out\n"
           "line 43: tagline 3: its signature is 32769 bytes, over 32768: quento-sig leaves it "
           "out\n"
           "line 42: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"
           "line 44: over 1023 bytes: it arrives in pieces of 1023, each read as a line of its "
           "own\n"},
      {"no tagline section", "[Header]\nH\nH\n[Footer]\nF", 3, 1,
       "header at line 1: 2 lines\n"
       "footer at line 4: 1 line\n"
       "0 taglines\n"
       "no tagline section: quento-sig refuses the file, and quento writes no tagline\n"},
      {"an empty file", "", 0, 1,
       "header: none\n"
       "footer: none\n"
       "0 taglines\n"
       "no header section\n"
       "no tagline section: quento-sig refuses the file, and quento writes no tagline\n"
       "no footer section\n"},
  };
  ScopedEnv followed("QUENTO_SIGNATURE", "/m/sig");
  for (const ListCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", c.file);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(c.counter));
    EXPECT_EQ(c.code, QuentoSig({"--list", "/m/tags"}));
    EXPECT_EQ(c.listed + "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: none\n",
              files.StandardOutput());
    EXPECT_EQ(ModelListing(c.file, c.counter), c.listed);
    EXPECT_EQ("", files.StandardError());
    EXPECT_EQ(c.file, files.Bytes("/m/tags"));
    EXPECT_EQ(CounterValue(c.counter), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// Last, the file that --follow alone follows and whether a follower holds
// it: its file holds the tagline that the lock file tells, whatever the
// counter, for the next message, and the next of the listing is the one
// after it.  A holder that is not the process its lock file names is not
// named, nor what its file holds.
TEST(TaglineList, NamesTheFollowedFileAndItsFollower) {
  const char kThree[] = "[Sig]\nS0\n[Sig]\nS1\n[Sig]\nS2\n";
  const struct {
    const char *what;
    const char *signature;  // QUENTO_SIGNATURE, or null
    const char *state;      // XDG_STATE_HOME, or null
    uint16_t counter;
    const char *lock;          // what the held lock file tells, or null: none is held
    unsigned long long start;  // process 777's start time
    std::string tail;          // the listing from its followed file on
  } cases[] = {
      {"no follower", "/m/sig", nullptr, 1, nullptr, 0,
       "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: none\n"},
      {"a follower", "/m/sig", nullptr, 2, "1", 9,
       "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: process 777 holds it; it holds "
       "tagline 1 for the next message, and the next above is the one after it\n"},
      {"a follower, the counter moved by --next or a run of its own", "/m/sig", nullptr, 2, "0", 9,
       "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: process 777 holds it; it holds "
       "tagline 0 for the next message, and the next above is the one after it\n"},
      {"a follower of another program's file", "/m/sig", nullptr, 3, "none", 9,
       "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: process 777 holds it; it holds "
       "another program's file for the next message, and the next above is the one after it\n"},
      {"a lock file whose process has ended", "/m/sig", nullptr, 3, "2", 10,
       "followed file: /m/sig (from $QUENTO_SIGNATURE)\nfollower: one holds it; it holds the next "
       "message's signature, and the next above is the one after it\n"},
      {"the state directory", nullptr, "/m/state", 1, nullptr, 0,
       "followed file: /m/state/quento/signature.txt (from $XDG_STATE_HOME)\nfollower: none\n"},
      {"the default", nullptr, nullptr, 1, nullptr, 0,
       "followed file: /m/home/.local/state/quento/signature.txt (the default: no "
       "$QUENTO_SIGNATURE or $XDG_STATE_HOME)\nfollower: none\n"},
      {"a relative XDG_STATE_HOME", nullptr, "state", 1, nullptr, 0,
       "followed file: /m/home/.local/state/quento/signature.txt (the default: no "
       "$QUENTO_SIGNATURE, and $XDG_STATE_HOME is not absolute)\nfollower: none\n"},
      {"a relative QUENTO_SIGNATURE", "sig", nullptr, 1, nullptr, 0,
       "followed file: none: QUENTO_SIGNATURE is not an absolute path\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv signature("QUENTO_SIGNATURE", c.signature);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", "/m/home");
    FakePosixCalls files;
    files.AddFile("/m/tags", kThree);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(c.counter));
    if (c.lock != nullptr) {
      files.AddFile("/m/sig", "S1\n");
      files.AddFile("/m/.sig.follow", HolderText(777, 9, c.lock));
      files.AddProcess(777, c.start);
      files.HoldLock("/m/.sig.follow", -1);
    }
    EXPECT_EQ(0, QuentoSig({"--list", "/m/tags"}));
    const std::string listed = files.StandardOutput();
    ASSERT_LE(c.tail.size(), listed.size());
    EXPECT_EQ(c.tail, listed.substr(listed.size() - c.tail.size()));
    EXPECT_FALSE(files.Exists("/m/state")) << "the listing makes no directory";
  }
}

// Past 65535 sections the listing goes on, says that the rest is never
// used, and the rotation agrees: from 65535 it takes tagline 65535 and
// stores 0.
TEST(TaglineList, SectionsPastTheCountersRange) {
  const size_t sigs = 65538;
  std::string file;
  for (size_t n = 0; n < sigs; n++)
    file += "[Sig]\nt" + std::to_string(n) + "\n";
  FakePosixCalls files;
  files.AddFile("/m/tags", file);
  files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(65535));
  EXPECT_EQ(0, QuentoSig({"-l", "/m/tags"}));
  const std::string listed = files.StandardOutput();
  EXPECT_NE(std::string::npos, listed.find("\n  65534  t65534\n> 65535  t65535\n  65536  t65536\n"
                                           "  65537  t65537\nfooter: none\n"));
  EXPECT_NE(std::string::npos,
            listed.find("\n65538 taglines; the next is 65535\nno header section\n"
                        "no footer section\nline 131073: taglines 65536 to 65537 are never used: "
                        "the counter stores 0 after 65535\n"));
  ASSERT_EQ(0, QuentoSig({"/m/tags"}));
  EXPECT_EQ("t65535\n", files.StandardOutput().substr(listed.size()));
  EXPECT_EQ(CounterValue(0), files.Attribute("/m/tags", kCounterAttribute));

  EXPECT_EQ(1, QuentoSig({"--next=65536", "/m/tags"}));
  EXPECT_EQ(1, QuentoSig({"--next=65538", "/m/tags"}));
  EXPECT_EQ(
      "quento-sig: /m/tags: --next=65536: the counter goes up to 65535; the taglines after "
      "it are never used\n"
      "quento-sig: /m/tags: --next=65538: the file has 65538 taglines, 0 to 65537\n",
      files.StandardError());
  EXPECT_EQ(CounterValue(0), files.Attribute("/m/tags", kCounterAttribute));
  EXPECT_EQ(0, QuentoSig({"--next=65535", "/m/tags"}));
  EXPECT_EQ(CounterValue(65535), files.Attribute("/m/tags", kCounterAttribute));
}

// A run with something gone wrong. The setup is a plain function pointer, so its lambdas can
// capture nothing and get the fake as an argument.
struct SetupCase {
  const char *what;
  void (*setup)(FakePosixCalls &);
  std::vector<std::string> args;
  int code;
  std::string error;
};

// A listing that cannot be made is one line on standard error and exit 1;
// what was listed before a failure part way stays listed.
TEST(TaglineList, Failures) {
  const SetupCase cases[] = {
      {"the counter stays locked",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", -1); },
       {"--list", "/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n"},
      {"a missing file",
       [](FakePosixCalls &) {},
       {"--list", "/m/none"},
       1,
       "quento-sig: /m/none: No such file or directory\n"},
      {"reading fails part way",
       [](FakePosixCalls &f) { f.FailReadAt("/m/tags", 30, EIO); },
       {"--list", "/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n"},
      {"standard output's reader has gone",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kWrite, 1, EPIPE); },
       {"--list", "/m/tags"},
       1,
       "quento-sig: standard output: Broken pipe\n"},
  };
  for (const SetupCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
    c.setup(files);
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// One --next run without -o. The successful cases end with a counter other than the 1 they start
// from, so a store that did not happen shows.
struct NextCase {
  const char *what;
  std::string file;
  std::vector<std::string> args;
  int code;
  std::string error;
  uint16_t counter;  // stored after it, from 1
};

// --next stores N as the counter, or refuses with the file's facts and
// keeps it; with -o it writes tagline N at once, and the counter is N + 1.
TEST(TaglineNext, StoresTheTurnOrSaysWhyNot) {
  const std::string no_sig = "[Header]\n-- \n[Footer]\nF\n";
  const NextCase cases[] = {
      {"a tagline", kTaglines, {"--next=2", "/m/tags"}, 0, "", 2},
      {"the first, in leading zeros", kTaglines, {"--next=000", "/m/tags"}, 0, "", 0},
      {"past the last",
       kTaglines,
       {"--next=3", "/m/tags"},
       1,
       "quento-sig: /m/tags: --next=3: the file has 3 taglines, 0 to 2\n",
       1},
      {"far past the counter's range",
       kTaglines,
       {"--next=99999999999999999999999999", "/m/tags"},
       1,
       "quento-sig: /m/tags: --next=99999999999999999999999999: the file has 3 taglines, 0 to 2\n",
       1},
      {"one tagline",
       "[Sig]\nonly\n",
       {"--next=1", "/m/tags"},
       1,
       "quento-sig: /m/tags: --next=1: the file has 1 tagline, 0\n",
       1},
      {"no tagline section",
       no_sig,
       {"--next=0", "/m/tags"},
       1,
       "quento-sig: /m/tags: no tagline section; see quento-sig --list /m/tags\n",
       1},
      {"a missing file",
       kTaglines,
       {"--next=0", "/m/none"},
       1,
       "quento-sig: /m/none: No such file or directory\n",
       1},
  };
  for (const NextCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", c.file);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ("", files.StandardOutput());
    EXPECT_EQ(CounterValue(c.counter), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(c.file, files.Bytes("/m/tags"));
  }
}

TEST(TaglineNext, WithOutputWritesThatTaglineAtOnce) {
  FakePosixCalls files;
  files.AddFile("/m/tags", kTaglines);
  files.AddFile("/m/sig", "old\n");
  EXPECT_EQ(0, QuentoSig({"--next=2", "-o", "/m/sig", "/m/tags"}));
  EXPECT_EQ("-- \nHeader line\nThird tagline\nFooter line\n", files.Bytes("/m/sig"));
  EXPECT_EQ(CounterValue(3), files.Attribute("/m/tags", kCounterAttribute));
  EXPECT_EQ("", files.StandardError());
  EXPECT_EQ(0u, files.OpenDescriptors());
}

// The turn and the counter's store are one hold of the lock, which a
// store that fails or a lock that stays taken end.
TEST(TaglineNext, Failures) {
  const SetupCase cases[] = {
      {"the lock stays taken",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", -1); },
       {"--next=2", "-o", "/m/sig", "/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n"},
      {"the counter cannot be stored",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kSetxattr, 1, ENOTSUP); },
       {"--next=2", "-o", "/m/sig", "/m/tags"},
       1,
       "quento-sig: /m/tags: the counter could not be stored: Operation not supported\n"},
      {"reading fails part way",
       [](FakePosixCalls &f) { f.FailReadAt("/m/tags", 30, EIO); },
       {"--next=2", "/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n"},
  };
  for (const SetupCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.AddFile("/m/sig", "old\n");
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
    c.setup(files);
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ("old\n", files.Bytes("/m/sig"));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// quento-sig refuses a file without a tagline section, whatever it writes
// into: nothing printed, SIGFILE as it was or still missing, the counter
// kept; a follower ends with its first signature.
TEST(TaglineNext, NoTaglineSectionChangesNothing) {
  const std::vector<std::string> runs[] = {
      {"/m/tags"},
      {"-n", "/m/tags"},
      {"-o", "/m/sig", "/m/tags"},
      {"-o", "/m/new", "/m/tags"},
      {"--follow", "-o", "/m/sig", "/m/tags"},
  };
  for (const auto &args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    FakePosixCalls files;
    files.AddFile("/m/tags", "[Header]\n-- \n[sig]\nnot a marker\n[Footer]\nF\n");
    files.AddFile("/m/sig", "old\n");
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(4));
    EXPECT_EQ(1, QuentoSig(args));
    EXPECT_EQ("quento-sig: /m/tags: no tagline section; see quento-sig --list /m/tags\n",
              files.StandardError());
    EXPECT_EQ("", files.StandardOutput());
    EXPECT_EQ("old\n", files.Bytes("/m/sig"));
    EXPECT_FALSE(files.Exists("/m/new"));
    EXPECT_EQ(CounterValue(4), files.Attribute("/m/tags", kCounterAttribute));
  }
}

// Decimal digits only, at least one; a number past the counter's range
// stays past it.
TEST(TaglineNext, TurnNumbers) {
  // The refused rows hold what the C library's number readers let pass: a sign, a blank in front,
  // or digits followed by something else. The last one is a digit of another script, which is no
  // ASCII digit. For refused text the turn is not looked at.
  const struct {
    const char *text;
    bool read;
    size_t turn;
  } cases[] = {
      {"0", true, 0},     {"65535", true, 65535}, {"007", true, 7}, {"", false, 0},
      {"-1", false, 0},   {"+1", false, 0},       {" 1", false, 0}, {"1 ", false, 0},
      {"0x10", false, 0}, {"1e3", false, 0},      {"٣", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // A value found in no row, so a matching turn must have been written by the call.
    size_t turn = 12345;
    EXPECT_EQ(c.read, ReadTurnNumber(c.text, &turn));
    if (c.read) {
      EXPECT_EQ(c.turn, turn);
    }
  }
  // Too large is not the same as unreadable: the call succeeds, and the caller can say why the
  // number is refused. The 32 nines do not fit in 64 bits, and must not wrap round to a small
  // number that would pass for a valid turn.
  for (const char *past : {"65536", "99999999999999999999999999999999"}) {
    size_t turn = 0;
    EXPECT_TRUE(ReadTurnNumber(past, &turn));
    EXPECT_LT(65535u, turn);
  }
}

}  // namespace
