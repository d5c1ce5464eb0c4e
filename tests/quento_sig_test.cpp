// quento-sig in this process, beside quento, over the in-memory file system
// and attribute platform: both front ends give the same signature and move
// the same counter, and quento-sig's failures leave standard output empty.
#include "sig/quento_sig.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quento.h"
#include "pieces_model.h"
#include "posix_calls_fake.h"
#include "signatures.h"
#include "test_util.h"

namespace {

std::string WithoutCarriageReturnsBeforeLineFeeds(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// A tagline file and a counter: the select fuzz target's seed inputs (a
// flags byte, the counter low byte first, then the file), and files made of
// markers, text and the bytes the reading rules treat apart.
struct Input {
  std::string file;
  uint16_t counter;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  const std::string corpus = QUENTO_SOURCE_DIR "/fuzz/corpus/select";
  if (DIR *dir = opendir(corpus.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      std::string bytes = ReadFile(corpus + "/" + entry->d_name);
      if (entry->d_name[0] != '.' && bytes.size() >= 3)
        inputs.push_back(
            {bytes.substr(3), static_cast<uint16_t>(static_cast<unsigned char>(bytes[1]) |
                                                    static_cast<unsigned char>(bytes[2]) << 8)});
    }
    closedir(dir);
  }
  EXPECT_LT(10u, inputs.size()) << "the seed inputs of " << corpus;
  const char *const pieces[] = {"[Header]", "[Sig]", "[Footer]", "[Sig] x", "text",
                                " ",        "\n",    "\r\n",     "\r",      "\x1a"};
  unsigned seed = 7;
  for (int n = 0; n < 300; n++) {
    Input input{"", static_cast<uint16_t>(n % 7 == 0 ? 65535 : n % 5)};
    for (int i = 0; i < 40; i++) {
      seed = seed * 1103515245 + 12345;
      unsigned pick = (seed >> 16) % 12;
      input.file += pick == 10   ? std::string(1, '\0')
                    : pick == 11 ? std::string(1100, 'y')
                                 : std::string(pieces[pick]);
    }
    inputs.push_back(input);
  }
  return inputs;
}

// Over the same file and counter, quento-sig prints what quento writes with
// each CR LF as a bare LF, and leaves the counter where quento leaves it;
// with --peek it leaves the counter alone.  A file without a tagline
// section, which quento takes, quento-sig refuses, and prints nothing.
TEST(QuentoSig, PrintsWhatQuentoWritesAndMovesTheSameCounter) {
  const char kNoTagline[] =
      "quento-sig: /m/tags: no tagline section; see quento-sig --list /m/tags\n";
  for (const Input &input : Inputs()) {
    SCOPED_TRACE(::testing::PrintToString(input.file));
    SCOPED_TRACE(input.counter);
    FakePosixCalls files;
    files.AddFile("/m/tags", input.file);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(input.counter));
    ASSERT_EQ(0, Quento({"-i/m/tags", "-o/m/sig", "-aacct"}));
    const std::string signature = WithoutCarriageReturnsBeforeLineFeeds(files.Bytes("/m/sig"));
    const std::string quento_counter = files.Attribute("/m/tags", kCounterAttribute);
    const bool has_sig = ModelSigs(input.file) > 0;

    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(input.counter));
    EXPECT_EQ(has_sig ? 0 : 1, QuentoSig({"--peek", "/m/tags"}));
    EXPECT_EQ(has_sig ? signature : "", files.StandardOutput());
    EXPECT_EQ(CounterValue(input.counter), files.Attribute("/m/tags", kCounterAttribute));

    const size_t printed = files.StandardOutput().size();
    EXPECT_EQ(has_sig ? 0 : 1, QuentoSig({"/m/tags"}));
    EXPECT_EQ(has_sig ? signature : "", files.StandardOutput().substr(printed));
    EXPECT_EQ(has_sig ? quento_counter : CounterValue(input.counter),
              files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(has_sig ? "" : std::string(kNoTagline) + kNoTagline, files.StandardError());
  }
}

// A reader that goes away makes a write fail with EPIPE, reported as any
// failed write: each program ignores SIGPIPE, through the host's table,
// before it writes anything.
TEST(QuentoSig, BothProgramsTakeABrokenPipeAsAFailedWrite) {
  {
    FakePosixCalls files;
    files.AddFile("/m/tags", "[Sig]\nA\n");
    EXPECT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_TRUE(files.Ignores(SIGPIPE)) << "quento-sig";
  }
  FakePosixCalls files;
  (void)Quento({});
  EXPECT_TRUE(files.Ignores(SIGPIPE)) << "quento";
}

// The tagline sections that --list counts, and the next it names, are those
// of the reading rules written down apart, and those the rotation then
// takes: it stores the next plus one, and from the last tagline it goes on
// to the one after it, from the one after that it wraps to 0.
TEST(QuentoSig, ListsTheTaglinesThatTheRotationTakes) {
  for (const Input &input : Inputs()) {
    SCOPED_TRACE(::testing::PrintToString(input.file));
    SCOPED_TRACE(input.counter);
    FakePosixCalls files;
    files.AddFile("/m/tags", input.file);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(input.counter));
    const size_t sigs = ModelSigs(input.file);
    EXPECT_EQ(sigs > 0 ? 0 : 1, QuentoSig({"--list", "/m/tags"}));
    const std::string listed = files.StandardOutput();
    EXPECT_EQ(CounterValue(input.counter), files.Attribute("/m/tags", kCounterAttribute));
    if (sigs == 0) {
      EXPECT_NE(std::string::npos, listed.find("\n0 taglines\n"));
      continue;
    }
    const size_t next = input.counter < sigs ? input.counter : 0;
    EXPECT_NE(std::string::npos,
              listed.find("\n" + std::to_string(sigs) + (sigs == 1 ? " tagline" : " taglines") +
                          "; the next is " + std::to_string(next) + "\n"));
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(next + 1)),
              files.Attribute("/m/tags", kCounterAttribute));
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(static_cast<uint16_t>(sigs - 1)));
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(sigs)),
              files.Attribute("/m/tags", kCounterAttribute));
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
  }
}

struct SigFailureCase {
  const char *what;
  void (*setup)(FakePosixCalls &);
  std::vector<std::string> args;
  int code;
  std::string error;  // standard error
  bool prints;        // the signature reaches standard output
  bool advances;      // the counter is stored
};

