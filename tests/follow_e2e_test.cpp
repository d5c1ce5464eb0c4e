// The built quento-sig following a signature file in the background, read
// by other programs as a mail client or a person reads it (open, read,
// close), through the real watch of its directory.  The tests wait for every
// change that must come, with a deadline; a change that must not come is
// given a fixed time after the event that would start it.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// Taglines enough that the counter never comes round in a test: after n
// signatures it is n, and the signature file holds Signature(n).
const int kTaglineCount = 40;

std::string Signature(int n) {
  return "Tagline " + std::to_string(n) + "\n";
}

std::string ManyTaglines() {
  std::string file;
  for (int n = 1; n <= kTaglineCount; n++)
    file += "[Sig]\n" + Signature(n);
  return file;
}

long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Under the wrapper every step of the follower takes a hundred times as long.
long long DeadlineMs() {
  return WrapperInUse() ? 60000 : 5000;
}

// Polls done() until it holds, or until the deadline has passed.
bool Eventually(const std::function<bool()> &done) {
  for (long long end = NowMs() + DeadlineMs();;) {
    if (done())
      return true;
    if (NowMs() > end)
      return false;
    usleep(2000);
  }
}

// A rotation that must not come would be due 0.2 s after the event that
// could start it: nothing marks that it did not come, so it is given this
// long after that event, which is long enough for the rotations that do
// come, under the wrapper too.
void WaitForWhatMustNotCome() {
  usleep(WrapperInUse() ? 2000000 : 500000);
}

// The counter stored on file, -1 when none is; getxattr() neither opens the
// file nor reads it, so the follower sees nothing of it.
int CounterOf(const std::string &file) {
  unsigned char value[6];
  if (getxattr(file.c_str(), kCounterAttribute, value, sizeof value) != sizeof value)
    return -1;
  return value[4] | value[5] << 8;
}

// Which file is at path, and when it last changed, seen without opening it.
std::string Stamp(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "<missing>";
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Whether process pid has the file at path open, by the links of its
// descriptors.
bool HasOpen(pid_t pid, const std::string &path) {
  for (int fd = 0; fd < 64; fd++) {
    char target[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n > 0 && path == std::string(target, static_cast<size_t>(n)))
      return true;
  }
  return false;
}

// Whether signal is pending for process pid, sent to the process and not
// yet taken.
bool IsPending(pid_t pid, int signal) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("ShdPnd:\t");
  return at != std::string::npos &&
         (strtoull(status.c_str() + at + 8, nullptr, 16) >> (signal - 1) & 1) != 0;
}

// A follower started in the background, its standard error kept outside the
// watched directory.  It is killed when it goes unless the test stopped it,
// so that a test that fails leaves none running.
class Follower {
 public:
  Follower(const std::string &dir, const std::vector<std::string> &args)
      : error_(scratch_.File("stderr")), run_(StartQuento(dir, args, QuentoSig(), error_)) {}
  ~Follower() {
    if (!stopped_ && run_.pid > 0) {
      kill(run_.pid, SIGKILL);
      WaitQuento(run_);
    }
  }
  Follower(const Follower &) = delete;
  Follower &operator=(const Follower &) = delete;

  void Signal(int signal) const {
    if (run_.pid > 0)
      kill(run_.pid, signal);
  }
  // Its exit code, once it has ended.
  int Wait() {
    stopped_ = true;
    return WaitQuento(run_);
  }
  int Stop() {
    Signal(SIGTERM);
    return Wait();
  }

  pid_t pid() const { return run_.pid; }
  std::string Errors() const { return ReadFile(error_); }

 private:
  TempDir scratch_;
  std::string error_;
  StartedRun run_;
  bool stopped_ = false;
};

class FollowerRun : public QuentoRun {
 protected:
  void SetUp() override {
    QuentoRun::SetUp();
    WriteFile(Path("tags"), ManyTaglines());
  }

