// quento-sig in this process, beside quento, over the in-memory file system
// and attribute platform: both front ends give the same signature and move
// the same counter, and quento-sig's failures leave standard output empty.
#include "app/quento_sig.h"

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
#include "ea_platform_fake.h"
#include "pieces_model.h"
#include "posix_calls_fake.h"
#include "signatures.h"
#include "test_util.h"

namespace {

const char kCounter[] = "NLK.QUENTO.SIGN";

std::string CounterValue(uint16_t n) {
  return std::string("\xfe\xff\x02\x00", 4) + static_cast<char>(n & 0xFF) +
         static_cast<char>(n >> 8);
}

std::string WithoutCarriageReturnsBeforeLineFeeds(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

int Quento(const std::vector<std::string> &args) {
  ArgVector argv("quento", args);
  return QuentoMain(argv.argv());
}

int QuentoSig(const std::vector<std::string> &args) {
  ArgVector argv("quento-sig", args);
  return QuentoSigMain(argv.argc(), argv.argv());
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
    FakeEaPlatform eas;
    files.AddFile("/m/tags", input.file);
    eas.attributes[kCounter] = CounterValue(input.counter);
    ASSERT_EQ(0, Quento({"-i/m/tags", "-o/m/sig", "-aacct"}));
    const std::string signature = WithoutCarriageReturnsBeforeLineFeeds(files.Bytes("/m/sig"));
    const std::string quento_counter = eas.attributes[kCounter];
    const bool has_sig = ModelSigs(input.file) > 0;

    eas.attributes[kCounter] = CounterValue(input.counter);
    EXPECT_EQ(has_sig ? 0 : 1, QuentoSig({"--peek", "/m/tags"}));
    EXPECT_EQ(has_sig ? signature : "", files.StandardOutput());
    EXPECT_EQ(CounterValue(input.counter), eas.attributes[kCounter]);

    const size_t printed = files.StandardOutput().size();
    EXPECT_EQ(has_sig ? 0 : 1, QuentoSig({"/m/tags"}));
    EXPECT_EQ(has_sig ? signature : "", files.StandardOutput().substr(printed));
    EXPECT_EQ(has_sig ? quento_counter : CounterValue(input.counter), eas.attributes[kCounter]);
    EXPECT_EQ(has_sig ? "" : std::string(kNoTagline) + kNoTagline, files.StandardError());
  }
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
    FakeEaPlatform eas;
    files.AddFile("/m/tags", input.file);
    eas.attributes[kCounter] = CounterValue(input.counter);
    const size_t sigs = ModelSigs(input.file);
    EXPECT_EQ(sigs > 0 ? 0 : 1, QuentoSig({"--list", "/m/tags"}));
    const std::string listed = files.StandardOutput();
    EXPECT_EQ(CounterValue(input.counter), eas.attributes[kCounter]);
    if (sigs == 0) {
      EXPECT_NE(std::string::npos, listed.find("\n0 taglines\n"));
      continue;
    }
    const size_t next = input.counter < sigs ? input.counter : 0;
    EXPECT_NE(std::string::npos,
              listed.find("\n" + std::to_string(sigs) + (sigs == 1 ? " tagline" : " taglines") +
                          "; the next is " + std::to_string(next) + "\n"));
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(next + 1)), eas.attributes[kCounter]);
    eas.attributes[kCounter] = CounterValue(static_cast<uint16_t>(sigs - 1));
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(static_cast<uint16_t>(sigs)), eas.attributes[kCounter]);
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(CounterValue(1), eas.attributes[kCounter]);
  }
}