// Each failure is one line on standard error and leaves nothing on standard
// output and the counter where it was; only a counter that cannot be stored
// is a warning after the signature was printed.
TEST(QuentoSig, FailuresPrintNothingAndKeepTheCounter) {
  const SigFailureCase cases[] = {
      {"the tagline file stays locked",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", -1); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n",
       false,
       false},
      {"the lock is let go of in time",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", f.now_ms + 2000); },
       {"/m/tags"},
       0,
       "",
       true,
       true},
      {"--peek takes the same lock",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", -1); },
       {"-n", "/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n",
       false,
       false},
      {"reading fails part way",
       [](FakePosixCalls &f) { f.FailReadAt("/m/tags", 30, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"reading fails before the first tagline",
       [](FakePosixCalls &f) { f.FailReadAt("/m/tags", 10, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"setting the file back to its start fails",
       [](FakePosixCalls &f) {
         // The header lies more than a buffer behind the footer found first.
         f.AddFile("/m/tags", "[Footer]\nFooter line\n" + std::string(kStreamBufferSize, '\n') +
                                  "[Header]\n-- \nHeader line\n[Sig]\nFirst tagline\n[Sig]\n"
                                  "Second tagline\n");
         f.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
         f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags");
       },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"standard output cannot be written",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kWrite, 1, EPIPE); },
       {"/m/tags"},
       1,
       "quento-sig: standard output: Broken pipe\n",
       false,
       false},
      {"standard output cannot be closed",
       // the tagline file is closed first
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kClose, 2, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: standard output: Input/output error\n",
       true,
       false},
      {"the counter cannot be stored",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kSetxattr, 1, ENOTSUP); },
       {"/m/tags"},
       0,
       "quento-sig: /m/tags: warning: the counter could not be stored: Operation not supported; "
       "the next run repeats this signature\n",
       true,
       false},
  };
  for (const SigFailureCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
    c.setup(files);
    const std::string taglines = files.Bytes("/m/tags");
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.prints ? WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)) : "",
              files.StandardOutput());
    EXPECT_EQ(CounterValue(c.advances ? 2 : 1), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(taglines, files.Bytes("/m/tags"));
  }
}

// A tagline whose signature is longer than quento-sig's buffer is passed
// over, with one warning naming it, and the run takes the next that fits,
// wrapping as the counter does; when none fits the run fails as for one such
// tagline, printing nothing and keeping the counter.  quento has no such
// limit: it writes the tagline whole.
TEST(QuentoSig, ATaglineTooLongForASignatureIsPassedOver) {
  const std::string big = "[Sig]\n" + std::string(32764, 'b') + "\n";   // 32769 with "-- \n"
  const std::string fits = "[Sig]\n" + std::string(32763, 'f') + "\n";  // 32768 with it
  const std::string file = "[Header]\n-- \n[Sig]\ns0\n" + big + "[Sig]\ns2\n" + big;
  const std::string warning = ": its signature is 32769 bytes, over 32768: left out\n";
  const struct {
    const char *what;
    std::string file;
    std::vector<std::string> args;
    uint16_t counter;
    int code;
    std::string printed;
    std::string error;
    uint16_t stored;
  } cases[] = {
      {"the next one",
       file,
       {"/m/tags"},
       1,
       0,
       "-- \ns2\n",
       "quento-sig: /m/tags: tagline 1" + warning,
       3},
      {"the last: the first",
       file,
       {"/m/tags"},
       3,
       0,
       "-- \ns0\n",
       "quento-sig: /m/tags: tagline 3" + warning,
       1},
      {"two in a row, each told",
       "[Header]\n-- \n" + big + big + fits,
       {"/m/tags"},
       0,
       0,
       "-- \n" + fits.substr(6),
       "quento-sig: /m/tags: tagline 0" + warning + "quento-sig: /m/tags: tagline 1" + warning,
       3},
      {"--peek tells and keeps the counter",
       file,
       {"-n", "/m/tags"},
       1,
       0,
       "-- \ns2\n",
       "quento-sig: /m/tags: tagline 1" + warning,
       1},
      {"none fits",
       "[Header]\n-- \n" + big + big,
       {"/m/tags"},
       1,
       1,
       "",
       "quento-sig: /m/tags: signature longer than 32768 bytes\n",
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", c.file);
    files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(c.counter));
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.printed, files.StandardOutput());
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(CounterValue(c.stored), files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }

  FakePosixCalls files;
  files.AddFile("/m/tags", file);
  files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
  ASSERT_EQ(0, QuentoSig({"-o", "/m/sig", "/m/tags"}));
  EXPECT_EQ("-- \ns2\n", files.Bytes("/m/sig"));
  files.SetAttribute("/m/tags", kCounterAttribute, CounterValue(1));
  ASSERT_EQ(0, Quento({"-i/m/tags", "-o/m/sig", "-aacct"}));
  EXPECT_EQ("-- \n" + big.substr(6), WithoutCarriageReturnsBeforeLineFeeds(files.Bytes("/m/sig")));
  EXPECT_EQ(CounterValue(2), files.Attribute("/m/tags", kCounterAttribute));
}

// ~/.taglines takes a HOME of up to 249 bytes; one more would not fit the
// tagline file's setting.
TEST(QuentoSig, TheDefaultFileUnderAHomeAtItsLimitAndOneByteOver) {
  ScopedEnv named("QUENTO_TAGLINES", nullptr);
  for (size_t length : {249u, 250u}) {
    SCOPED_TRACE(length);
    FakePosixCalls files;
    const std::string home = "/" + std::string(length - 1, 'h');
    files.AddFile(home + "/.taglines", kTaglines);
    ScopedEnv set_home("HOME", home.c_str());
    EXPECT_EQ(length == 249 ? 0 : 1, QuentoSig({}));
    EXPECT_EQ(length == 249 ? "" : "quento-sig: ~/.taglines: name longer than 259 bytes\n",
              files.StandardError());
    EXPECT_EQ(length == 249 ? WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature) : "",
              files.StandardOutput());
  }
}

// A name too long for one line is shortened so that the reason, and the
// line feed, survive.
TEST(QuentoSig, AMessageLongerThanALineIsOneLineWithItsReason) {
  FakePosixCalls files;
  const std::string name(1100, 'f');
  EXPECT_EQ(1, QuentoSig({name}));
  const std::string error = files.StandardError();
  const std::string reason = ": name longer than 259 bytes\n";
  EXPECT_EQ(size_t{kPrintBufferSize} - 1, error.size());
  EXPECT_EQ(0u, error.find("quento-sig: ffff"));
  EXPECT_EQ(error.size() - reason.size(), error.find(reason));
  EXPECT_EQ(std::string::npos, error.find('\0'));
}

// What a follower of sig says once its first signature is written; origin
// says why it follows sig when no -o names it.
static std::string StartLine(const std::string &sig, const std::string &origin = "") {
  return "quento-sig: following " + sig + (origin.empty() ? "" : " (" + origin + ")") +
         " with the taglines of /m/tags; the next signature is written after each read\n";
}

// The follower in this process: what other programs do is a timeline on
// the fake clock, and each check runs at its time while the follower waits.
class QuentoSigFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.AddFile("/m/tags", kTaglines);
    files_.AddProcess(files_.pid, 5555);
  }

  static std::string Printed(int n) { return WithoutCarriageReturnsBeforeLineFeeds(Tagline(n)); }

  // Checks at ms that SIGFILE holds the signature of tagline n.
  void ExpectAt(long long ms, int n, const std::string &path = "/m/sig") {
    files_.At(ms,
              [this, ms, n, path] { EXPECT_EQ(Printed(n), files_.Bytes(path)) << "at " << ms; });
  }
  void ReadAt(long long ms, const std::string &path = "/m/sig") {
    files_.At(ms, [this, path] {
      files_.ReaderOpens(path);
      files_.ReaderCloses(path);
    });
  }
  int Follow(const std::string &sig = "/m/sig") {
    return QuentoSig({"--follow", "-o", sig, "/m/tags"});
  }
  void StopAt(long long ms) {
    files_.At(ms, [this] { files_.Signal(SIGTERM); });
  }

  FakePosixCalls files_;
};

