// The built quento-sig following a signature file in the background, read
// by other programs as a mail client or a person reads it (open, read,
// close), through the real watch of its directory.  The tests wait for every
// change that must come, with a deadline; a change that must not come is
// given a fixed time after the event that would start it.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>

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

// Whether process pid blocks each stop signal that it does not ignore, as
// /proc shows it; under the wrapper, which keeps the signals itself, once
// it has written its first signature.
bool BlocksStopSignals(pid_t pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  auto mask = [&](const char *field) {
    size_t at = status.find(field);
    return at == std::string::npos ? 0ULL
                                   : strtoull(status.c_str() + at + strlen(field), nullptr, 16);
  };
  unsigned long long stop = 1ULL << (SIGTERM - 1) | 1ULL << (SIGINT - 1) | 1ULL << (SIGHUP - 1);
  unsigned long long taken = stop & ~mask("SigIgn:\t");
  return (mask("SigBlk:\t") & taken) == taken;
}

// A process's start time, field 22 of /proc/PID/stat, after the command's
// name in parentheses.
std::string StartTimeOf(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int n = 3; n <= 22; n++)
    fields >> field;
  return field;
}

// A follower's lock file's text, "PID STARTTIME TAGLINE", as it writes it.
std::string HolderText(long pid, const std::string &start, const std::string &tagline) {
  char text[64];
  snprintf(text, sizeof text, "%10ld %20s %5s\n", pid, start.c_str(), tagline.c_str());
  return text;
}

// Whether the user's group is the user's alone: named as the user, with no
// other member.
bool HasAGroupOfItsOwn(uid_t user) {
  const struct passwd *entry = getpwuid(user);
  if (entry == nullptr)
    return false;
  std::string name = entry->pw_name;
  const struct group *group = getgrgid(entry->pw_gid);
  if (group == nullptr || name != group->gr_name)
    return false;
  for (char *const *member = group->gr_mem; *member != nullptr; member++)
    if (name != *member)
      return false;
  return true;
}

// A follower started in the background, its standard error kept outside the
// watched directory, and its HOME and state directory in that directory
// too, where it writes its entry for --followers, unless the test's own
// environment sets them.  It is killed when it goes unless the test stopped
// it, so that a test that fails leaves none running.
class Follower {
 public:
  Follower(const std::string &dir, const std::vector<std::string> &args,
           const RunOptions &options = QuentoSig())
      : error_(OpenToAll(scratch_).File("stderr")),
        run_(StartQuento(dir, args, InHomeOf(scratch_, options), error_)) {}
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
  // Waits until it blocks the signals that stop it, which it does before
  // anything else; a signal sent before then would end it at once.  Under
  // the wrapper, once first_written() holds.
  bool AwaitSignalsBlocked(const std::function<bool()> &first_written) const {
    if (WrapperInUse())
      return Eventually(first_written);
    return Eventually([&] { return BlocksStopSignals(run_.pid); });
  }
  bool Running() const { return run_.pid > 0 && kill(run_.pid, 0) == 0 && !Exited(); }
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
  // The state directory of its environment, unless the test set its own.
  std::string State() const { return scratch_.File("state"); }

 private:
  // For a follower run as another user.
  static const TempDir &OpenToAll(const TempDir &dir) {
    chmod(dir.path().c_str(), 0777);
    return dir;
  }
  static RunOptions InHomeOf(const TempDir &dir, RunOptions options) {
    std::vector<std::string> prefix = {"env", "HOME=" + dir.File("home"),
                                       "XDG_STATE_HOME=" + dir.File("state")};
    prefix.insert(prefix.end(), options.prefix.begin(), options.prefix.end());
    options.prefix = prefix;
    return options;
  }

  bool Exited() const {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    return waitid(P_PID, static_cast<id_t>(run_.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == run_.pid;
  }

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
  // Whether a file of the follower's own, other than its lock, is left.
  bool LeftANewFile() const { return FileExists(Path(".sig.new")); }
  // What a follower of sig and Path("tags") says once its first signature
  // is written.
  std::string StartLine(const std::string &sig) const {
    return "quento-sig: following " + sig + " with the taglines of " + Path("tags") +
           "; the next signature is written after each read\n";
  }
};

// Every start writes a signature first, in a new file over the old one; the
// follower's own writes start no rotation, and each read is followed by the
// next signature.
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
    EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
  }
  // The fourth signature was never read; a new start writes the fifth.
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(5)) << follower.Errors();
  EXPECT_EQ(Signature(5), Read());
  ASSERT_TRUE(AwaitSignature(6)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(Signature(6), Read());
  EXPECT_FALSE(LeftANewFile());
}