struct SigFailureCase {
  const char *what;
  void (*setup)(FakePosixCalls &, FakeEaPlatform &);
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
       [](FakePosixCalls &f, FakeEaPlatform &) { f.HoldLock("/m/tags", -1); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n",
       false,
       false},
      {"the lock is let go of in time",
       [](FakePosixCalls &f, FakeEaPlatform &) { f.HoldLock("/m/tags", f.now_ms + 2000); },
       {"/m/tags"},
       0,
       "",
       true,
       true},
      {"--peek takes the same lock",
       [](FakePosixCalls &f, FakeEaPlatform &) { f.HoldLock("/m/tags", -1); },
       {"-n", "/m/tags"},
       1,
       "quento-sig: /m/tags: still locked by another run after 10 seconds\n",
       false,
       false},
      {"reading fails part way",
       [](FakePosixCalls &f, FakeEaPlatform &) { f.FailReadAt("/m/tags", 30, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"reading fails before the first tagline",
       [](FakePosixCalls &f, FakeEaPlatform &) { f.FailReadAt("/m/tags", 10, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"setting the file back to its start fails",
       [](FakePosixCalls &f, FakeEaPlatform &) {
         // The header lies more than a buffer behind the footer found first.
         f.AddFile("/m/tags", "[Footer]\nFooter line\n" + std::string(kStreamBufferSize, '\n') +
                                  "[Header]\n-- \nHeader line\n[Sig]\nFirst tagline\n[Sig]\n"
                                  "Second tagline\n");
         f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags");
       },
       {"/m/tags"},
       1,
       "quento-sig: /m/tags: Input/output error\n",
       false,
       false},
      {"standard output cannot be written",
       [](FakePosixCalls &f, FakeEaPlatform &) { f.FailCall(FakePosixCalls::kWrite, 1, EPIPE); },
       {"/m/tags"},
       1,
       "quento-sig: standard output: Broken pipe\n",
       false,
       false},
      {"standard output cannot be closed",
       // the tagline file is closed first
       [](FakePosixCalls &f, FakeEaPlatform &) { f.FailCall(FakePosixCalls::kClose, 2, EIO); },
       {"/m/tags"},
       1,
       "quento-sig: standard output: Input/output error\n",
       true,
       false},
      {"the counter cannot be stored",
       [](FakePosixCalls &, FakeEaPlatform &e) { e.set_rc = 282; },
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
    FakeEaPlatform eas;
    files.AddFile("/m/tags", kTaglines);
    eas.attributes[kCounter] = CounterValue(1);
    c.setup(files, eas);
    const std::string taglines = files.Bytes("/m/tags");
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.prints ? WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)) : "",
              files.StandardOutput());
    EXPECT_EQ(CounterValue(c.advances ? 2 : 1), eas.attributes[kCounter]);
    EXPECT_EQ(taglines, files.Bytes("/m/tags"));
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  bool had_;
  std::string old_;
};

// ~/.taglines takes a HOME of up to 249 bytes; one more would not fit the
// tagline file's setting.
TEST(QuentoSig, TheDefaultFileUnderAHomeAtItsLimitAndOneByteOver) {
  ScopedEnv named("QUENTO_TAGLINES", nullptr);
  for (size_t length : {249u, 250u}) {
    SCOPED_TRACE(length);
    FakePosixCalls files;
    FakeEaPlatform eas;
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
  FakeEaPlatform eas;
  const std::string name(1100, 'f');
  EXPECT_EQ(1, QuentoSig({name}));
  const std::string error = files.StandardError();
  const std::string reason = ": name longer than 259 bytes\n";
  EXPECT_EQ(size_t{kPrintBufferSize} - 1, error.size());
  EXPECT_EQ(0u, error.find("quento-sig: ffff"));
  EXPECT_EQ(error.size() - reason.size(), error.find(reason));
  EXPECT_EQ(std::string::npos, error.find('\0'));
}

// The follower in this process: what other programs do is a timeline on
// the fake clock, and each check runs at its time while the follower waits.
class QuentoSigFollow : public ::testing::Test {
 protected:
  void SetUp() override { files_.AddFile("/m/tags", kTaglines); }

  static std::string Printed(int n) { return WithoutCarriageReturnsBeforeLineFeeds(Tagline(n)); }

  // Checks at ms that SIGFILE holds the signature of tagline n.
  void ExpectAt(long long ms, int n) {
    files_.At(ms, [this, ms, n] { EXPECT_EQ(Printed(n), files_.Bytes("/m/sig")) << "at " << ms; });
  }
  void ReadAt(long long ms, const std::string &path = "/m/sig") {
    files_.At(ms, [this, path] {
      files_.ReaderOpens(path);
      files_.ReaderCloses(path);
    });
  }
  int Follow() { return QuentoSig({"--follow", "-o", "/m/sig", "/m/tags"}); }
  void StopAt(long long ms) {
    files_.At(ms, [this] { files_.Signal(SIGTERM); });
  }

  FakePosixCalls files_;
  FakeEaPlatform eas_;
};

// The first signature is written at the start; each read is followed by the
// next signature once every reader has left the file alone for 0.2 s.  Two
// reads close together, or a reader that keeps the file open, take one.
TEST_F(QuentoSigFollow, EachReadGetsTheNextSignatureOnceTheReadersAreDone) {
  ExpectAt(1001, 0);
  ReadAt(1100);
  ExpectAt(1299, 0);
  ExpectAt(1301, 1);
  ReadAt(2000);
  ReadAt(2150);  // within the quiet time of the first: one rotation
  ExpectAt(2349, 1);
  ExpectAt(2351, 2);
  ExpectAt(2600, 2);
  files_.At(3000, [this] { files_.ReaderOpens("/m/sig"); });  // like less
  ReadAt(3010);
  ExpectAt(3500, 2);
  files_.At(4000, [this] { files_.ReaderCloses("/m/sig"); });
  ExpectAt(4199, 2);
  ExpectAt(4201, 0);
  files_.At(5000, [this] { files_.LoseEvents(); });  // a lost event may have been a read
  ExpectAt(5201, 1);
  StopAt(6000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(CounterValue(2), eas_.attributes[kCounter]);  // five turns of three taglines
  EXPECT_EQ("", files_.StandardError());
  EXPECT_EQ("", files_.StandardOutput());
  EXPECT_EQ("/m", files_.Watched());
  EXPECT_EQ(0u, files_.OpenDescriptors() - 2);  // the watch and the signals stay
}

// The kernel merges an event alike the last one queued and not yet read:
// two readers' opens, or their closes, can come as one.  Neither makes the
// follower rotate while a reader has the file open, nor stop rotating.
TEST_F(QuentoSigFollow, ReadersWhoseEventsComeTogether) {
  files_.At(1100, [this] {
    files_.ReaderOpens("/m/sig");
    files_.ReaderOpens("/m/sig");  // merged: one open seen
    files_.ReaderCloses("/m/sig");
  });
  ExpectAt(1500, 0);  // the second reader has it still
  files_.At(2000, [this] { files_.ReaderCloses("/m/sig"); });
  ExpectAt(2201, 1);
  files_.At(3000, [this] { files_.ReaderOpens("/m/sig"); });
  files_.At(3010, [this] { files_.ReaderOpens("/m/sig"); });
  files_.At(3020, [this] {
    files_.ReaderCloses("/m/sig");
    files_.ReaderCloses("/m/sig");  // merged: one close seen
  });
  ExpectAt(3221, 2);
  ReadAt(4000);
  ExpectAt(4201, 0);
  StopAt(5000);
  EXPECT_EQ(0, Follow());
}

// Its own rewrites open and close the file for writing, and other files of
// the directory (the tagline file beside it) are not the followed one.
TEST_F(QuentoSigFollow, ItsOwnWritesAndOtherFilesStartNoRotation) {
  ReadAt(1100, "/m/tags");
  ReadAt(1200, "/m/sig2");
  ExpectAt(1500, 0);
  StopAt(3000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(1, files_.Count(FakePosixCalls::kFtruncate));  // one signature written
  EXPECT_EQ(Printed(0), files_.Bytes("/m/sig"));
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
  EXPECT_EQ(CounterValue(3), eas_.attributes[kCounter]);
}

// A failure after the first signature is one line, and the follower goes
// on: the next read gets the next tagline.
TEST_F(QuentoSigFollow, ALaterFailureIsOneLineAndTheFollowerGoesOn) {
  files_.At(1050, [this] { files_.FailCall(FakePosixCalls::kOpen, 1, EIO, "/m/tags"); });
  ReadAt(1100);
  files_.At(1400, [this] {
    EXPECT_EQ("quento-sig: /m/tags: Input/output error\n", files_.StandardError());
  });
  ExpectAt(1400, 0);
  ReadAt(2000);
  ExpectAt(2201, 1);
  StopAt(3000);
  EXPECT_EQ(0, Follow());
  EXPECT_EQ(CounterValue(2), eas_.attributes[kCounter]);
}

struct FollowEndCase {
  const char *what;
  std::function<void(FakePosixCalls &)> setup;
  int code;
  std::string error;
  std::string file;  // SIGFILE afterwards
};

// What ends a follower: a stop signal, between two signatures, with 0; the
// first signature failing, a watch that cannot be had or a directory that
// goes, with one line and 1.  A file that the failed first signature created
// stays empty.
TEST(QuentoSig, HowAFollowerEnds) {
  const std::string first = WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature);
  // clang-format off
  const FollowEndCase cases[] = {
      {"a hang-up in the quiet time after a read",
       [](FakePosixCalls &f) {
         f.At(1100, [&f] { f.ReaderOpens("/m/sig"); f.ReaderCloses("/m/sig"); });
         f.At(1150, [&f] { f.Signal(SIGHUP); });
       },
       0, "", first},
      {"an interrupt", [](FakePosixCalls &f) { f.At(1100, [&f] { f.Signal(SIGINT); }); }, 0, "",
       first},
      {"the first signature fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags"); },
       1, "quento-sig: /m/tags: Input/output error\n", ""},
      {"no watch to be had",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kInotifyInit, 1, EMFILE); },
       1, "quento-sig: /m/sig: Too many open files\n", "<missing>"},
      {"the directory goes",
       [](FakePosixCalls &f) { f.At(1100, [&f] { f.RemoveWatchedDirectory(); }); },
       1, "quento-sig: /m/sig: its directory is gone\n", first},
  };
  // clang-format on
  for (const FollowEndCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    FakeEaPlatform eas;
    files.AddFile("/m/tags", kTaglines);
    c.setup(files);
    EXPECT_EQ(c.code, QuentoSig({"-f", "--output=/m/sig", "/m/tags"}));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.file, files.Bytes("/m/sig"));
  }
}

// Without --follow, -o writes one signature into the file in place, as
// quento does with its signature file, but with bare line feeds.
TEST(QuentoSig, WritesIntoAFileInPlace) {
  FakePosixCalls files;
  FakeEaPlatform eas;
  files.AddFile("/m/tags", kTaglines);
  files.AddFile("/m/sig", std::string(500, 'o'));
  ASSERT_EQ(0, QuentoSig({"-o", "/m/sig", "/m/tags"}));
  EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(kFirstSignature), files.Bytes("/m/sig"));
  ASSERT_EQ(0, QuentoSig({"--peek", "--output=/m/sig", "/m/tags"}));
  EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)), files.Bytes("/m/sig"));
  EXPECT_EQ(CounterValue(1), eas.attributes[kCounter]);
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
    EXPECT_EQ(WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)), files.Bytes("/m/sig"));
    EXPECT_EQ(CounterValue(1), eas.attributes[kCounter]);
  }
  EXPECT_EQ(kTaglines, files.Bytes("/m/tags"));
}

}  // namespace