// The first signature is written at the start; each read is followed by the
// next signature once the file has been left alone for 0.2 s, in a new file
// renamed onto the name.  Reads close together take one.  A reader that
// opened the file before a rotation, and closes it after, read the file that
// the rotation replaced: its close is no read.
TEST_F(QuentoSigFollow, EachReadGetsTheNextSignatureInANewFile) {
  ExpectAt(1001, 0);
  ReadAt(1100);
  ExpectAt(1299, 0);
  ExpectAt(1301, 1);
  ReadAt(2000);
  ReadAt(2150);  // within the quiet time of the first: one rotation
  ExpectAt(2349, 1);
  ExpectAt(2351, 2);
  files_.At(2355, [this] { EXPECT_TRUE(files_.Blocks(SIGTERM)); });
  files_.At(3000, [this] { files_.ReaderOpens("/m/sig"); });  // like less
  ReadAt(3010);
  ExpectAt(3211, 0);
  files_.At(4000, [this] { files_.ReaderCloses("/m/sig"); });
  ExpectAt(4500, 0);
  files_.At(5000, [this] { files_.LoseEvents(); });  // a lost event may have been a read
  ExpectAt(5201, 1);
  files_.At(5300, [this] {
    EXPECT_EQ(1u, files_.FileWatches());  // the last signature's alone
    EXPECT_TRUE(files_.HasFileWatch("/m/sig"));
  });
  StopAt(6000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(CounterValue(2),
            files_.Attribute("/m/tags", kCounterAttribute));  // five turns of three taglines
  EXPECT_EQ(StartLine("/m/sig"), files_.StandardError());
  EXPECT_EQ("", files_.StandardOutput());
  EXPECT_EQ("/m", files_.Watched());
  // Five signatures, each exchanged with the file under the name but the
  // first, renamed: none was there.
  EXPECT_EQ(5, files_.Count(FakePosixCalls::kRenameat));
  EXPECT_FALSE(files_.Exists("/m/.sig.new"));
  EXPECT_EQ(HolderText(4242, 5555, "1"),
            files_.Bytes("/m/.sig.follow"));  // kept, for --list to name
  EXPECT_EQ(0u, files_.OpenDescriptors());
  EXPECT_FALSE(files_.Blocks(SIGTERM));
}

// The kernel merges an event alike the last one queued and not yet read:
// two readers' opens, or their closes, can come as one.  The first close of
// the file that the opens found is a read.
TEST_F(QuentoSigFollow, ReadersWhoseEventsComeTogether) {
  files_.At(1100, [this] {
    files_.ReaderOpens("/m/sig");
    files_.ReaderOpens("/m/sig");  // merged: one open seen
    files_.ReaderCloses("/m/sig");
  });
  ExpectAt(1301, 1);
  files_.At(1500, [this] { files_.ReaderCloses("/m/sig"); });  // of the file replaced
  ExpectAt(2000, 1);
  files_.At(3000, [this] { files_.ReaderOpens("/m/sig"); });
  files_.At(3010, [this] { files_.ReaderOpens("/m/sig"); });
  files_.At(3020, [this] {
    files_.ReaderCloses("/m/sig");
    files_.ReaderCloses("/m/sig");  // merged: one close seen
  });
  ExpectAt(3221, 2);
  StopAt(5000);
  EXPECT_EQ(0, Follow());
}

// Its own new files and renames, and other files of the directory (the
// tagline file beside it), start no rotation.
TEST_F(QuentoSigFollow, ItsOwnWritesAndOtherFilesStartNoRotation) {
  files_.AddFile("/m/sig2", "another\n");
  ReadAt(1100, "/m/tags");
  ReadAt(1200, "/m/sig2");
  ReadAt(1250, "/m/.sig.follow");
  ExpectAt(1500, 0);
  StopAt(3000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(1, files_.Count(FakePosixCalls::kRenameat));  // one signature written
  EXPECT_EQ(Printed(0), files_.Bytes("/m/sig"));
}

// A directory that another program makes under the name is neither
// replaced nor moved aside: each step fails, and the directory stays.
TEST_F(QuentoSigFollow, ADirectoryUnderTheNameStays) {
  files_.At(1100, [this] {
    files_.Remove("/m/sig");
    files_.AddFile("/m/sig/kept", "kept\n");
  });
  files_.At(1400, [this] {
    EXPECT_EQ("kept\n", files_.Bytes("/m/sig/kept"));
    EXPECT_FALSE(files_.Exists("/m/.sig.new"));
    EXPECT_EQ(StartLine("/m/sig") + "quento-sig: /m/sig: Is a directory; trying again\n",
              files_.StandardError());
  });
  StopAt(1500);
  EXPECT_EQ(0, Follow());
}

// A removed file that does not come back within the quiet time is written
// anew: a mail client that finds none would send no signature.  A file that
// another program puts in its place keeps its bytes until it is read.
TEST_F(QuentoSigFollow, ARemovedFileIsWrittenAgainAndAReplacedOneKeptUntilRead) {
  files_.At(1100, [this] { files_.Remove("/m/sig"); });
  files_.At(1299, [this] { EXPECT_FALSE(files_.Exists("/m/sig")); });
  ExpectAt(1301, 1);
  files_.At(2000, [this] {
    files_.AddFile("/m/edited", "my own signature\n");
    files_.Rename("/m/edited", "/m/sig");
  });
  files_.At(2500, [this] { EXPECT_EQ("my own signature\n", files_.Bytes("/m/sig")); });
  ReadAt(3000);
  ExpectAt(3201, 2);
  files_.At(4000, [this] { files_.Remove("/m/sig"); });
  files_.At(4100, [this] {
    files_.AddFile("/m/edited", "back in time\n");
    files_.Rename("/m/edited", "/m/sig");
  });
  files_.At(4500, [this] { EXPECT_EQ("back in time\n", files_.Bytes("/m/sig")); });
  StopAt(5000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(CounterValue(3), files_.Attribute("/m/tags", kCounterAttribute));
}

// A link put under the name is replaced by the next signature, never
// written through: the file it leads to stays as it was.
TEST_F(QuentoSigFollow, ALinkPutUnderTheNameIsReplacedNotWrittenThrough) {
  files_.AddFile("/m/notes", "my notes\n");
  ReadAt(1100);
  files_.At(1200, [this] {
    files_.Remove("/m/sig");
    files_.Symlink("notes", "/m/sig");
  });
  ExpectAt(1401, 1);
  StopAt(2000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ("my notes\n", files_.Bytes("/m/notes"));
  EXPECT_FALSE(files_.IsSymlink("/m/sig"));
}

// A link given as SIGFILE is followed once, at the start: the file it leads
// to, relative to the link's directory, is the one rotated.
TEST_F(QuentoSigFollow, ALinkGivenAsTheFileIsFollowedOnce) {
  files_.AddDirectory("/m/real");
  files_.Symlink("real/sig", "/m/link");
  files_.cwd = "/m/real";
  ReadAt(1100, "/m/real/sig");
  ExpectAt(1301, 1, "/m/real/sig");
  StopAt(2000);
  EXPECT_EQ(0, Follow("../link"));
  EXPECT_TRUE(files_.IsSymlink("/m/link"));
  EXPECT_EQ("/m/real", files_.Watched());
}

// The links that the follower follows itself are judged as the kernel
// judges those it follows where fs.protected_symlinks is set, at each hop,
// against the link's own directory, whatever the setting, and for the
// superuser too: another user's link in a sticky directory that others may
// write is refused, unless the directory's owner owns it.  Write for the
// group does not count.
TEST(QuentoSig, LinksOfOthersAreFollowedAsTheKernelFollowsThem) {
  const struct {
    const char *what;
    mode_t mode;  // of the link's directory, /t
    uid_t dir_owner, link_owner, user;
    bool followed;
  } cases[] = {
      {"the user's own link in /tmp", 01777, 0, 1000, 1000, true},
      {"another user's link in /tmp", 01777, 0, 1001, 1000, false},
      {"the directory owner's link", 01777, 1001, 1001, 1000, true},
      {"root's link in /tmp", 01777, 0, 0, 1000, true},
      {"another user's link, for root", 01777, 1001, 1002, 0, false},
      {"another user's link in a sticky directory that only its group writes", 01770, 0, 1001, 1000,
       true},
      {"another user's link in a directory that others write, without the sticky bit", 0777, 0,
       1001, 1000, true},
      {"another user's link in a sticky directory that others only search", 01755, 0, 1001, 1000,
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.uid = c.user;
    files.AddFile("/m/tags", kTaglines);
    files.SetOwner("/m/tags", c.user);
    files.AddDirectory("/t");
    files.SetMode("/t", c.mode);
    files.SetOwner("/t", c.dir_owner);
    files.Symlink("/t/second", "/t/sig");  // two hops: the second link is the one judged
    files.SetOwner("/t/sig", c.user);
    files.Symlink("/m/sig", "/t/second");
    files.SetOwner("/t/second", c.link_owner);
    files.At(1100, [&files] { files.Signal(SIGTERM); });
    EXPECT_EQ(c.followed ? 0 : 1, QuentoSig({"-f", "-o", "/t/sig", "/m/tags"}));
    EXPECT_EQ(c.followed ? "quento-sig: following /t/sig with the taglines of /m/tags; the next "
                           "signature is written after each read\n"
                         : "quento-sig: /t/sig: another user's link in a sticky directory "
                           "that others may write: not followed\n",
              files.StandardError());
    EXPECT_EQ(c.followed, files.Exists("/m/sig"));
  }
}

// The lock file tells what the followed file holds: the tagline of the last
// signature, or another program's file once one arrives.  One removed is
// made again, with the same, and the follower goes on.
TEST_F(QuentoSigFollow, TheLockFileTellsWhatTheFileHoldsAndIsMadeAgain) {
  const std::string lock = "/m/.sig.follow";
  files_.At(1100, [this, lock] {
    EXPECT_EQ(HolderText(4242, 5555, "0"), files_.Bytes(lock));
    files_.Remove(lock);
  });
  files_.At(1200, [this, lock] { EXPECT_EQ(HolderText(4242, 5555, "0"), files_.Bytes(lock)); });
  files_.At(1300, [this] {
    files_.AddFile("/m/theirs", "theirs\n");
    files_.Rename("/m/theirs", "/m/sig");
  });
  files_.At(1400, [this, lock] { EXPECT_EQ(HolderText(4242, 5555, "none"), files_.Bytes(lock)); });
  ReadAt(1500);
  ExpectAt(1701, 1);
  files_.At(1702, [this, lock] { EXPECT_EQ(HolderText(4242, 5555, "1"), files_.Bytes(lock)); });
  StopAt(2000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(StartLine("/m/sig"), files_.StandardError());
  EXPECT_EQ(0u, files_.OpenDescriptors());
}

// A failure that goes on is told once; once a signature is written again,
// the same failure is news again, and told.
TEST_F(QuentoSigFollow, TheSameFailureAfterWrittenAgainIsToldAgain) {
  for (long long at : {1100, 3100}) {
    files_.At(at, [this] {
      files_.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags");
      files_.ReaderOpens("/m/sig");
      files_.ReaderCloses("/m/sig");
    });
  }
  ExpectAt(2400, 1);
  ExpectAt(4400, 2);
  StopAt(5000);
  EXPECT_EQ(0, Follow());
  const std::string twice =
      "quento-sig: /m/tags: Input/output error; trying again\n"
      "quento-sig: /m/sig: written again\n";
  EXPECT_EQ(StartLine("/m/sig") + twice + twice, files_.StandardError());
}

// A path that cannot be looked at for a moment is no move: the step fails,
// with its line, and is tried again.
TEST_F(QuentoSigFollow, ADirectoryThatCannotBeLookedAtIsAFailedStep) {
  ReadAt(1100);
  files_.At(1250, [this] { files_.FailCall(FakePosixCalls::kStat, 1, EACCES, "/m"); });
  ExpectAt(1350, 0);
  ExpectAt(2400, 1);
  StopAt(3000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(
      StartLine("/m/sig") +
          "quento-sig: /m/sig: its directory cannot be looked at: Permission denied; trying again\n"
          "quento-sig: /m/sig: written again\n",
      files_.StandardError());
}

// The follower's files take SIGFILE's permission bits when it owns SIGFILE,
// else those a new file gets, and keep them.
TEST_F(QuentoSigFollow, ItsFilesKeepTheModeOfTheFileOrOfANewOne) {
  files_.AddFile("/m/sig", "old\n");
  files_.SetMode("/m/sig", 0600);
  ReadAt(1100);
  files_.At(1301, [this] {
    EXPECT_EQ(Printed(1), files_.Bytes("/m/sig"));
    EXPECT_EQ(mode_t{0600}, files_.ModeOf("/m/sig"));
  });
  StopAt(2000);
  EXPECT_EQ(0, Follow());

  files_.Remove("/m/sig");
  files_.umask = 027;
  files_.At(files_.now_ms + 10, [this] { EXPECT_EQ(mode_t{0640}, files_.ModeOf("/m/sig")); });
  StopAt(files_.now_ms + 100);
  EXPECT_EQ(0, Follow());
}

// A step that fails after the first signature is tried again after a
// second, the wait doubling; a failure is told once, ending in "trying
// again", and the first signature written after it says so.  A file that
// stays away comes back once the step succeeds.
TEST_F(QuentoSigFollow, AFailedStepIsTriedAgainAndToldOnce) {
  files_.At(1050, [this] {
    files_.Remove("/m/sig");
    files_.Rename("/m/tags", "/m/away");
  });
  files_.At(1249, [this] { EXPECT_EQ(StartLine("/m/sig"), files_.StandardError()); });
  files_.At(1251, [this] {
    EXPECT_EQ(
        StartLine("/m/sig") + "quento-sig: /m/tags: No such file or directory; trying again\n",
        files_.StandardError());
  });
  files_.At(3000, [this] { files_.Rename("/m/away", "/m/tags"); });  // after 1250 and 2250
  files_.At(4249, [this] { EXPECT_FALSE(files_.Exists("/m/sig")); });
  ExpectAt(4251, 1);
  files_.At(4300, [this] {
    EXPECT_EQ(StartLine("/m/sig") +
                  "quento-sig: /m/tags: No such file or directory; trying again\n"
                  "quento-sig: /m/sig: written again\n",
              files_.StandardError());
    files_.FailCall(FakePosixCalls::kOpenat, 1, EACCES);
    files_.FailCall(FakePosixCalls::kRenameat, 1, ENOSPC);
  });
  ReadAt(5000);  // fails at 5200, then at 6200, then is written at 8200
  ExpectAt(8199, 1);
  ExpectAt(8201, 2);
  StopAt(9000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(StartLine("/m/sig") +
                "quento-sig: /m/tags: No such file or directory; trying again\n"
                "quento-sig: /m/sig: written again\n"
                "quento-sig: /m/sig: Permission denied; trying again\n"
                "quento-sig: /m/sig: No space left on device; trying again\n"
                "quento-sig: /m/sig: written again\n",
            files_.StandardError());
  EXPECT_EQ(CounterValue(3), files_.Attribute("/m/tags", kCounterAttribute));
  EXPECT_FALSE(files_.Exists("/m/.sig.new"));
}

// The same failure again and again is one line.
TEST_F(QuentoSigFollow, TheSameFailureIsToldOnce) {
  files_.At(1050, [this] { files_.Rename("/m/tags", "/m/away"); });
  ReadAt(1100);
  files_.At(20000, [this] { files_.Rename("/m/away", "/m/tags"); });
  ExpectAt(32299, 0);  // tried at 1300, 2300, 4300, 8300, 16300, then 32300
  ExpectAt(32301, 1);
  StopAt(33000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(StartLine("/m/sig") +
                "quento-sig: /m/tags: No such file or directory; trying again\n"
                "quento-sig: /m/sig: written again\n",
            files_.StandardError());
}

// A signal that the process ignores, as under nohup, stays ignored and is
// not taken as a stop.
TEST_F(QuentoSigFollow, AnIgnoredHangUpIsNoStop) {
  files_.IgnoreSignal(SIGHUP);
  files_.At(1100, [this] {
    EXPECT_FALSE(files_.Blocks(SIGHUP));
    files_.Signal(SIGHUP);
  });
  ReadAt(1200);
  ExpectAt(1401, 1);
  StopAt(2000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(2000, files_.now_ms);
}

struct FollowEndCase {
  const char *what;
  std::function<void(FakePosixCalls &)> setup;
  int code;
  std::string error;
  std::string file;  // SIGFILE afterwards
};

// What ends a follower: a stop signal, between two signatures, with 0; the
// first signature failing, a watch that cannot be had or fails, or a
// directory that moves or goes, with one line and 1.  The first signature's
// failure makes no file.
TEST(QuentoSig, HowAFollowerEnds) {
  const std::string first = WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature);
  const std::string start = StartLine("/m/sigs/sig");
  // clang-format off
  const FollowEndCase cases[] = {
      {"a hang-up in the quiet time after a read",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] { f.ReaderOpens("/m/sigs/sig"); f.ReaderCloses("/m/sigs/sig"); });
         f.At(1150, [&f] { f.Signal(SIGHUP); });
       },
       0, start, first},
      {"an interrupt", [](FakePosixCalls &f) { f.At(1100, [&f] { f.Signal(SIGINT); }); }, 0, start,
       first},
      {"the first signature fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags"); },
       1, "quento-sig: /m/tags: Input/output error\n", "<missing>"},
      {"the first signature is too long",
       [](FakePosixCalls &f) {
         f.AddFile("/m/tags", "[Sig]\n" + std::string(kStreamBufferSize + 1, 'x') + "\n");
       },
       1, "quento-sig: /m/tags: signature longer than 32768 bytes\n", "<missing>"},
      {"no watch to be had",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kInotifyInit, 1, EMFILE); },
       1, "quento-sig: /m/sigs/sig: the user's inotify instances are used up "
          "(fs.inotify.max_user_instances)\n", "<missing>"},
      {"no watches left",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kInotifyAddWatch, 1, ENOSPC); },
       1, "quento-sig: /m/sigs/sig: the user's inotify watches are used up "
          "(fs.inotify.max_user_watches)\n", "<missing>"},
      {"its lock file is removed, and a second follower holds the new one",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] {
           f.Remove("/m/sigs/.sig.follow");
           f.AddFile("/m/sigs/.sig.follow", HolderText(777, 9, "none"));
           f.AddProcess(777, 9);
           f.HoldLock("/m/sigs/.sig.follow", -1);
         });
       },
       3, start + "quento-sig: /m/sigs/sig: already followed by quento-sig (process 777)\n",
       first},
      {"its lock file is removed, and no new one can be made",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] {
           f.Remove("/m/sigs/.sig.follow");
           f.FailCall(FakePosixCalls::kOpenat, 1, EACCES);
         });
       },
       1, start + "quento-sig: .sig.follow: Permission denied\n", first},
      {"the watch cannot be read",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] {
           f.FailCall(FakePosixCalls::kRead, 1, EIO);
           f.ReaderOpens("/m/sigs/sig");
         });
       },
       1, start + "quento-sig: /m/sigs/sig: Input/output error\n", first},
      {"the clock fails",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] { f.FailCall(FakePosixCalls::kClockGettime, 1, EINVAL); });
       },
       1, start + "quento-sig: /m/sigs/sig: Invalid argument\n", first},
      {"the directory goes",
       [](FakePosixCalls &f) { f.At(1100, [&f] { f.RemoveWatchedDirectory(); }); },
       1, start + "quento-sig: /m/sigs/sig: its directory moved or was removed\n", "<missing>"},
      {"the directory is renamed",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] { f.MoveDirectory("/m/sigs", "/m/old"); f.AddDirectory("/m/sigs"); });
       },
       1, start + "quento-sig: /m/sigs/sig: its directory moved or was removed\n", "<missing>"},
      {"a directory above it is renamed, which the watch does not tell",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] {
           f.MoveDirectory("/m", "/m.old");
           f.AddFile("/m/tags", kTaglines);
           f.AddDirectory("/m/sigs");
         });
         f.At(1200, [&f] { f.ReaderOpens("/m.old/sigs/sig"); f.ReaderCloses("/m.old/sigs/sig"); });
       },
       1, start + "quento-sig: /m/sigs/sig: its directory moved or was removed\n", "<missing>"},
  };
  // clang-format on
  for (const FollowEndCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.AddDirectory("/m/sigs");
    c.setup(files);
    long long started = files.now_ms;
    EXPECT_EQ(c.code, QuentoSig({"-f", "--output=/m/sigs/sig", "/m/tags"}));
    EXPECT_GT(started + 2000, files.now_ms) << "ended within a second of its cause";
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.file, files.Bytes("/m/sigs/sig"));
    EXPECT_FALSE(files.Exists("/m/sigs/.sig.new"));
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