  std::vector<std::string> FollowArgs() const {
    return {"--follow", "-o", Path("sig"), Path("tags")};
  }
  int Counter() const { return CounterOf(Path("tags")); }
  // Waits for the nth signature, which is in place once its counter is stored.
  bool AwaitSignature(int n) const {
    return Eventually([&] { return Counter() == n; });
  }
  // One read of the signature file, as a mail client reads it.
  std::string Read() const { return ReadFile(Path("sig")); }
  int OpenToRead() const { return open(Path("sig").c_str(), O_RDONLY | O_CLOEXEC); }
  // The kernel merges an event into the same event of the same file queued
  // just before it; an event of another file of the directory keeps two
  // readers' opens (or closes) apart.
  void KeepEventsApart() const { WriteFile(Path("apart"), ""); }
};

// Every start writes a signature first, over the old one; the follower's own
// writes start no rotation, and each read is followed by the next signature.
TEST_F(FollowerRun, EachReadIsFollowedByTheNextSignature) {
  {
    Follower follower(Dir(), FollowArgs());
    ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
    std::string first = Stamp(Path("sig"));
    WaitForWhatMustNotCome();
    EXPECT_EQ(1, Counter());
    EXPECT_EQ(first, Stamp(Path("sig")));
    for (int n = 1; n <= 3; n++) {
      EXPECT_EQ(Signature(n), Read());
      ASSERT_TRUE(AwaitSignature(n + 1)) << follower.Errors();
    }
    std::string fourth = Stamp(Path("sig"));
    WaitForWhatMustNotCome();
    EXPECT_EQ(4, Counter());
    EXPECT_EQ(fourth, Stamp(Path("sig")));
    EXPECT_EQ(0, follower.Stop());
    EXPECT_EQ("", follower.Errors());
  }
  // The fourth signature was never read; a new start writes the fifth.
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(5)) << follower.Errors();
  EXPECT_EQ(Signature(5), Read());
  ASSERT_TRUE(AwaitSignature(6)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(Signature(6), Read());
}

// One compose window may read the file twice in a row, and a pager or
// `tail -f` holds it open: the rotation waits until every reader has left it
// alone for 0.2 s.
TEST_F(FollowerRun, ReadsTogetherShareOneRotation) {
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  EXPECT_EQ(Signature(1), Read());
  long long first_closed = NowMs();
  usleep(50000);
  long long second_opened = NowMs();
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  WaitForWhatMustNotCome();
  if (second_opened - first_closed > 150)
    GTEST_SKIP() << "the machine held the test up: its reads were not within 0.2 s";
  EXPECT_EQ(2, Counter());

  int holder = OpenToRead();
  ASSERT_LE(0, holder);
  EXPECT_EQ(Signature(2), Read());
  WaitForWhatMustNotCome();
  EXPECT_EQ(2, Counter());
  close(holder);
  ASSERT_TRUE(AwaitSignature(3)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(Signature(3), Read());
}

// Two readers whose opens, or whose closes, come together, which the kernel
// merges into one event: the rotation still waits for the second reader's
// close, and still comes.
TEST_F(FollowerRun, ReadersWhoseEventsComeTogether) {
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  int first = OpenToRead();
  KeepEventsApart();
  int second = OpenToRead();
  close(first);
  close(second);
  ASSERT_TRUE(AwaitSignature(2)) << "the closes that came together";
  first = OpenToRead();
  second = OpenToRead();
  KeepEventsApart();
  close(first);
  WaitForWhatMustNotCome();
  EXPECT_EQ(2, Counter()) << "the opens that came together";
  close(second);
  ASSERT_TRUE(AwaitSignature(3));
  EXPECT_EQ(0, follower.Stop());
}

// Removed, the file comes back with the next signature once it has stayed
// away for 0.2 s.  A new file under its name, made at once or renamed onto
// it as editors save, keeps its bytes until they have been read; then the
// rotation goes on in it.
TEST_F(FollowerRun, FollowsTheNameWhenTheFileIsReplaced) {
  const std::string sig = Path("sig");
  const struct {
    const char *what;
    std::function<void()> replace;
    const char *kept;  // the new file's bytes; null when the follower makes it
  } cases[] = {
      {"removed", [&] { unlink(sig.c_str()); }, nullptr},
      {"removed and made again",
       [&] {
         unlink(sig.c_str());
         WriteFile(sig, "made again\n");
       },
       "made again\n"},
      {"replaced by a rename",
       [&] {
         WriteFile(sig + "~", "renamed\n");
         EXPECT_EQ(0, rename((sig + "~").c_str(), sig.c_str()));
       },
       "renamed\n"},
  };
  Follower follower(Dir(), FollowArgs());
  int n = 1;
  ASSERT_TRUE(AwaitSignature(n)) << follower.Errors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.replace();
    if (c.kept != nullptr) {
      std::string made = Stamp(sig);
      WaitForWhatMustNotCome();
      EXPECT_EQ(n, Counter());
      EXPECT_EQ(made, Stamp(sig));
      EXPECT_EQ(c.kept, Read());
    }
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
    EXPECT_EQ(Signature(n), Read());
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
  }
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(Signature(n), Read());
  EXPECT_EQ("", follower.Errors());
}