// One compose window may read the file twice in a row: reads within 0.2 s
// take one signature.  A reader that keeps the file open holds nothing back:
// it reads the file it opened, whole, and its close after the rotation is no
// read of the new one.
TEST_F(FollowerRun, ReadsTogetherShareOneRotationAndAHolderHoldsNothingBack) {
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
  ASSERT_TRUE(AwaitSignature(3)) << "a reader holding the file held the rotation back";
  char held[64] = {};
  EXPECT_LT(0, read(holder, held, sizeof held - 1));
  EXPECT_EQ(Signature(2), held);
  close(holder);
  WaitForWhatMustNotCome();
  EXPECT_EQ(3, Counter()) << "the close of the replaced file took a tagline";
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(Signature(3), Read());
}

// Reads are told by the file: a reader that holds a replaced file takes no
// tagline when it closes it, also after another program opened the file
// under the name for writing, as `--peek -o` and `: >> sig` do, and the
// signature that the peek showed is the next message's.
TEST_F(FollowerRun, AHolderOfAReplacedFileTakesNothingWhenItCloses) {
  const std::vector<std::string> peek = {"--peek", "--output=" + Path("sig")};
  const struct {
    const char *what;
    std::function<void(int n)> open_for_writing;
  } cases[] = {
      {"--peek -o",
       [&](int n) {
         RunResult run = Run(peek, QuentoSig());
         EXPECT_EQ(0, run.code) << run.error;
         EXPECT_EQ(Signature(n), run.output);
       }},
      {": >> sig",
       [&](int) {
         int fd = open(Path("sig").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_LE(0, fd);
         close(fd);
       }},
  };
  Follower follower(Dir(), FollowArgs());
  int n = 1;
  ASSERT_TRUE(AwaitSignature(n)) << follower.Errors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int holder = OpenToRead();  // as less does
    ASSERT_LE(0, holder);
    EXPECT_EQ(Signature(n), Read());
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
    c.open_for_writing(n);
    WaitForWhatMustNotCome();
    close(holder);
    WaitForWhatMustNotCome();
    EXPECT_EQ(n, Counter()) << "the close of the replaced file took a tagline";
    EXPECT_EQ(Signature(n), Read());
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
  }
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
}

