// The run driver in this process, over an in-memory file system and
// attribute platform: what a failing file does to a run, call by call.
#include "app/quento.h"

#include <errno.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ea_platform_fake.h"
#include "posix_calls_fake.h"
#include "signatures.h"

namespace {

// The data directory /m holds the tagline file, an older signature file and
// the signature list of the account "acct".
class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.cwd = "/m";
    files_.AddFile("/m/tags", kTaglines);
    files_.AddFile("/m/sig", kOldSignature);
    files_.AddFile("/m/acct/SIGS/SIGS.LST", "Random sig\r\n");
  }

  int Run(const std::vector<std::string> &args) {
    std::vector<std::string> words = {"quento"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return QuentoMain(argv.data());
  }

  static std::vector<std::string> Args() { return {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/log"}; }

  static std::string LogOfArgs() {
    return SettingsLog("", "/m", "/m/tags", "acct", "Random", "/m\\acct\\SIGS\\SIGS.LST", "/m/sig",
                       0);
  }

  FakePosixCalls files_;
  FakeEaPlatform eas_;
};

TEST_F(DriverRun, RunsAgainInOneProcess) {
  for (int n = 0; n < 4; n++) {
    ASSERT_EQ(0, Run(Args()));
    EXPECT_EQ(Tagline(n % 3), files_.Bytes("/m/sig"));
  }
  EXPECT_EQ(0u, files_.OpenDescriptors());
  // Each parse starts from the table as written: -i is required again.
  EXPECT_EQ(0, Run({"-o/m/sig", "-aacct"}));
  EXPECT_EQ(0u, files_.StandardOutput().find("QUENTO V1.1"));
}

struct FaultCase {
  const char *what;
  std::function<void(FakePosixCalls &)> fault;
  std::string log_tail;   // after the settings lines
  std::string signature;  // the signature file afterwards
};

// Every failure of a file ends the run with 1, logs which file failed and
// keeps the counter, so that the next run tries the same tagline again.
TEST_F(DriverRun, FailingFilesFailTheRunAndKeepTheCounter) {
  const std::string header = "-- \r\nHeader line\r\n";
  // clang-format off
  const FaultCase cases[] = {
      {"reading the tagline file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags"); },
       "Failed to read /m/tags\r\n", ""},
      {"setting the tagline file back to its start fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags"); },
       "Failed to read /m/tags\r\n", header},
      {"closing the tagline file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kClose, 1, EIO, "/m/tags"); },
       "Failed to read /m/tags\r\n", kFirstSignature},
      {"writing the signature file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kWrite, 1, ENOSPC, "/m/sig"); },
       "Failed to write /m/sig\r\n", ""},
      {"the disk fills part way",
       [](FakePosixCalls &f) { f.FailWriteAt("/m/sig", 20, ENOSPC); },
       "Failed to write /m/sig\r\n", std::string(kFirstSignature).substr(0, 20)},
      {"closing the signature file fails after every byte was written",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kClose, 1, EIO, "/m/sig"); },
       "Failed to write /m/sig\r\n", kFirstSignature},
      {"both fail",
       [](FakePosixCalls &f) {
         f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags");
         f.FailCall(FakePosixCalls::kWrite, 1, ENOSPC, "/m/sig");
       },
       "Failed to read /m/tags\r\nFailed to write /m/sig\r\n", ""},
  };
  // clang-format on
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.AddFile("/m/log", "");
    files_.AddFile("/m/sig", kOldSignature);
    eas_.attributes.clear();
    c.fault(files_);
    EXPECT_EQ(1, Run(Args()));
    EXPECT_EQ(LogOfArgs() + c.log_tail, files_.Bytes("/m/log"));
    EXPECT_EQ(c.signature, files_.Bytes("/m/sig"));
    EXPECT_EQ(kTaglines, files_.Bytes("/m/tags"));
    EXPECT_TRUE(eas_.sets.empty());
    EXPECT_EQ(0u, files_.OpenDescriptors());
  }
}

// The file system takes the writer's first buffer and then no more, as when
// the disk fills up while the writer empties its buffer for the second time.
TEST_F(DriverRun, ASignatureWriteThatFailsPartWayIsAFailure) {
  BigTaglines big;
  files_.AddFile("/m/tags", big.file);
  files_.AddFile("/m/log", "");
  const size_t limit = kStreamBufferSize + 1000;
  files_.FailWriteAt("/m/sig", limit, EFBIG);
  EXPECT_EQ(1, Run(Args()));
  EXPECT_EQ(big.signature.substr(0, limit), files_.Bytes("/m/sig"));
  EXPECT_EQ(LogOfArgs() + "Failed to write /m/sig\r\n", files_.Bytes("/m/log"));
  EXPECT_TRUE(eas_.sets.empty());
}

// Without -o the signature file is the one the account's list names; a list
// that cannot be read names none, and nothing changes.
TEST_F(DriverRun, ASignatureListThatCannotBeReadFindsNoSignature) {
  const std::vector<std::string> args = {"-i/m/tags", "-aacct", "-d/m/log"};
  files_.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/acct/SIGS/SIGS.LST");
  EXPECT_EQ(1, Run(args));
  EXPECT_EQ("Arg=\r\nUnable to find signature 'Random'\r\n", files_.Bytes("/m/log"));
  EXPECT_EQ(kOldSignature, files_.Bytes("/m/sig"));
  EXPECT_TRUE(eas_.sets.empty());

  // The same run without the fault finds it.
  ASSERT_EQ(0, Run(args));
  EXPECT_EQ(kFirstSignature, files_.Bytes("/m/sig"));
}

}  // namespace