struct FollowStartCase {
  const char *what;
  std::function<void(FakePosixCalls &)> setup;
  int code;
  std::string error;
};

// What a follower finds at its start: a second follower of the file, a file
// it would take over, or names of its own that are in the way, end it at
// once; a leftover of its own is cleared, and a file system without locks
// is a warning.
TEST(QuentoSig, WhatAFollowerFindsAtItsStart) {
  const std::string long_name(248, 's');
  // clang-format off
  const FollowStartCase cases[] = {
      {"another follower holds the file",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", HolderText(777, 9, "2"));
         f.AddProcess(777, 9);
         f.HoldLock("/m/.sig.follow", -1);
       },
       3, "quento-sig: /m/sig: already followed by quento-sig (process 777)\n"},
      {"another follower that has not written its process id yet",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", "");
         f.HoldLock("/m/.sig.follow", -1);
       },
       3, "quento-sig: /m/sig: already followed by another quento-sig\n"},
      {"another follower, and the process id of one that ended",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", HolderText(777, 9, "2"));
         f.AddProcess(777, 10);  // a later process of the same id
         f.HoldLock("/m/.sig.follow", -1);
       },
       3, "quento-sig: /m/sig: already followed by another quento-sig\n"},
      {"a lock file with another name",
       [](FakePosixCalls &f) {
         f.AddFile("/m/notes", "mine\n");
         f.Link("/m/notes", "/m/.sig.follow");
       },
       1, "quento-sig: .sig.follow: Has another name besides (a hard link): not the follower's to "
          "lock\n"},
      {"a directory of another user's",
       [](FakePosixCalls &f) { f.SetOwner("/m", 1001); },
       1, "quento-sig: /m/sig: in a directory of another user's, which the follower does not "
          "write into\n"},
      {"a directory that others may write",
       [](FakePosixCalls &f) { f.SetMode("/m", 0757); },
       1, "quento-sig: /m/sig: in a directory that others may write, which the follower does "
          "not write into\n"},
      {"a directory that its group may write, a group of others' too",
       [](FakePosixCalls &f) { f.SetMode("/m", 02775); },
       1, "quento-sig: /m/sig: in a directory that others may write, which the follower does "
          "not write into\n"},
      {"another user's link in a sticky directory that others may write",
       [](FakePosixCalls &f) {
         f.SetMode("/m", 01777);
         f.AddFile("/m/mine", "mine\n");
         f.SetOwner("/m/mine", 1000);
         f.Symlink("/m/mine", "/m/sig");
         f.SetOwner("/m/sig", 1001);
       },
       1, "quento-sig: /m/sig: another user's link in a sticky directory that others may write: "
          "not followed\n"},
      {"another user's file",
       [](FakePosixCalls &f) {
         f.AddFile("/m/sig", "theirs\n");
         f.SetOwner("/m/sig", 1001);
       },
       1, "quento-sig: /m/sig: owned by another user: following it would take it over\n"},
      {"a lock file of another user's that anyone may write",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", "");
         f.SetOwner("/m/.sig.follow", 1001);
         f.SetMode("/m/.sig.follow", 0666);
       },
       1, "quento-sig: .sig.follow: Not a regular file of this user's\n"},
      {"a lock file that is a link",
       [](FakePosixCalls &f) { f.Symlink("/m/tags", "/m/.sig.follow"); },
       1, "quento-sig: .sig.follow: Too many levels of symbolic links\n"},
      {"a directory where its new files go",
       [](FakePosixCalls &f) { f.AddDirectory("/m/.sig.new"); },
       1, "quento-sig: .sig.new: is in the way of the follower's new files\n"},
      {"a name too long for its files beside it",
       [long_name](FakePosixCalls &f) { f.AddFile("/m/" + long_name, ""); },
       1, "quento-sig: /m/" + long_name +
              ": name longer than 247 bytes: the follower's files beside it would not fit\n"},
      {"a directory it cannot open",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kOpen, 1, EACCES); },
       1, "quento-sig: /m/sig: Permission denied\n"},
  };
  // clang-format on
  for (const FollowStartCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    c.setup(files);
    bool long_one = c.error.find("247") != std::string::npos;
    EXPECT_EQ(c.code, QuentoSig({"-f", "-o", long_one ? "/m/" + long_name : "/m/sig", "/m/tags"}));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ("", files.StandardOutput());
    EXPECT_EQ(0u, (files.Attribute("/m/tags", kCounterAttribute) != "<none>")) << "no tagline used";
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// A new file that a killed follower left is its own and is removed; on a
// file system without locks the follower goes on after one warning.
TEST_F(QuentoSigFollow, ALeftoverIsClearedAndMissingLocksAreAWarning) {
  files_.AddFile("/m/.sig.new", "half a sig");
  files_.AddFile("/m/.sig.follow", "");
  files_.RefuseLocks("/m/.sig.follow", ENOLCK);
  ExpectAt(1001, 0);
  StopAt(2000);
  EXPECT_EQ(0, Follow());
  EXPECT_FALSE(files_.Exists("/m/.sig.new"));
  EXPECT_EQ(
      "quento-sig: /m/sig: warning: no locks here: a second follower of this file would not be "
      "kept out\n" +
          StartLine("/m/sig"),
      files_.StandardError());
}

// A follower passes over a tagline too long for a signature as a run does,
// at each turn of the rotation, and writes the next one.
TEST_F(QuentoSigFollow, PassesOverATaglineTooLongForASignature) {
  files_.AddFile("/m/tags",
                 "[Sig]\nA\n[Sig]\n" + std::string(kStreamBufferSize, 'b') + "\n[Sig]\nC\n");
  files_.At(1001, [this] { EXPECT_EQ("A\n", files_.Bytes("/m/sig")); });
  ReadAt(1100);
  files_.At(1301, [this] { EXPECT_EQ("C\n", files_.Bytes("/m/sig")); });
  ReadAt(2000);
  files_.At(2201, [this] { EXPECT_EQ("A\n", files_.Bytes("/m/sig")); });
  ReadAt(3000);
  files_.At(3201, [this] { EXPECT_EQ("C\n", files_.Bytes("/m/sig")); });
  StopAt(4000);
  EXPECT_EQ(0, Follow());
  const std::string warning =
      "quento-sig: /m/tags: tagline 1: its signature is 32769 bytes, over 32768: left out\n";
  EXPECT_EQ(StartLine("/m/sig") + warning + warning, files_.StandardError());
  EXPECT_EQ(CounterValue(3), files_.Attribute("/m/tags", kCounterAttribute));
}

// Without --follow, -o writes one signature into the file in place, as
// quento does with its signature file, but with bare line feeds.
// --next=N -o stores N and writes tagline N under one hold of the tagline
// file's lock: another rotation, which can run only once the lock is let
// go, finds tagline N written and N + 1 next, and never takes N itself.
TEST(QuentoSig, NextWithOutputHoldsTheLockUntilItHasWritten) {
  FakePosixCalls files;
  files.AddFile("/m/tags", kTaglines);
  std::vector<std::string> found;  // what another rotation would find
  files.WhenUnlocked("/m/tags", [&files, &found] {
    found.push_back(files.Bytes("/m/sig") + files.Attribute("/m/tags", kCounterAttribute));
  });
  EXPECT_EQ(0, QuentoSig({"--next=1", "-o", "/m/sig", "/m/tags"}));
  ASSERT_FALSE(found.empty());
  for (const std::string &state : found)
    EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)) + CounterValue(2), state);
}

