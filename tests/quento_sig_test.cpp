// quento-sig in this process, beside quento, over the in-memory file system
// and attribute platform: both front ends give the same signature and move
// the same counter, and quento-sig's failures leave standard output empty.
#include "app/quento_sig.h"

#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quento.h"
#include "ea_platform_fake.h"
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
// with --peek it leaves the counter alone.
TEST(QuentoSig, PrintsWhatQuentoWritesAndMovesTheSameCounter) {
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

    eas.attributes[kCounter] = CounterValue(input.counter);
    ASSERT_EQ(0, QuentoSig({"--peek", "/m/tags"}));
    EXPECT_EQ(signature, files.StandardOutput());
    EXPECT_EQ(CounterValue(input.counter), eas.attributes[kCounter]);

    const size_t printed = files.StandardOutput().size();
    ASSERT_EQ(0, QuentoSig({"/m/tags"}));
    EXPECT_EQ(signature, files.StandardOutput().substr(printed));
    EXPECT_EQ(quento_counter, eas.attributes[kCounter]);
    EXPECT_EQ("", files.StandardError());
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
      {"setting the file back to its start fails",
       [](FakePosixCalls &f, FakeEaPlatform &) {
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
    EXPECT_EQ(c.code, QuentoSig(c.args));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.prints ? WithoutCarriageReturnsBeforeLineFeeds(Tagline(1)) : "",
              files.StandardOutput());
    EXPECT_EQ(CounterValue(c.advances ? 2 : 1), eas.attributes[kCounter]);
    EXPECT_EQ(kTaglines, files.Bytes("/m/tags"));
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

}  // namespace