// tail -F follows the name: it opens each new file as it comes and then
// closes the one it had.  Running for seconds it takes a tagline when it
// starts and one when it ends, and no more; reads go on after it.
TEST_F(FollowerRun, TailFollowingTheNameTakesATaglineAtItsStartAndItsEnd) {
  if (!OnPath({"tail"}))
    GTEST_SKIP() << "no tail";
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  pid_t tail = fork();
  if (tail == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("tail", "tail", "-F", Path("sig").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_LT(0, tail);
  for (int wait = 0; wait < 4; wait++)
    WaitForWhatMustNotCome();
  kill(tail, SIGTERM);
  int status = 0;
  waitpid(tail, &status, 0);
  WaitForWhatMustNotCome();
  int n = Counter();
  EXPECT_LE(n, 3) << "tail -F made it rotate";
  EXPECT_EQ(Signature(n), Read());
  ASSERT_TRUE(AwaitSignature(n + 1)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
}

// Two readers whose opens, or whose closes, come together, which the kernel
// merges into one event: the rotation still comes, once.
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
  ASSERT_TRUE(AwaitSignature(3)) << "the opens that came together";
  close(second);
  WaitForWhatMustNotCome();
  EXPECT_EQ(3, Counter());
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
  EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
}

// A stop signal at any moment of a burst of reads, also while a rotation is
// under way, ends the follower with 0 and leaves the signature that its
// counter names, whole, and no new file of its own.  The signals come from
// about when the rotation that follows the burst is due; each of the three
// stop signals ends it alike.
TEST_F(FollowerRun, AStopSignalAmidReadsLeavesAWholeSignature) {
  int n = 0;
  const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int delay_ms = 194, i = 0; delay_ms <= 210; delay_ms += 4, i++) {
    SCOPED_TRACE(delay_ms);
    Follower follower(Dir(), FollowArgs());
    ASSERT_TRUE(AwaitSignature(++n)) << follower.Errors();
    for (int read = 0; read < 20; read++)
      (void)Read();
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    follower.Signal(kSignals[i % 3]);
    EXPECT_EQ(0, follower.Wait());
    int started = n;
    n = Counter();
    EXPECT_TRUE(n == started || n == started + 1) << n;
    EXPECT_EQ(Signature(n), Read());
    EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
    EXPECT_FALSE(LeftANewFile());
  }
}

// Stop signals at random times from the moment the follower blocks them,
// its start included: each ends it with 0, and no new file of its own is
// left behind.
TEST_F(FollowerRun, StopSignalsAtRandomTimesLeaveNoNewFile) {
  unsigned seed = 17;
  const int starts = WrapperInUse() ? 10 : 200;
  for (int i = 0; i < starts; i++) {
    SCOPED_TRACE(i);
    int before = Counter();
    Follower follower(Dir(), FollowArgs());
    ASSERT_TRUE(follower.AwaitSignalsBlocked([&] { return Counter() > before; }))
        << follower.Errors();
    seed = seed * 1103515245 + 12345;
    if (i % 4 == 1)
      (void)Read();
    usleep((seed >> 16) % 4000);
    follower.Signal(i % 2 == 0 ? SIGTERM : SIGINT);
    ASSERT_EQ(0, follower.Wait()) << follower.Errors();
    ASSERT_FALSE(LeftANewFile());
  }
  EXPECT_EQ(Signature(Counter()), Read());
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
  EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
}

// A reader that opens the file during a step, or just before it, reads one
// signature whole: the step writes a new file and renames it onto the name.
// The held lock of the tagline file keeps the step under way.
TEST_F(FollowerRun, AReaderDuringAStepReadsOneWholeSignature) {
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  int lock = open(Path("tags").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_LE(0, lock);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  int before = OpenToRead();
  char head[4] = {};
  ASSERT_EQ(3, read(before, head, 3));
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(Eventually([&] { return HasOpen(follower.pid(), Path("tags")); }))
      << "the step never began";
  int during = OpenToRead();
  ASSERT_LE(0, during);
  close(lock);
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  char rest[64] = {}, whole[64] = {};
  EXPECT_LT(0, read(before, rest, sizeof rest - 1));
  EXPECT_LT(0, read(during, whole, sizeof whole - 1));
  EXPECT_EQ(Signature(1), std::string(head) + rest);
  EXPECT_EQ(Signature(1), whole);
  close(before);
  close(during);
  EXPECT_EQ(Signature(2), Read());
  EXPECT_EQ(0, follower.Stop());
}

// Another program that opens the file for writing, as `: >> sig` does, over
// and over beside the reads, neither ends the follower nor holds a rotation
// back: a writer open when one is due does not delay it.
TEST_F(FollowerRun, WritersBesideTheReadsChangeNothing) {
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  pid_t writer = fork();
  if (writer == 0) {
    for (long long end = NowMs() + 3000; NowMs() < end;) {
      int fd = open(Path("sig").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0)
        close(fd);
    }
    _exit(0);
  }
  for (int n = 1; n <= 5; n++) {
    (void)Read();
    ASSERT_TRUE(AwaitSignature(n + 1)) << follower.Errors();
  }
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(follower.Running());
  int held = open(Path("sig").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  EXPECT_EQ(Signature(6), Read());
  ASSERT_TRUE(AwaitSignature(7)) << "a writer that had the file open held the rotation back";
  close(held);
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(StartLine(Path("sig")), follower.Errors());
}

// One follower per file: a second one ends at once with status 3, and the
// first goes on, one rotation per read.
TEST_F(FollowerRun, ASecondFollowerOfTheFileEndsAtOnce) {
  Follower first(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << first.Errors();
  Follower second(Dir(), FollowArgs());
  EXPECT_EQ(3, second.Wait());
  EXPECT_EQ("quento-sig: " + Path("sig") + ": already followed by quento-sig (process " +
                std::to_string(first.pid()) + ")\n",
            second.Errors());
  EXPECT_EQ(1, Counter());
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(AwaitSignature(2)) << first.Errors();
  WaitForWhatMustNotCome();
  EXPECT_EQ(2, Counter());
  EXPECT_EQ(0, first.Stop());
}

// The tagline file moved away, and the signature file removed: the step
// fails, once on standard error, and is tried again until it succeeds, so
// that the file comes back without a read.
TEST_F(FollowerRun, AFailedStepIsTriedAgainUntilTheFileIsBack) {
  TempDir away;
  const std::string moved = away.File("tags");
  Follower follower(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  // The step syncs the tagline file by its name after it has stored the
  // counter; the file is moved only once that step has surely ended.
  WaitForWhatMustNotCome();
  ASSERT_EQ(0, rename(Path("tags").c_str(), moved.c_str()));
  ASSERT_EQ(0, unlink(Path("sig").c_str()));
  const std::string line = StartLine(Path("sig")) + "quento-sig: " + Path("tags") +
                           ": No such file or directory; trying again\n";
  EXPECT_TRUE(Eventually([&] { return follower.Errors() == line; })) << follower.Errors();
  usleep(500000);
  ASSERT_EQ(0, rename(moved.c_str(), Path("tags").c_str()));
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  EXPECT_EQ(Signature(2), Read());
  ASSERT_TRUE(AwaitSignature(3)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(line + "quento-sig: " + Path("sig") + ": written again\n", follower.Errors());
  EXPECT_FALSE(LeftANewFile());
}

// A directory renamed, its own or one above it (whose move the watch does
// not tell), ends the follower with 1, so that a unit starts it again on the
// path; nothing is written into the directory that now has the path.
TEST_F(FollowerRun, ARenamedDirectoryEndsIt) {
  for (const char *moved : {"mail/sigs", "mail"}) {
    SCOPED_TRACE(moved);
    ASSERT_EQ(0, system(("rm -rf '" + Path("mail") + "' '" + Path("old") + "' && mkdir -p '" +
                         Path("mail/sigs") + "'")
                            .c_str()));
    const std::string sig = Path("mail/sigs/sig.txt");
    Follower follower(Dir(), {"--follow", "-o", sig, Path("tags")});
    ASSERT_TRUE(Eventually([&] { return FileExists(sig); })) << follower.Errors();
    ASSERT_EQ(0, rename(Path(moved).c_str(), Path("old").c_str()));
    ASSERT_EQ(0, system(("mkdir -p '" + Path("mail/sigs") + "'").c_str()));
    EXPECT_EQ(1, follower.Wait());
    EXPECT_EQ(StartLine(sig) + "quento-sig: " + sig + ": its directory moved or was removed\n",
              follower.Errors());
    EXPECT_FALSE(FileExists(sig));
  }
}

// A relative link given as the file, from another current directory, is
// followed from the link's own directory: its target is rotated, and the
// link stays.
TEST_F(FollowerRun, ARelativeLinkIsFollowedFromItsDirectory) {
  ASSERT_EQ(0, system(("mkdir -p '" + Path("real") + "' '" + Path("links") + "' '" +
                       Path("elsewhere") + "'")
                          .c_str()));
  ASSERT_EQ(0, symlink("../real/sig.txt", Path("links/sig").c_str()));
  Follower follower(Path("elsewhere"), {"--follow", "-o", "../links/sig", Path("tags")});
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  EXPECT_EQ(Signature(1), ReadFile(Path("real/sig.txt")));
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  EXPECT_EQ(Signature(2), ReadFile(Path("links/sig")));
  ASSERT_TRUE(AwaitSignature(3)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  char target[64] = {};
  EXPECT_LT(0, readlink(Path("links/sig").c_str(), target, sizeof target - 1));
  EXPECT_STREQ("../real/sig.txt", target);
}

// The listing names the file that a follower started without --output
// follows, and the follower by its process id, and what that file holds as
// the follower's lock file tells it: a run of its own moves the counter, not
// the file, and another program's file holds none of the taglines.
TEST_F(FollowerRun, TheListingNamesTheFollower) {
  RunOptions options = QuentoSig();
  options.prefix = {"env", "QUENTO_SIGNATURE=" + Path("sig")};
  Follower follower(Dir(), {"--follow", Path("tags")}, options);
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  RunResult listed;
  auto listing_ends = [&](const std::string &tail) {
    listed = RunQuento(Dir(), {"--list", Path("tags")}, options);
    return listed.code == 0 && listed.output.size() >= tail.size() &&
           listed.output.substr(listed.output.size() - tail.size()) == tail;
  };
  const std::string holder = "followed file: " + Path("sig") +
                             " (from $QUENTO_SIGNATURE)\nfollower: process " +
                             std::to_string(follower.pid()) + " holds it; it holds ";
  const std::string tail =
      holder + "tagline 0 for the next message, and the next above is the one after it\n";
  // The lock file tells it once the signature is in place.
  EXPECT_TRUE(Eventually([&] { return listing_ends(tail); })) << listed.output;
  // A run of its own moves the counter and leaves the file, which still
  // holds tagline 0.
  ASSERT_EQ(0, RunQuento(Dir(), {Path("tags")}, QuentoSig()).code);
  EXPECT_TRUE(listing_ends(tail)) << listed.output;
  // Another program's file put in its place holds none of them.
  WriteFile(Path("theirs"), "theirs\n");
  ASSERT_EQ(0, rename(Path("theirs").c_str(), Path("sig").c_str()));
  EXPECT_TRUE(Eventually([&] {
    return listing_ends(holder +
                        "another program's file for the next message, and the next "
                        "above is the one after it\n");
  })) << listed.output;
  EXPECT_EQ("theirs\n", Read());
  EXPECT_EQ(0, follower.Stop());
}

// Under nohup a hang-up leaves the follower running; a termination ends it.
TEST_F(FollowerRun, UnderNohupAHangUpIsNoStop) {
  if (!OnPath({"nohup"}))
    GTEST_SKIP() << "nohup (Debian package coreutils) is not installed";
  RunOptions options = QuentoSig();
  options.prefix = {"nohup"};
  Follower follower(Dir(), FollowArgs(), options);
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  follower.Signal(SIGHUP);
  WaitForWhatMustNotCome();
  EXPECT_TRUE(follower.Running());
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
}

// A link put under the name during a step, by another program that may
// write the directory, is replaced by the next signature, never written
// through: the file it leads to, one of the follower's user, stays as it
// was.  Root writes through anything, so the follower runs as another user,
// in a directory of its own into which root puts the link.
TEST_F(FollowerRun, ALinkPlantedDuringAStepIsNotWrittenThrough) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the follower must run as a user other than the test's, which needs root";
  const uid_t user = 65534;  // nobody
  const std::string shared = Path("shared");
  ASSERT_EQ(0, mkdir(shared.c_str(), 0755));
  ASSERT_EQ(0, chown(shared.c_str(), user, user));
  ASSERT_EQ(0, chmod(Dir().c_str(), 0755));
  const std::string tags = shared + "/tags", notes = shared + "/notes.txt", sig = shared + "/sig";
  WriteFile(tags, ManyTaglines());
  WriteFile(notes, "my own notes\n");
  for (const std::string &file : {tags, notes})
    ASSERT_EQ(0, chown(file.c_str(), user, user));
  ASSERT_EQ(0, chmod(notes.c_str(), 0600));
  Follower follower(shared, {"--follow", "-o", sig, tags}, AsAnotherUser(QuentoSig(), user, Dir()));
  ASSERT_TRUE(Eventually([&] { return CounterOf(tags) == 1; })) << follower.Errors();
  int lock = open(tags.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  EXPECT_EQ(Signature(1), ReadFile(sig));
  ASSERT_TRUE(Eventually([&] { return HasOpen(follower.pid(), tags); })) << "no step began";
  ASSERT_EQ(0, unlink(sig.c_str()));
  ASSERT_EQ(0, symlink("notes.txt", sig.c_str()));
  close(lock);
  ASSERT_TRUE(Eventually([&] { return CounterOf(tags) == 2; })) << follower.Errors();
  EXPECT_EQ("my own notes\n", ReadFile(notes));
  struct stat st;
  ASSERT_EQ(0, lstat(sig.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Signature(2), ReadFile(sig));
  EXPECT_EQ(0, follower.Stop());
}

// --peek -o shows the file that a follower keeps, and its close, after an
// open for reading and writing, is no read: nothing rotates.  It tells
// whether a follower holds the file from the follower's lock.
TEST_F(FollowerRun, PeekingAtTheFollowedFileTakesNoTagline) {
  const std::vector<std::string> peek = {"--peek", "--output=" + Path("sig")};
  std::string stamp;
  {
    Follower follower(Dir(), FollowArgs());
    ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
    stamp = Stamp(Path("sig"));
    for (int repeat = 0; repeat < 3; repeat++) {
      RunResult run = Run(peek, QuentoSig());
      EXPECT_EQ(0, run.code);
      EXPECT_EQ(Signature(1), run.output);
      EXPECT_EQ("quento-sig: " + Path("sig") + ": followed by quento-sig (process " +
                    std::to_string(follower.pid()) + "): this is the next message's signature\n",
                run.error);
    }
    WaitForWhatMustNotCome();
    EXPECT_EQ(1, Counter()) << "the peek's close was taken for a read";
    EXPECT_EQ(stamp, Stamp(Path("sig")));
    EXPECT_EQ(Signature(1), Read());
    ASSERT_TRUE(AwaitSignature(2)) << "a read after the peeks is still a read";
    EXPECT_EQ(0, follower.Stop());
  }
  RunResult run = Run(peek, QuentoSig());
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(Signature(2), run.output);
  EXPECT_EQ("quento-sig: " + Path("sig") +
                ": no follower: this is the last signature written, which a message may have "
                "used\n",
            run.error);
  EXPECT_EQ(2, Counter());
}

// A user unit and a desktop session start their followers with
// environments of their own: a QUENTO_SIGNATURE and an XDG_STATE_HOME that
// name one file make one follower, and the other ends with 3.  The first
// made the state directory and its quento directory, 0700.
TEST_F(FollowerRun, FollowersFromTwoEnvironmentsOfOneFileAreOne) {
  const std::string state = Path("state"), file = Path("state/quento/signature.txt");
  RunOptions by_state = QuentoSig(), by_name = QuentoSig();
  by_state.prefix = {"env", "-u", "QUENTO_SIGNATURE", "HOME=/nonexistent",
                     "XDG_STATE_HOME=" + state};
  by_name.prefix = {"env", "-u", "XDG_STATE_HOME", "-u", "HOME", "QUENTO_SIGNATURE=" + file};
  Follower first(Dir(), {"--follow", Path("tags")}, by_state);
  ASSERT_TRUE(AwaitSignature(1)) << first.Errors();
  EXPECT_EQ(Signature(1), ReadFile(file));
  for (const std::string &dir : {state, Path("state/quento")}) {
    struct stat st;
    ASSERT_EQ(0, stat(dir.c_str(), &st)) << dir;
    EXPECT_EQ(0700u, st.st_mode & 07777) << dir;
  }
  Follower second(Path("state"), {"--follow", Path("tags")}, by_name);
  EXPECT_EQ(3, second.Wait());
  EXPECT_EQ("quento-sig: " + file + ": already followed by quento-sig (process " +
                std::to_string(first.pid()) + ")\n",
            second.Errors());
  ASSERT_TRUE(AwaitSignature(2)) << first.Errors();
  EXPECT_EQ(0, first.Stop());
}

// The follower writes nothing where another user could have it write
// another's file: another user's link in a sticky directory that others may
// write, as the kernel refuses it to -o, a directory of another user's, one
// that others may write without the sticky bit (its group included), and
// the state directories on the way to the default file.  Each is one line
// and 1, and nothing of the follower's is written anywhere.  /tmp itself is
// written into.  The follower runs as nobody, and the other user is one
// more, which needs root.
TEST_F(FollowerRun, WhereAnotherUserCouldHaveItWriteItWritesNothing) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the follower and the other user must be users other than the test's, "
                    "which needs root";
  const uid_t user = 65534, other = 65533;  // nobody, and a user of no name
  ASSERT_EQ(0, chmod(Dir().c_str(), 0755));
  const std::string home = Path("ann"), notes = home + "/notes.txt", tags = home + "/tags";
  ASSERT_EQ(0, mkdir(home.c_str(), 0700));
  WriteFile(notes, "my own notes\n");
  WriteFile(tags, ManyTaglines());
  for (const std::string &file : {home, notes, tags})
    ASSERT_EQ(0, chown(file.c_str(), user, user));
  ASSERT_EQ(0, chmod(notes.c_str(), 0600));
  const std::string tmp = Path("tmp"), theirs = Path("theirs"), team = Path("team");
  const std::string state = Path("state");
  for (const std::string &dir : {tmp, theirs, team, state, state + "/quento"})
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700)) << dir;
  ASSERT_EQ(0, chmod(tmp.c_str(), 01777));
  ASSERT_EQ(0, symlink(notes.c_str(), (tmp + "/sig").c_str()));
  ASSERT_EQ(0, lchown((tmp + "/sig").c_str(), other, other));
  ASSERT_EQ(0, chown(theirs.c_str(), other, other));
  ASSERT_EQ(0, chmod(theirs.c_str(), 01777));
  ASSERT_EQ(0, chown(team.c_str(), user, other));
  ASSERT_EQ(0, chmod(team.c_str(), 02775));
  ASSERT_EQ(0, chmod(state.c_str(), 0755));
  ASSERT_EQ(0, chown((state + "/quento").c_str(), other, other));
  ASSERT_EQ(0, chmod((state + "/quento").c_str(), 0777));
  const std::string in_others =
      ": in a directory of another user's, which the follower does not "
      "write into\n";
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"another user's link in /tmp",
       {"--follow", "-o", tmp + "/sig", tags},
       "quento-sig: " + tmp +
           "/sig: another user's link in a sticky directory that others may write: not "
           "followed\n"},
      {"a sticky directory of another user's",
       {"--follow", "-o", theirs + "/sig", tags},
       "quento-sig: " + theirs + "/sig" + in_others},
      {"a shared directory that its group may write",
       {"--follow", "-o", team + "/sig", tags},
       "quento-sig: " + team +
           "/sig: in a directory that others may write, which the follower does not write "
           "into\n"},
      {"a state directory's quento/ made by another user",
       {"--follow", tags},
       "quento-sig: " + state + "/quento/signature.txt" + in_others},
  };
  RunOptions options = AsAnotherUser(QuentoSig(), user, Dir());
  options.prefix = {"env", "-u", "QUENTO_SIGNATURE", "XDG_STATE_HOME=" + state};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = RunQuento(home, c.args, options);
    EXPECT_EQ(1, run.code);
    EXPECT_EQ(c.error, run.error);
  }
  EXPECT_EQ("my own notes\n", ReadFile(notes));
  EXPECT_EQ(-1, CounterOf(tags)) << "no tagline used";
  for (const std::string &left :
       {home + "/.notes.txt.follow", tmp + "/.sig.follow", theirs + "/.sig.follow",
        team + "/.sig.follow", state + "/quento/.signature.txt.follow"})
    EXPECT_FALSE(FileExists(left)) << left;
  // A file of the user's own in /tmp is followed.
  Follower follower(home, {"--follow", "-o", tmp + "/mine", tags}, options);
  ASSERT_TRUE(Eventually([&] { return CounterOf(tags) == 1; })) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
}

// A directory that the user's own group may write, a group named as the user
// with no other member, is the user's alone, as ssh takes it: it is written
// into.  The same with a group of others' is refused.
TEST_F(FollowerRun, ADirectoryThatOnlyTheUsersOwnGroupMayWriteIsWritten) {
  const struct passwd *me = getpwuid(geteuid());
  if (me == nullptr || !HasAGroupOfItsOwn(geteuid()))
    GTEST_SKIP() << "the test's user has no group of its own";
  const std::string ours = Path("ours");
  ASSERT_EQ(0, mkdir(ours.c_str(), 0770));
  ASSERT_EQ(0, chmod(ours.c_str(), 0770));
  ASSERT_EQ(0, chown(ours.c_str(), geteuid(), me->pw_gid));
  Follower follower(Dir(), {"--follow", "-o", ours + "/sig", Path("tags")});
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  if (geteuid() != 0)
    return;  // only root gives a directory a group of others'
  ASSERT_EQ(0, chown(ours.c_str(), geteuid(), 65534));
  RunResult run = Run({"--follow", "-o", ours + "/sig", Path("tags")}, QuentoSig());
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("quento-sig: " + ours +
                "/sig: in a directory that others may write, which the follower does not write "
                "into\n",
            run.error);
}

// A lock file removed under a running follower is made again, with its
// holder's text, at once: a second follower started after it still ends
// with 3, and one read takes one tagline.
TEST_F(FollowerRun, ARemovedLockFileIsMadeAgain) {
  Follower first(Dir(), FollowArgs());
  ASSERT_TRUE(AwaitSignature(1)) << first.Errors();
  const std::string lock = Path(".sig.follow");
  const std::string text = HolderText(first.pid(), StartTimeOf(first.pid()), "0");
  ASSERT_TRUE(Eventually([&] { return ReadFile(lock) == text; })) << ReadFile(lock);
  ASSERT_EQ(0, unlink(lock.c_str()));
  ASSERT_TRUE(Eventually([&] { return ReadFile(lock) == text; })) << first.Errors();
  Follower second(Dir(), FollowArgs());
  EXPECT_EQ(3, second.Wait());
  EXPECT_EQ("quento-sig: " + Path("sig") + ": already followed by quento-sig (process " +
                std::to_string(first.pid()) + ")\n",
            second.Errors());
  EXPECT_EQ(Signature(1), Read());
  ASSERT_TRUE(AwaitSignature(2)) << first.Errors();
  WaitForWhatMustNotCome();
  EXPECT_EQ(2, Counter());
  EXPECT_EQ(0, first.Stop());
  EXPECT_EQ(StartLine(Path("sig")), first.Errors());
}

// The lock's holder is named only when its text names a process that is
// the one that wrote it, by the process's start time: never the id of one
// that ended, whose number a later process may have, and never 0.
TEST_F(FollowerRun, TheHolderIsNamedOnlyWhenItIsThatProcess) {
  const std::string lock = Path(".sig.follow");
  int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_LE(0, held);
  struct flock whole;
  memset(&whole, 0, sizeof whole);
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(held, F_OFD_SETLK, &whole));
  const std::string start = StartTimeOf(getpid());
  const struct {
    std::string text;
    std::string holder;
  } cases[] = {
      {HolderText(getpid(), start, "0"), "quento-sig (process " + std::to_string(getpid()) + ")"},
      {HolderText(getpid(), std::to_string(std::stoull(start) + 1), "0"), "another quento-sig"},
      {"", "another quento-sig"},
      {std::to_string(getpid()) + "\n", "another quento-sig"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(0, ftruncate(held, 0));
    ASSERT_EQ(static_cast<ssize_t>(c.text.size()), pwrite(held, c.text.data(), c.text.size(), 0));
    RunResult run = Run(FollowArgs(), QuentoSig());
    EXPECT_EQ(3, run.code);
    EXPECT_EQ("quento-sig: " + Path("sig") + ": already followed by " + c.holder + "\n", run.error);
  }
  close(held);
  EXPECT_EQ(-1, Counter());
}

// A short name in a directory whose path is longer than quento's 259 bytes
// is followed, as -o writes it: the follower's directory is the host's.
TEST_F(FollowerRun, AShortNameInADeepDirectory) {
  std::string deep = Dir();
  while (deep.size() <= 325)
    deep += "/" + std::string(40, 'd');
  ASSERT_EQ(0, system(("mkdir -p '" + deep + "'").c_str()));
  Follower follower(deep, {"--follow", "-o", "sig.txt", Path("tags")});
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  EXPECT_EQ(Signature(1), ReadFile(deep + "/sig.txt"));
  ASSERT_TRUE(AwaitSignature(2)) << follower.Errors();
  EXPECT_EQ(0, follower.Stop());
  EXPECT_EQ(StartLine("sig.txt"), follower.Errors());
}

// A run without --follow that waits for the tagline file's lock is ended
// by a termination, as any program in a wait is: it does not hold the stop
// signals as a follower does.  Nothing is written.
TEST_F(FollowerRun, AOneShotRunInItsLockWaitEndsOnATermination) {
  int lock = open(Path("tags").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  StartedRun run = StartQuento(Dir(), {"-o", Path("sig"), Path("tags")}, QuentoSig(), "/dev/null");
  ASSERT_TRUE(Eventually([&] { return HasOpen(run.pid, Path("tags")); })) << "no wait began";
  usleep(100000);  // into the wait's sleep
  kill(run.pid, SIGTERM);
  int status = 0;
  bool ended = Eventually([&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; });
  EXPECT_TRUE(ended) << "it held the termination to the end of its wait, 10 s";
  if (ended)
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  else
    WaitQuento(run);
  close(lock);
  EXPECT_EQ(kOldSignature, ReadFile(Path("sig")));
  EXPECT_EQ(-1, Counter());
}

// --peek -o refuses a FIFO without opening it: a writer that waits for its
// reader stays waiting, where an open would have woken it.
TEST_F(FollowerRun, PeekingAtAFifoWakesNoWriter) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);  // waits for a reader
    _exit(fd >= 0 ? 0 : 1);
  }
  ASSERT_LT(0, writer);
  usleep(100000);
  RunResult run = Run({"--peek", "-o", fifo}, QuentoSig());
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("quento-sig: " + fifo + ": Not a regular file\n", run.error);
  WaitForWhatMustNotCome();
  int status = 0;
  EXPECT_EQ(0, waitpid(writer, &status, WNOHANG)) << "the writer was woken";
  kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
}