TEST(QuentoSig, WritesIntoAFileInPlace) {
  FakePosixCalls files;
  files.AddFile("/m/tags", kTaglines);
  files.AddFile("/m/sig", std::string(500, 'o'));
  ASSERT_EQ(0, QuentoSig({"-o", "/m/sig", "/m/tags"}));
  const std::string first = WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature);
  EXPECT_EQ(first, files.Bytes("/m/sig"));
  EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
  EXPECT_EQ("", files.StandardOutput());

  // A failure before the write leaves the file as it was.
  files.Link("/m/tags", "/m/link");
  files.HoldLock("/m/sig", -1);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } failures[] = {
      {{"-o", "/m/sig", "/m/none"}, "quento-sig: /m/none: No such file or directory\n"},
      {{"-o", "/m/link", "/m/tags"}, "quento-sig: /m/link: is the tagline file\n"},
      {{"-o", "/m/sig", "/m/tags"},
       "quento-sig: /m/sig: still locked by another run after 10 seconds\n"},
      {{"-o", "/m/no/sig", "/m/tags"}, "quento-sig: /m/no/sig: No such file or directory\n"},
  };
  for (const auto &f : failures) {
    SCOPED_TRACE(f.error);
    size_t before = files.StandardError().size();
    EXPECT_EQ(1, QuentoSig(f.args));
    EXPECT_EQ(f.error, files.StandardError().substr(before));
    EXPECT_EQ(first, files.Bytes("/m/sig"));
    EXPECT_EQ(CounterValue(1), files.Attribute("/m/tags", kCounterAttribute));
  }
  EXPECT_EQ(kTaglines, files.Bytes("/m/tags"));

  // A file that is not there is made only once its signature is whole.
  files.FailReadAt("/m/tags", 20, EIO);
  EXPECT_EQ(1, QuentoSig({"-o", "/m/new", "/m/tags"}));
  EXPECT_FALSE(files.Exists("/m/new"));
  files.FailReadAt("/m/tags", 1000, EIO);
  EXPECT_EQ(0, QuentoSig({"-o", "/m/new", "/m/tags"}));
  EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)), files.Bytes("/m/new"));
}

