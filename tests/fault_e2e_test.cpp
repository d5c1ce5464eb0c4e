// Failures that a user's disk can produce, injected into real runs: the exit
// code, the debug log, the signature file and the counter, byte for byte.
// libfiu's fiu-run fails every call of a kind; the fault shim of
// fault_shim.cpp fails what libfiu cannot.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/textstream.h"
#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// A tagline file whose header section alone fills the reader's and the
// writer's buffer twice over, and the signature that it gives.
struct BigTaglines {
  std::string file = "[Header]\n";
  std::string signature;
  BigTaglines() {
    for (int i = 0; signature.size() < 2 * kStreamBufferSize; i++) {
      std::string line = "Header line " + std::to_string(i) + std::string(80, '.');
      file += line + "\n";
      signature += line + "\r\n";
    }
    file += "[Sig]\nS0\n";
    signature += "S0\r\n";
  }
};

using FaultRun = CounterRun;

// The file system takes the first bytes and then no more, as when the disk
// fills up while the writer empties its buffer for the second time.
TEST_F(FaultRun, ASignatureWriteThatFailsPartWayIsAFailure) {
  BigTaglines big;
  WriteFile(Path("tags"), big.file);
  RunOptions options;
  options.file_size_limit = kStreamBufferSize + 1000;
  RunResult run = Run(Args(), options);
  EXPECT_EQ(1, run.code);
  EXPECT_EQ(big.signature.substr(0, options.file_size_limit), ReadFile(Path("sig")));
  EXPECT_EQ(LogOfArgs() + "Failed to write " + Path("sig") + "\r\n", ReadFile(Path("log")));
  EXPECT_EQ("none", StoredCounter(Path("tags")));
}

// A bad block behind the reader's first buffer: the lines before it are
// written, the line it cuts is not, and every later pass finds the end.
TEST_F(FaultRun, ATaglineFileThatFailsPartWayIsAFailure) {
  BigTaglines big;
  WriteFile(Path("tags"), big.file);
  const size_t bad = kStreamBufferSize + 1000;
  std::string before = big.file.substr(9, bad - 9);  // behind "[Header]\n"
  before.erase(before.rfind('\n') + 1);
  std::string expected;
  for (char c : before)
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);

  RunResult run = Run(Args(), WithFaultShim({"QUENTO_FAULT_READ_FILE=" + Path("tags"),
                                             "QUENTO_FAULT_READ_AT=" + std::to_string(bad)}));
  EXPECT_EQ(1, run.code);
  EXPECT_EQ(expected, ReadFile(Path("sig")));
  EXPECT_EQ(LogOfArgs() + "Failed to read " + Path("tags") + "\r\n", ReadFile(Path("log")));
  EXPECT_EQ("none", StoredCounter(Path("tags")));
  EXPECT_EQ(big.file, ReadFile(Path("tags")));
}

// The signature is rewritten and the run completes; the counter stays, so
// the next run uses the same tagline again.
TEST_F(FaultRun, ACounterThatCannotBeStoredIsLogged) {
  const int errors[] = {ENOTSUP, ENOSPC, EDQUOT, EACCES, EPERM};
  for (int error : errors) {
    SCOPED_TRACE(error);
    unlink(Path("log").c_str());
    StoreCounter(Path("tags"), "0xfeff02000100");
    RunResult run =
        Run(Args(), WithFaultShim({"QUENTO_FAULT_SETXATTR=" + std::to_string(error)}));
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Tagline(1), ReadFile(Path("sig")));
    EXPECT_EQ(LogOfArgs(1) + "Failed to write EA\r\n", ReadFile(Path("log")));
    EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  }
}

// Without -o the signature file is the one the account's list names; a list
// that cannot be read names none, and nothing changes.
TEST_F(FaultRun, ASignatureListThatCannotBeReadFindsNoSignature) {
  if (std::string why = FiuUnusable(); !why.empty())
    GTEST_SKIP() << why;
  ASSERT_EQ(0, mkdir(Path("acct").c_str(), 0700));
  ASSERT_EQ(0, mkdir(Path("acct/SIGS").c_str(), 0700));
  WriteFile(Path("acct/SIGS/SIGS.LST"), "Random sig\r\n");
  const std::vector<std::string> args = {"-i" + Path("tags"), "-aacct", "-d" + Path("log")};
  RunOptions options;
  options.prefix = {"fiu-run", "-x", "-c", "enable name=posix/io/rw/read"};
  RunResult run = Run(args, options);
  EXPECT_EQ(1, run.code);
  EXPECT_EQ("Arg=\r\nUnable to find signature 'Random'\r\n", ReadFile(Path("log")));
  ExpectUntouched();
  EXPECT_EQ("none", StoredCounter(Path("tags")));

  // The same run without the fault finds it.
  ASSERT_EQ(0, Run(args).code);
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
}

}  // namespace
