// Runs that meet: many at once on one tagline file or one signature file,
// a run killed while it waits, and FIFOs as the signature file and the log.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

const char kOtherTaglines[] = "[Sig]\nB0\n[Sig]\nB1, a tagline somewhat longer than the others\n";
const char *const kOtherSignatures[] = {"B0\r\n",
                                        "B1, a tagline somewhat longer than the others\r\n"};

// The counter that n runs one after another leave on a file of k taglines.
std::string CounterAfter(int n, int k) {
  char hex[32];
  snprintf(hex, sizeof hex, "0xfeff0200%02x00", (n - 1) % k + 1);
  return hex;
}

class OverlappingRuns : public CounterRun {
 protected:
  void SetUp() override {
    if (WrapperInUse())
      GTEST_SKIP() << "many runs at once under the wrapper would take minutes";
    CounterRun::SetUp();
  }

  // Starts every command line at once and expects each run to complete.
  void RunAtOnce(const std::vector<std::vector<std::string>> &command_lines) {
    std::vector<StartedRun> runs;
    for (const std::vector<std::string> &args : command_lines)
      runs.push_back(StartQuento(Dir(), args));
    for (const StartedRun &run : runs)
      EXPECT_EQ(0, WaitQuento(run)) << ::testing::PrintToString(run.args);
  }
};

// A mail client that flushes its queue starts a run per message at once.
// Each leaves one whole signature, and the counter moves exactly as many
// steps as there were runs.
TEST_F(OverlappingRuns, OnOneTaglineFileTheyTakeTurns) {
  const int kRuns = 40;
  const std::vector<std::vector<std::string>> batch(kRuns, Args());
  for (int round = 1; round <= 5; round++) {
    SCOPED_TRACE(round);
    RunAtOnce(batch);
    std::string signature = ReadFile(Path("sig"));
    EXPECT_TRUE(signature == Tagline(0) || signature == Tagline(1) || signature == Tagline(2))
        << signature;
    EXPECT_EQ(CounterAfter(round * kRuns, 3), StoredCounter(Path("tags")));
  }
}

// Two accounts with tagline files of their own and one signature file.
TEST_F(OverlappingRuns, TwoTaglineFilesShareOneSignatureFile) {
  WriteFile(Path("other"), kOtherTaglines);
  std::vector<std::string> other = Args();
  other[0] = "-i" + Path("other");
  std::vector<std::vector<std::string>> batch;
  for (int i = 0; i < 20; i++) {
    batch.push_back(Args());
    batch.push_back(other);
  }
  for (int round = 1; round <= 3; round++) {
    SCOPED_TRACE(round);
    RunAtOnce(batch);
    std::string signature = ReadFile(Path("sig"));
    bool whole = signature == kOtherSignatures[0] || signature == kOtherSignatures[1];
    for (int n = 0; n < 3; n++)
      whole = whole || signature == Tagline(n);
    EXPECT_TRUE(whole) << signature;
    EXPECT_EQ(CounterAfter(round * 20, 3), StoredCounter(Path("tags")));
    EXPECT_EQ(CounterAfter(round * 20, 2), StoredCounter(Path("other")));
  }
}

// Whether process pid has the file at path open.
bool HasOpen(pid_t pid, const std::string &path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0)
    return false;
  for (int fd = 0; fd < 64; fd++) {
    struct stat open_file;
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    if (stat(link.c_str(), &open_file) == 0 && open_file.st_ino == file.st_ino &&
        open_file.st_dev == file.st_dev)
      return true;
  }
  return false;
}

// A run killed after it opened the signature file, before it wrote to it,
// leaves the previous signature whole.  Here it is stopped while it waits
// for the lock of another run that holds the signature file.
TEST_F(CounterRun, ARunKilledBeforeItWritesLeavesThePreviousSignature) {
  int holder = open(Path("sig").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, flock(holder, LOCK_EX));
  std::vector<std::string> args = Args();
  args.pop_back();  // no log: the run would not write it before it ends
  StartedRun run = StartQuento(Dir(), args);
  for (int tick = 0; tick < 3000 && !HasOpen(run.pid, Path("sig")); tick++)
    usleep(10000);
  ASSERT_TRUE(HasOpen(run.pid, Path("sig"))) << "the run never opened the signature file";
  usleep(50000);  // it is waiting for the lock by now
  kill(run.pid, SIGKILL);
  EXPECT_EQ(-1, WaitQuento(run));
  close(holder);
  EXPECT_EQ(kOldSignature, ReadFile(Path("sig")));
  EXPECT_EQ("none", StoredCounter(Path("tags")));

  ASSERT_EQ(0, Run(Args()).code);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
}