struct PeekCase {
  const char *what;
  std::function<void(FakePosixCalls &)> setup;
  std::string sigfile;  // as given to -o
  int code;
  std::string printed;
  std::string error;
};

// --peek -o prints what SIGFILE holds, whole, and says on standard error
// whether a follower holds it, from the lock file beside the file that a
// link leads to.  It reads no tagline file and no counter, and changes no
// file; anything but a regular file that it may write is refused, with its
// reason, and nothing printed.
TEST(QuentoSig, PeekingAtTheSignatureFileChangesNothing) {
  const std::string held = "next one\n";
  const std::string no_follower =
      "quento-sig: /m/sig: no follower: this is the last signature written, which a message may "
      "have used\n";
  const std::string followed =
      "quento-sig: /m/sig: followed by quento-sig (process 777): this is the next message's "
      "signature\n";
  // clang-format off
  const PeekCase cases[] = {
      {"no lock file", [](FakePosixCalls &) {}, "/m/sig", 0, held, no_follower},
      {"a lock file that nobody holds",
       [](FakePosixCalls &f) { f.AddFile("/m/.sig.follow", "777\n"); },
       "/m/sig", 0, held, no_follower},
      {"a follower holds its lock",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", HolderText(777, 9, "0"));
         f.AddProcess(777, 9);
         f.HoldLock("/m/.sig.follow", -1);
       },
       "/m/sig", 0, held, followed},
      {"a follower's lock file that names a process since ended",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", HolderText(777, 9, "0"));
         f.HoldLock("/m/.sig.follow", -1);
       },
       "/m/sig", 0, held,
       "quento-sig: /m/sig: followed by quento-sig: this is the next message's signature\n"},
      {"a follower whose process id cannot be read",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", "");
         f.HoldLock("/m/.sig.follow", -1);
       },
       "/m/sig", 0, held,
       "quento-sig: /m/sig: followed by quento-sig: this is the next message's signature\n"},
      {"a link to a followed file: its lock file is beside the file",
       [](FakePosixCalls &f) {
         f.Symlink("/m/sig", "/m/link");
         f.AddFile("/m/.sig.follow", HolderText(777, 9, "0"));
         f.AddProcess(777, 9);
         f.HoldLock("/m/.sig.follow", -1);
         f.AddFile("/m/.link.follow", "");
       },
       "/m/link", 0, held,
       "quento-sig: /m/link: followed by quento-sig (process 777): this is the next message's "
       "signature\n"},
      {"a lock file that cannot be opened",
       [](FakePosixCalls &f) {
         f.AddFile("/m/.sig.follow", "777\n");
         f.FailCall(FakePosixCalls::kOpenat, 1, EACCES);
       },
       "/m/sig", 0, held,
       "quento-sig: /m/sig: whether a follower holds it cannot be told: Permission denied\n"},
      {"an empty file", [](FakePosixCalls &f) { f.AddFile("/m/sig", ""); }, "/m/sig", 0, "",
       no_follower},
      {"a missing file", [](FakePosixCalls &f) { f.Remove("/m/sig"); }, "/m/sig", 1, "",
       "quento-sig: /m/sig: No such file or directory\n"},
      {"a FIFO", [](FakePosixCalls &f) { f.AddFifo("/m/sig", true); }, "/m/sig", 1, "",
       "quento-sig: /m/sig: Not a regular file\n"},
      {"a device", [](FakePosixCalls &f) { f.AddDevice("/m/sig", 0); }, "/m/sig", 1, "",
       "quento-sig: /m/sig: Not a regular file\n"},
      {"a file that may not be written",
       [](FakePosixCalls &f) { f.SetMode("/m/sig", 0444); },
       "/m/sig", 1, "", "quento-sig: /m/sig: Permission denied\n"},
      {"a read-only file system",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kOpen, 1, EROFS, "/m/sig"); },
       "/m/sig", 1, "", "quento-sig: /m/sig: Read-only file system\n"},
      {"a read that fails",
       [](FakePosixCalls &f) { f.FailReadAt("/m/sig", 3, EIO); },
       "/m/sig", 1, "", "quento-sig: /m/sig: Input/output error\n"},
      {"a file longer than any signature",
       [](FakePosixCalls &f) { f.AddFile("/m/sig", std::string(kStreamBufferSize + 1, 's')); },
       "/m/sig", 1, "",
       "quento-sig: /m/sig: longer than 32768 bytes, which no signature is\n"},
      {"a file as long as the longest signature",
       [](FakePosixCalls &f) { f.AddFile("/m/sig", std::string(kStreamBufferSize, 's')); },
       "/m/sig", 0, std::string(kStreamBufferSize, 's'), no_follower},
  };
  // clang-format on
  for (const PeekCase &c : cases) {
    for (const char *peek : {"--peek", "-n"}) {
      SCOPED_TRACE(c.what);
      FakePosixCalls files;
      files.AddFile("/m/sig", held);
      c.setup(files);
      const std::string before = files.Bytes("/m/sig");
      const mode_t mode = files.ModeOf("/m/sig");
      EXPECT_EQ(c.code, QuentoSig({peek, "--output=" + c.sigfile}));
      EXPECT_EQ(c.printed, files.StandardOutput());
      EXPECT_EQ(c.error, files.StandardError());
      EXPECT_EQ(before, files.Bytes("/m/sig"));
      EXPECT_EQ(mode, files.ModeOf("/m/sig"));
      EXPECT_EQ(0,
                files.Count(FakePosixCalls::kFtruncate) + files.Count(FakePosixCalls::kRenameat));
      EXPECT_EQ(0, files.Count(FakePosixCalls::kGetxattr) + files.Count(FakePosixCalls::kSetxattr))
          << "no counter read or stored";
      EXPECT_EQ(0u, files.OpenDescriptors());
    }
  }
}

