// Failures of the real system calls, injected into real runs by the fault
// shim of fault_shim.cpp: the exit code, the debug log, the signature file
// and the counter, byte for byte.  Failures of each file call, one by one,
// are the driver's own tests over the in-memory file system.
#include <errno.h>
#include <stdlib.h>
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

using FaultRun = CounterRun;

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
    RunResult run = Run(Args(), WithFaultShim({"QUENTO_FAULT_SETXATTR=" + std::to_string(error)}));
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Tagline(1), ReadFile(Path("sig")));
    EXPECT_EQ(LogOfArgs(1) + "Failed to write EA\r\n", ReadFile(Path("log")));
    EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  }
}

}  // namespace