// A stop signal at any moment of a burst of reads, also while a rotation is
// under way, ends the follower with 0 and leaves the signature that its
// counter names, whole.  The signals come from about when the rotation that
// follows the burst is due.
TEST_F(FollowerRun, AStopSignalAmidReadsLeavesAWholeSignature) {
  int n = 0;
  for (int delay_ms = 194; delay_ms <= 210; delay_ms += 4) {
    SCOPED_TRACE(delay_ms);
    Follower follower(Dir(), FollowArgs());
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
    for (int read = 0; read < 20; read++)
      (void)Read();
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    EXPECT_EQ(0, follower.Stop());
    int started = n;
    n = Counter();
    EXPECT_TRUE(n == started || n == started + 1) << n;
    EXPECT_EQ(Signature(n), Read());
    EXPECT_EQ("", follower.Errors());
  }
}

// A signal that comes while a step waits for the lock of the tagline file
// (another run holds it) ends the follower only once the step is done.
TEST_F(FollowerRun, AStopSignalWaitsForTheStepUnderWay) {
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  int holder = open(Path("tags").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, holder);
  ASSERT_EQ(0, flock(holder, LOCK_EX));
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(Eventually([&] { return HasOpen(follower.pid(), Path("tags")); }))
      << "the step never began";
  follower.Signal(SIGTERM);
  // The wrapper takes the signals itself, so it shows none pending.
  if (!WrapperInUse()) {
    EXPECT_TRUE(Eventually([&] { return IsPending(follower.pid(), SIGTERM); }));
  }
  EXPECT_EQ(1, Counter());
  close(holder);
  EXPECT_EQ(0, follower.Wait());
  EXPECT_EQ(2, Counter());
  EXPECT_EQ(Signature(2), Read());
  EXPECT_EQ("", follower.Errors());
}

// The tagline file moved away makes one step fail: one line on standard
// error at once, the signature file as it was, and the follower goes on.
// Once the file is back, the next read gets the next tagline.
TEST_F(FollowerRun, ATaglineFileThatGoesAwayIsOneFailedStep) {
  TempDir away;
  const std::string moved = away.File("tags");
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  // The step syncs the tagline file by its name after it has stored the
  // counter; the file is moved only once that step has surely ended.
  WaitForWhatMustNotCome();
  ASSERT_EQ(1, Counter());
  ASSERT_EQ(0, rename(Path("tags").c_str(), moved.c_str()));
  std::string before = Stamp(Path("sig"));
  EXPECT_EQ(Signature(1), Read());
  const std::string line = "quento-sig: " + Path("tags") + ": No such file or directory\n";
  EXPECT_TRUE(Eventually([&] { return follower.Errors() == line; })) << follower.Errors();
  ASSERT_EQ(0, rename(moved.c_str(), Path("tags").c_str()));
  WaitForWhatMustNotCome();  // a failed step is not tried again without a read
  EXPECT_EQ(before, Stamp(Path("sig")));
  EXPECT_EQ(1, Counter());
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  EXPECT_EQ(Signature(2), Read());
  ASSERT_TRUE(AwaitSignature(3)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(line, follower.Errors());
}

}  // namespace