struct FollowedFileCase {
  const char *what;
  const char *signature, *state, *home;  // QUENTO_SIGNATURE, XDG_STATE_HOME, HOME; null: unset
  std::function<void(FakePosixCalls &)> setup;
  int code;
  std::string file;               // the file followed
  std::string error;              // standard error
  std::vector<std::string> made;  // directories made, mode 0700
};

// --follow without -o follows $QUENTO_SIGNATURE, else the file in the XDG
// state directory, an absolute XDG_STATE_HOME or ~/.local/state, whose
// missing directories it makes, 0700, from the state directory down; never
// HOME, nor the directory of QUENTO_SIGNATURE.  The followers' directory
// is made there as well.
TEST(QuentoSig, TheFileFollowedWithoutOutput) {
  const char *const none = nullptr;
  // clang-format off
  const FollowedFileCase cases[] = {
      {"QUENTO_SIGNATURE", "/m/sigs/s.txt", "/m/state", "/h", [](FakePosixCalls &) {}, 0,
       "/m/sigs/s.txt", StartLine("/m/sigs/s.txt", "from $QUENTO_SIGNATURE"),
       {"/m/state", "/m/state/quento", "/m/state/quento/followers"}},
      {"QUENTO_SIGNATURE whose directory is missing", "/m/none/s.txt", none, "/h",
       [](FakePosixCalls &) {}, 1, "",
       "quento-sig: /m/none/s.txt: No such file or directory\n", {}},
      {"a relative QUENTO_SIGNATURE", "sigs/s.txt", "/m/state", "/h", [](FakePosixCalls &) {}, 1,
       "", "quento-sig: QUENTO_SIGNATURE is not an absolute path: sigs/s.txt\n", {}},
      {"an empty QUENTO_SIGNATURE, and XDG_STATE_HOME missing", "", "/m/state", "/h",
       [](FakePosixCalls &) {}, 0, "/m/state/quento/signature.txt",
       StartLine("/m/state/quento/signature.txt", "from $XDG_STATE_HOME"),
       {"/m/state", "/m/state/quento", "/m/state/quento/followers"}},
      {"XDG_STATE_HOME there, with a slash at its end", none, "/m/state/", "/h",
       [](FakePosixCalls &f) { f.AddDirectory("/m/state"); }, 0,
       "/m/state/quento/signature.txt",
       StartLine("/m/state/quento/signature.txt", "from $XDG_STATE_HOME"),
       {"/m/state/quento", "/m/state/quento/followers"}},
      {"XDG_STATE_HOME whose directory above is missing", none, "/m/no/state", "/h",
       [](FakePosixCalls &) {}, 1, "",
       "quento-sig: /m/no/state/quento/signature.txt: No such file or directory\n", {}},
      {"a relative XDG_STATE_HOME is ignored", none, "state", "/h", [](FakePosixCalls &) {}, 0,
       "/h/.local/state/quento/signature.txt",
       StartLine("/h/.local/state/quento/signature.txt",
                 "the default: no $QUENTO_SIGNATURE, and $XDG_STATE_HOME is not absolute"),
       {"/h/.local", "/h/.local/state", "/h/.local/state/quento",
        "/h/.local/state/quento/followers"}},
      {"~/.local there", none, none, "/h", [](FakePosixCalls &f) { f.AddDirectory("/h/.local"); },
       0, "/h/.local/state/quento/signature.txt",
       StartLine("/h/.local/state/quento/signature.txt",
                 "the default: no $QUENTO_SIGNATURE or $XDG_STATE_HOME"),
       {"/h/.local/state", "/h/.local/state/quento", "/h/.local/state/quento/followers"}},
      {"a HOME that is missing is not made", none, none, "/gone",
       [](FakePosixCalls &) {}, 1, "",
       "quento-sig: /gone/.local/state/quento/signature.txt: No such file or directory\n", {}},
      {"a file where a directory goes", none, none, "/h",
       [](FakePosixCalls &f) { f.AddFile("/h/.local", ""); }, 1, "",
       "quento-sig: /h/.local/state/quento/signature.txt: Not a directory\n", {}},
      {"a directory that cannot be made", none, "/m/state", "/h",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kMkdir, 1, EROFS); }, 1, "",
       "quento-sig: /m/state/quento/signature.txt: Read-only file system\n", {}},
      {"no HOME", none, none, none, [](FakePosixCalls &) {}, 1, "",
       "quento-sig: no file to follow: name one with --output, or set QUENTO_SIGNATURE, "
       "XDG_STATE_HOME or HOME\n", {}},
      {"a relative HOME", none, "", "h", [](FakePosixCalls &) {}, 1, "",
       "quento-sig: no file to follow: name one with --output, or set QUENTO_SIGNATURE, "
       "XDG_STATE_HOME or HOME\n", {}},
  };
  // clang-format on
  for (const FollowedFileCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv signature("QUENTO_SIGNATURE", c.signature);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.AddDirectory("/m/sigs");
    files.AddDirectory("/h");
    files.SetMode("/h", 0751);
    c.setup(files);
    files.At(1100, [&files] { files.Signal(SIGTERM); });
    EXPECT_EQ(c.code, QuentoSig({"--follow", "/m/tags"}));
    EXPECT_EQ(c.error, files.StandardError());
    if (!c.file.empty()) {
      EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature), files.Bytes(c.file));
    }
    for (const std::string &dir : c.made)
      EXPECT_EQ(mode_t{0700}, files.ModeOf(dir)) << dir;
    if (c.code == 0) {
      EXPECT_EQ(static_cast<int>(c.made.size()), files.Count(FakePosixCalls::kMkdir));
    }
    EXPECT_EQ(mode_t{0751}, files.ModeOf("/h"));
    EXPECT_FALSE(files.Exists("/gone"));
  }
}

}  // namespace