// The reading end of a FIFO, opened before the run so that the run finds a
// reader; what the run wrote waits in the pipe until Drain.
class FifoReader {
 public:
  explicit FifoReader(const std::string &path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoReader() {
    if (fd_ >= 0)
      close(fd_);
  }
  FifoReader(const FifoReader &) = delete;
  FifoReader &operator=(const FifoReader &) = delete;

  // Waits for the first byte and takes it.
  bool TakeOneByte() const {
    char byte;
    return AwaitBytes() && read(fd_, &byte, 1) == 1;
  }

  // Everything up to the writer's close.
  std::string ReadToEnd() const {
    std::string bytes;
    char buf[4096];
    for (ssize_t n = 1; n != 0 && AwaitBytes();) {
      n = read(fd_, buf, sizeof buf);
      if (n > 0)
        bytes.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN)
        break;
    }
    return bytes;
  }

  void Close() {
    close(fd_);
    fd_ = -1;
  }

 private:
  // Bytes to read, or the writer's close; false when neither comes in time.
  bool AwaitBytes() const {
    struct pollfd ready = {fd_, POLLIN, 0};
    return poll(&ready, 1, 60000) == 1;
  }

 public:
  std::string Drain() const {
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
      bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }

 private:
  int fd_;
};

// A .signature that is a named pipe is an old Unix habit: with a reader it
// takes the signature, without one the run stops at once instead of hanging.
TEST_F(CounterRun, AFifoAsTheSignatureFile) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  std::vector<std::string> args = Args();
  args[1] = "-o" + Path("fifo");
  RunResult run = Run(args);
  EXPECT_EQ(1, run.code);
  std::string settings = SettingsLog("", Dir(), Path("tags"), "acct", "Random",
                                     Dir() + "\\acct\\SIGS\\SIGS.LST", Path("fifo"), 0);
  EXPECT_EQ(settings + "Can't open " + Path("fifo") + "\r\n", ReadFile(Path("log")));
  EXPECT_EQ("none", StoredCounter(Path("tags")));

  FifoReader reader(Path("fifo"));
  ASSERT_EQ(0, Run(args).code);
  EXPECT_EQ(kFirstSignature, reader.Drain());
  EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
}

// A tagline file whose signature is three times a pipe's buffer, of 64 KiB.
std::string LargerThanAPipe(std::string *signature) {
  std::string file = "[Header]\n";
  while (signature->size() < size_t{3} * 65536) {
    const std::string line = "A header line of " + std::to_string(signature->size()) + " bytes";
    file += line + "\n";
    *signature += line + "\r\n";
  }
  return file;
}

// A run that writes such a signature into a FIFO, whose reader has it open
// before the run starts.
class FifoRun : public CounterRun {
 protected:
  void SetUp() override {
    CounterRun::SetUp();
    if (IsSkipped())
      return;
    WriteFile(Path("tags"), LargerThanAPipe(&signature_));
    ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
    reader_ = std::make_unique<FifoReader>(Path("fifo"));
  }

  StartedRun StartIntoFifo() const {
    std::vector<std::string> args = Args();
    args[1] = "-o" + Path("fifo");
    return StartQuento(Dir(), args);
  }

  std::string signature_;
  std::unique_ptr<FifoReader> reader_;
};

// The reader starts reading late: the run waits for it, and every byte
// arrives.
TEST_F(FifoRun, AReaderThatStartsLateGetsEveryByte) {
  StartedRun run = StartIntoFifo();
  usleep(200000);  // the run fills the pipe and waits meanwhile
  EXPECT_EQ(signature_, reader_->ReadToEnd());
  EXPECT_EQ(0, WaitQuento(run));
  EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
}

// A reader that takes one byte and goes away: the run's next write fails,
// and the run logs it and ends, instead of being killed by SIGPIPE.
TEST_F(FifoRun, AReaderThatGoesAwayIsAFailedWrite) {
  StartedRun run = StartIntoFifo();
  ASSERT_TRUE(reader_->TakeOneByte());
  reader_->Close();
  EXPECT_EQ(1, WaitQuento(run));
  std::string settings = SettingsLog("", Dir(), Path("tags"), "acct", "Random",
                                     Dir() + "\\acct\\SIGS\\SIGS.LST", Path("fifo"), 0);
  EXPECT_EQ(settings + "Failed to write " + Path("fifo") + "\r\n", ReadFile(Path("log")));
  EXPECT_EQ("none", StoredCounter(Path("tags")));
}

// A log that is a FIFO without a reader is a log that cannot be opened.
TEST_F(CounterRun, AFifoAsTheDebugLog) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  std::vector<std::string> args = Args();
  args[3] = "-d" + Path("fifo");
  ASSERT_EQ(0, Run(args).code);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));

  FifoReader reader(Path("fifo"));
  ASSERT_EQ(0, Run(args).code);
  EXPECT_EQ(LogOfArgs(1), reader.Drain());
  EXPECT_EQ(Tagline(1), ReadFile(Path("sig")));
}

}  // namespace