// The directory renamed away and back while a step waits for the tagline
// file's lock: the path names the directory again, and the step's signature
// is written there, whole, once the lock is let go.  The watch told of the
// move, so the follower ends, as for any move of its directory.
TEST_F(FollowerRun, ADirectoryRenamedAwayAndBackDuringAStep) {
  ASSERT_EQ(0, mkdir(Path("mail").c_str(), 0700));
  const std::string sig = Path("mail/sig");
  Follower follower(Dir(), {"--follow", "-o", sig, Path("tags")});
  ASSERT_TRUE(AwaitSignature(1)) << follower.Errors();
  WaitForWhatMustNotCome();  // the first step has let go of the tagline file
  int lock = open(Path("tags").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  EXPECT_EQ(Signature(1), ReadFile(sig));
  ASSERT_TRUE(Eventually([&] { return HasOpen(follower.pid(), Path("tags")); })) << "no step";
  ASSERT_EQ(0, rename(Path("mail").c_str(), Path("away").c_str()));
  ASSERT_EQ(0, rename(Path("away").c_str(), Path("mail").c_str()));
  close(lock);
  EXPECT_EQ(1, follower.Wait());
  EXPECT_EQ(StartLine(sig) + "quento-sig: " + sig + ": its directory moved or was removed\n",
            follower.Errors());
  EXPECT_EQ(Signature(2), ReadFile(sig));
  EXPECT_EQ(2, Counter());
  EXPECT_FALSE(FileExists(Path("mail/.sig.new")));
}

// Two rotations followed at once, each from its own tagline file into its
// own file in the state directory, each with its own lock: a read of one
// rotates that one alone, a second follower of a rotation ends with 3, and
// --followers lists both, with their processes while they run and as ended
// once one stopped.
TEST_F(FollowerRun, TwoNamedRotationsAreFollowedAtOnce) {
  const std::string state = Path("state");
  RunOptions options = QuentoSig();
  options.prefix = {"env", "HOME=" + Dir(), "XDG_STATE_HOME=" + state};
  WriteFile(Path(".taglines-work"), ManyTaglines());
  WriteFile(Path(".taglines-home"), "[Sig]\nHome 1\n[Sig]\nHome 2\n[Sig]\nHome 3\n");
  const std::string work = state + "/quento/work.txt", home = state + "/quento/home.txt";
  Follower work_follower(Dir(), {"--follow", "--rotation=work"}, options);
  Follower home_follower(Dir(), {"--follow", "--rotation=home"}, options);
  ASSERT_TRUE(Eventually([&] { return CounterOf(Path(".taglines-work")) == 1; }))
      << work_follower.Errors();
  ASSERT_TRUE(Eventually([&] { return CounterOf(Path(".taglines-home")) == 1; }))
      << home_follower.Errors();
  EXPECT_EQ(Signature(1), ReadFile(work));
  ASSERT_TRUE(Eventually([&] { return CounterOf(Path(".taglines-work")) == 2; }))
      << work_follower.Errors();
  EXPECT_EQ("Home 1\n", ReadFile(home));
  ASSERT_TRUE(Eventually([&] { return CounterOf(Path(".taglines-home")) == 2; }))
      << home_follower.Errors();
  WaitForWhatMustNotCome();
  EXPECT_EQ(2, CounterOf(Path(".taglines-work"))) << "a read of one rotated the other";
  EXPECT_EQ(Signature(2), ReadFile(work));
  ASSERT_TRUE(Eventually([&] { return CounterOf(Path(".taglines-work")) == 3; }));

  RunResult second = RunQuento(Dir(), {"--follow", "--rotation=work"}, options);
  EXPECT_EQ(3, second.code);
  EXPECT_EQ("quento-sig: " + work + ": already followed by quento-sig (process " +
                std::to_string(work_follower.pid()) + ")\n",
            second.error);
  const std::string work_line = work + " with the taglines of " + Path(".taglines-work") + ": ";
  const std::string home_line = home + " with the taglines of " + Path(".taglines-home") + ": ";
  RunResult listed = RunQuento(Dir(), {"--followers"}, options);
  EXPECT_EQ(0, listed.code) << listed.error;
  EXPECT_NE(std::string::npos, listed.output.find(work_line + "followed by process " +
                                                  std::to_string(work_follower.pid()) + "\n"))
      << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find(home_line + "followed by process " +
                                                  std::to_string(home_follower.pid()) + "\n"))
      << listed.output;
  EXPECT_EQ(0, home_follower.Stop());
  listed = RunQuento(Dir(), {"--followers"}, options);
  EXPECT_NE(std::string::npos, listed.output.find(home_line + "not followed: its follower ended\n"))
      << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find(work_line + "followed by process"))
      << listed.output;
  EXPECT_EQ(2u, static_cast<size_t>(std::count(listed.output.begin(), listed.output.end(), '\n')));
  EXPECT_EQ(0, work_follower.Stop());
}

}  // namespace
