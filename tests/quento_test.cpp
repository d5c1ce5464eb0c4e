// The run driver in this process, over an in-memory file system and
// attribute platform: what a failing file does to a run, call by call.
#include "app/quento.h"

#include <errno.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "signatures.h"
#include "test_util.h"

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
    ArgVector argv("quento", args);
    return QuentoMain(argv.argv());
  }

  static std::vector<std::string> Args() { return {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/log"}; }

  static std::string LogOfArgs() {
    return SettingsLog("", "/m", "/m/tags", "acct", "Random", "/m\\acct\\SIGS\\SIGS.LST", "/m/sig",
                       0);
  }

  FakePosixCalls files_;
};

// The counter is the tagline file's own, also when -i names it through a
// link; no other file of the run gets one.
TEST_F(DriverRun, TheCounterIsStoredOnTheTaglineFileAlone) {
  files_.Symlink("tags", "/m/link");
  ASSERT_EQ(0, Run({"-i/m/link", "-o/m/sig", "-aacct", "-d/m/log"}));
  ASSERT_EQ(0, Run({"-i/m/link", "-o/m/sig", "-aacct", "-d/m/log"}));
  EXPECT_EQ(std::string("\xfe\xff\x02\x00\x02\x00", 6),
            files_.Attribute("/m/tags", kCounterAttribute));
  EXPECT_EQ(Tagline(1), files_.Bytes("/m/sig"));
  for (const char *other : {"/m/sig", "/m/log"})
    EXPECT_EQ("<none>", files_.Attribute(other, kCounterAttribute)) << other;
  EXPECT_TRUE(files_.IsSymlink("/m/link"));
}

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
// keeps the counter, so that the next run tries the same tagline again.  A
// failed read keeps the old signature, since none of the new one has
// reached it.
TEST_F(DriverRun, FailingFilesFailTheRunAndKeepTheCounter) {
  // Its tagline section lies more than a buffer behind where the header is
  // found, so that the run must set the file back to reach it.
  static const std::string kSeekingTaglines =
      "[Sig]\nS0\n" + std::string(kStreamBufferSize, '\n') + kTaglines;
  // clang-format off
  const FaultCase cases[] = {
      {"reading the tagline file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags"); },
       "Failed to read /m/tags\r\n", kOldSignature},
      {"setting the tagline file back to its start fails",
       [](FakePosixCalls &f) {
         f.AddFile("/m/tags", kSeekingTaglines);
         f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags");
       },
       "Failed to read /m/tags\r\n", kOldSignature},
      {"closing the tagline file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kClose, 1, EIO, "/m/tags"); },
       "Failed to read /m/tags\r\n", kOldSignature},
      {"writing the signature file fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kWrite, 1, ENOSPC, "/m/sig"); },
       "Failed to write /m/sig\r\n", ""},
      {"the disk fills part way",
       [](FakePosixCalls &f) { f.FailWriteAt("/m/sig", 20, ENOSPC); },
       "Failed to write /m/sig\r\n", std::string(kFirstSignature).substr(0, 20)},
      {"cutting the signature file to what was written fails",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kFtruncate, 1, EIO, "/m/sig"); },
       "Failed to write /m/sig\r\n", kFirstSignature},
      {"closing the signature file fails after every byte was written",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kClose, 1, EIO, "/m/sig"); },
       "Failed to write /m/sig\r\n", kFirstSignature},
      {"both fail",
       [](FakePosixCalls &f) {
         f.AddFile("/m/tags", kSeekingTaglines);
         f.FailCall(FakePosixCalls::kLseek, 1, EIO, "/m/tags");
         f.FailCall(FakePosixCalls::kWrite, 1, ENOSPC, "/m/sig");
       },
       "Failed to read /m/tags\r\n", kOldSignature},
  };
  // clang-format on
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.AddFile("/m/tags", kTaglines);
    files_.AddFile("/m/log", "");
    files_.AddFile("/m/sig", kOldSignature);
    files_.ClearAttributes();
    c.fault(files_);
    const std::string taglines = files_.Bytes("/m/tags");
    EXPECT_EQ(1, Run(Args()));
    EXPECT_EQ(LogOfArgs() + c.log_tail, files_.Bytes("/m/log"));
    EXPECT_EQ(c.signature, files_.Bytes("/m/sig"));
    EXPECT_EQ(taglines, files_.Bytes("/m/tags"));
    EXPECT_EQ(0, files_.Count(FakePosixCalls::kSetxattr));
    EXPECT_EQ(0u, files_.OpenDescriptors());
  }
  // A signature file that the failed run created stays empty.
  files_.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/tags");
  EXPECT_EQ(1, Run({"-i/m/tags", "-o/m/new", "-aacct"}));
  EXPECT_EQ("", files_.Bytes("/m/new"));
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
  EXPECT_EQ(0, files_.Count(FakePosixCalls::kSetxattr));
}

// Without -o the signature file is the one the account's list names; a list
// that cannot be read names none, and nothing changes.
TEST_F(DriverRun, ASignatureListThatCannotBeReadFindsNoSignature) {
  const std::vector<std::string> args = {"-i/m/tags", "-aacct", "-d/m/log"};
  files_.FailCall(FakePosixCalls::kRead, 1, EIO, "/m/acct/SIGS/SIGS.LST");
  EXPECT_EQ(1, Run(args));
  EXPECT_EQ("Arg=\r\nUnable to find signature 'Random'\r\n", files_.Bytes("/m/log"));
  EXPECT_EQ(kOldSignature, files_.Bytes("/m/sig"));
  EXPECT_EQ(0, files_.Count(FakePosixCalls::kSetxattr));

  // The same run without the fault finds it.
  ASSERT_EQ(0, Run(args));
  EXPECT_EQ(kFirstSignature, files_.Bytes("/m/sig"));
}

// The signature file's old bytes stay until the new ones replace them; what
// the new signature does not cover is cut off.  Files that cannot be cut are
// only written.
TEST_F(DriverRun, RewritesTheSignatureFileInPlace) {
  files_.AddFile("/m/sig", std::string(500, 'o'));
  ASSERT_EQ(0, Run(Args()));
  EXPECT_EQ(kFirstSignature, files_.Bytes("/m/sig"));

  files_.AddFifo("/m/fifo", true);
  files_.AddDevice("/m/null", 0);
  int cuts = files_.Count(FakePosixCalls::kFtruncate);
  for (const char *sig : {"-o/m/fifo", "-o/m/null"})
    ASSERT_EQ(0, Run({"-i/m/tags", sig, "-aacct"})) << sig;
  EXPECT_EQ(cuts, files_.Count(FakePosixCalls::kFtruncate));
  EXPECT_EQ(Tagline(1), files_.Bytes("/m/fifo"));
}

struct LockCase {
  const char *what;
  std::function<void(FakePosixCalls &)> setup;
  int code;
  std::string log;  // what follows "Arg=\r\n"
  long long waited_ms;
};

// A run waits a bounded time for another that holds a lock, and stops before
// it writes anything when the lock stays taken.
TEST_F(DriverRun, LocksAreWaitedForAndABusyOneStopsTheRun) {
  const std::string settings = LogOfArgs().substr(6);
  const LockCase cases[] = {
      {"the tagline file, held for good", [](FakePosixCalls &f) { f.HoldLock("/m/tags", -1); }, 1,
       "Can't lock /m/tags\r\n", 10000},
      {"the signature file, held for good", [](FakePosixCalls &f) { f.HoldLock("/m/sig", -1); }, 1,
       settings + "Can't lock /m/sig\r\n", 10000},
      {"the tagline file, let go of after 3 seconds",
       [](FakePosixCalls &f) { f.HoldLock("/m/tags", f.now_ms + 3000); }, 0, settings, 3000},
      {"the signature file, let go of after 9.99 seconds",
       [](FakePosixCalls &f) { f.HoldLock("/m/sig", f.now_ms + 9990); }, 0, settings, 9990},
      {"a lock that fails otherwise", [](FakePosixCalls &f) { f.RefuseLocks("/m/tags", EIO); }, 1,
       "Can't lock /m/tags\r\n", 0},
      {"the tagline file, held while the clock fails",
       [](FakePosixCalls &f) {
         f.HoldLock("/m/tags", -1);
         f.FailCall(FakePosixCalls::kClockGettime, 1, EINVAL);
       },
       1, "Can't lock /m/tags\r\n", 0},
  };
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.AddFile("/m/tags", kTaglines);
    files_.AddFile("/m/sig", kOldSignature);
    files_.AddFile("/m/log", "");
    files_.ClearAttributes();
    c.setup(files_);
    long long start = files_.now_ms;
    EXPECT_EQ(c.code, Run(Args()));
    EXPECT_EQ("Arg=\r\n" + c.log, files_.Bytes("/m/log"));
    EXPECT_EQ(c.code == 0 ? kFirstSignature : kOldSignature, files_.Bytes("/m/sig"));
    EXPECT_EQ(c.code == 0, files_.Attribute("/m/tags", kCounterAttribute) != "<none>");
    EXPECT_LE(c.waited_ms, files_.now_ms - start);
    EXPECT_GT(c.waited_ms + 20, files_.now_ms - start);
    EXPECT_EQ(0u, files_.OpenDescriptors());
  }
}

TEST_F(DriverRun, AFileSystemWithoutLocksGoesOnWithoutThem) {
  for (int error : {ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, EBADF}) {
    SCOPED_TRACE(error);
    files_.AddFile("/m/tags", kTaglines);
    files_.AddFile("/m/sig", kOldSignature);
    files_.ClearAttributes();
    files_.RefuseLocks("/m/tags", error);
    files_.RefuseLocks("/m/sig", error);
    EXPECT_EQ(0, Run(Args()));
    EXPECT_EQ(kFirstSignature, files_.Bytes("/m/sig"));
  }
}

// A device is one file for every process of the machine: a lock that
// another program holds on it must not stall the run.
TEST_F(DriverRun, OnlyRegularSignatureFilesAreLocked) {
  files_.AddDevice("/m/null", 0);
  files_.AddFifo("/m/fifo", true);
  for (const char *name : {"/m/null", "/m/fifo"}) {
    SCOPED_TRACE(name);
    files_.HoldLock(name, -1);
    long long start = files_.now_ms;
    int locks = files_.Count(FakePosixCalls::kFlock);
    EXPECT_EQ(0, Run({"-i/m/tags", std::string("-o") + name, "-aacct"}));
    EXPECT_EQ(start, files_.now_ms);
    EXPECT_EQ(locks + 1, files_.Count(FakePosixCalls::kFlock));  // the tagline file's
  }
}

struct CwdCase {
  const char *what;
  std::function<void(FakePosixCalls &)> fault;
  std::vector<std::string> args;
  int code;
  std::string log;
};

// A name composed from a current directory that cannot be read would start
// at the root of the file system; a run given -o composes none that it opens.
TEST_F(DriverRun, ACurrentDirectoryThatCannotBeReadStopsARunThatNeedsIt) {
  auto removed = [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kGetcwd, 1, ENOENT); };
  auto too_long = [](FakePosixCalls &f) { f.cwd = "/m/" + std::string(300, 'd'); };
  const std::string stopped = "Arg=acct\\OUT\\MSG.TXT\r\nCan't read the current directory\r\n";
  const std::vector<std::string> from_list = {"-i/m/tags", "-d/m/log", "acct\\OUT\\MSG.TXT"};
  const std::vector<std::string> given_list = {"-i/m/tags", "-l/m/acct/SIGS/SIGS.LST", "-d/m/log",
                                               "acct\\OUT\\MSG.TXT"};
  const std::vector<std::string> given_output = {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/log"};
  const std::string settings =
      SettingsLog("", "", "/m/tags", "acct", "Random", "\\acct\\SIGS\\SIGS.LST", "/m/sig", 0);
  const CwdCase cases[] = {
      {"removed, the default list", removed, from_list, 1, stopped},
      {"too long, the default list", too_long, from_list, 1, stopped},
      {"removed, a signature file from a given list", removed, given_list, 1, stopped},
      {"removed, with -o", removed, given_output, 0, settings},
      {"too long, with -o", too_long, given_output, 0, settings},
  };
  for (const CwdCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.cwd = "/m";
    files_.AddFile("/m/log", "");
    files_.AddFile("/m/sig", kOldSignature);
    files_.AddFile("/sig", kOldSignature);
    files_.ClearAttributes();
    c.fault(files_);
    EXPECT_EQ(c.code, Run(c.args));
    EXPECT_EQ(c.log, files_.Bytes("/m/log"));
    EXPECT_EQ(c.code == 0 ? kFirstSignature : kOldSignature, files_.Bytes("/m/sig"));
    EXPECT_EQ(kOldSignature, files_.Bytes("/sig"));
  }
}

// The names composed from the current directory, at their limit and one
// byte over.
TEST_F(DriverRun, ComposedNamesAtTheirLimitAndOneByteOver) {
  const std::string list_tail = "\\acct\\SIGS\\SIGS.LST";  // 19 bytes
  files_.AddFile("/m/list", "Random sig\r\n");
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    files_.cwd = "/m/" + std::string(length - list_tail.size() - 3, 'd');
    files_.AddFile(files_.cwd + "/acct/SIGS/SIGS.LST", "Random sig\r\n");
    files_.AddFile("/m/log", "");
    EXPECT_EQ(length == 259 ? 0 : 1, Run({"-i/m/tags", "-aacct", "-d/m/log"}));
    if (length == 260)
      EXPECT_EQ("Arg=\r\nSigLstName longer than 259 bytes: " + files_.cwd + list_tail + "\r\n",
                files_.Bytes("/m/log"));
    else
      EXPECT_EQ(kFirstSignature, files_.Bytes(files_.cwd + "/sig"));

    files_.cwd = "/m/" + std::string(length - 4 - 3, 'd');  // and "\\sig"
    files_.AddDirectory(files_.cwd);
    files_.AddFile("/m/log", "");
    files_.ClearAttributes();
    EXPECT_EQ(length == 259 ? 0 : 1, Run({"-i/m/tags", "-l/m/list", "-aacct", "-d/m/log"}));
    if (length == 260)
      EXPECT_EQ("Arg=\r\nDstName longer than 259 bytes: " + files_.cwd + "\\sig\r\n",
                files_.Bytes("/m/log"));
    else
      EXPECT_EQ(kFirstSignature, files_.Bytes(files_.cwd + "/sig"));
  }
}

// A log opened under the name of a tagline file or list that does not exist
// would be read as an empty one; the run ends as for the missing file, and
// the file it created goes again.
TEST_F(DriverRun, AMissingFileNamedAsTheLogStaysMissing) {
  files_.AddDirectory("/m/other/SIGS");
  const std::vector<std::string> missing_taglines = {"-i/m/none", "-o/m/sig", "-aacct",
                                                     "-d/m/none"};
  const std::vector<std::string> missing_list = {"-i/m/tags", "-aother",
                                                 "-d/m/other/SIGS/SIGS.LST"};
  for (const auto &args : {missing_taglines, missing_list}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(1, Run(args));
    EXPECT_FALSE(files_.Exists(args.back().substr(2)));
    EXPECT_EQ(kOldSignature, files_.Bytes("/m/sig"));
    EXPECT_EQ(0, files_.Count(FakePosixCalls::kSetxattr));
    EXPECT_EQ(0u, files_.OpenDescriptors());
  }
}

// A FIFO whose reader sleeps holds the run, and the tagline file's lock, for
// the bound of a lock wait and no longer; a reader that wakes within it gets
// every byte, and the run ends as soon as it has them.
TEST_F(DriverRun, WritesToAFifoWaitABoundedTime) {
  BigTaglines big;
  files_.AddFile("/m/tags", big.file);
  const struct {
    long long reader_wakes_ms;  // after the run starts; -1: never
    int code;
    long long run_ms;
  } cases[] = {{-1, 1, 10000}, {9000, 0, 9000}, {200, 0, 200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reader_wakes_ms);
    const long long start = files_.now_ms;
    files_.AddFifo("/m/fifo", true);
    files_.SlowReader("/m/fifo", 4096, c.reader_wakes_ms < 0 ? -1 : start + c.reader_wakes_ms);
    files_.AddFile("/m/log", "");
    const int stores = files_.Count(FakePosixCalls::kSetxattr);
    EXPECT_EQ(c.code, Run({"-i/m/tags", "-o/m/fifo", "-aacct", "-d/m/log"}));
    EXPECT_EQ(c.run_ms, files_.now_ms - start);
    if (c.code == 0) {
      EXPECT_EQ(big.signature, files_.Bytes("/m/fifo"));
      EXPECT_LT(stores, files_.Count(FakePosixCalls::kSetxattr));
    } else {
      EXPECT_NE(std::string::npos, files_.Bytes("/m/log").find("\r\nFailed to write /m/fifo\r\n"));
      EXPECT_EQ(stores, files_.Count(FakePosixCalls::kSetxattr));
    }
  }

  // A log that stops taking its lines loses them, and the run goes on.
  files_.AddFifo("/m/log-fifo", true);
  files_.SlowReader("/m/log-fifo", 10, -1);
  const long long start = files_.now_ms;
  EXPECT_EQ(0, Run({"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/log-fifo"}));
  EXPECT_EQ(10000, files_.now_ms - start);
  EXPECT_EQ(big.signature, files_.Bytes("/m/sig"));
  EXPECT_EQ("Arg=\r\nCWD=", files_.Bytes("/m/log-fifo"));
}

struct LimitCase {
  const char *what;
  std::vector<std::string> args;
  int code;
  std::string log;  // in /m/log
};

// Every option value is taken whole up to its setting's limit and refused one
// byte beyond it, before anything is read or written: cut, it would name
// another file, signature or account.
TEST_F(DriverRun, OptionValuesAtTheirLimitAndOneByteOver) {
  const std::string dir = "/m/" + std::string(240, 'd') + "/";
  auto path = [&](size_t length) { return dir + std::string(length - dir.size(), 'p'); };
  auto name = [](size_t length) { return std::string(length, 'n'); };
  files_.AddFile(path(259), kTaglines);
  files_.AddFile(path(260), kTaglines);
  const std::string tags = "-i/m/tags", sig = "-o/m/sig", log = "-d/m/log";
  const LimitCase cases[] = {
      {"-i of 259 bytes", {"-i" + path(259), sig, "-aacct", log}, 0, ""},
      {"-i of 260 bytes", {"-i" + path(260), sig, "-aacct", log}, 1, "Input longer than 259 bytes"},
      {"-o of 259 bytes", {tags, "-o" + path(259), "-aacct", log}, 0, ""},
      {"-o of 260 bytes",
       {tags, "-o" + path(260), "-aacct", log},
       1,
       "DstName longer than 259 bytes"},
      {"-l of 259 bytes", {tags, sig, "-l" + path(259), "-aacct", log}, 0, ""},
      {"-l of 260 bytes",
       {tags, sig, "-l" + path(260), "-aacct", log},
       1,
       "SigLstName longer than 259 bytes"},
      {"-s of 23 bytes", {tags, sig, "-s" + name(23), "-aacct", log}, 0, ""},
      {"-s of 24 bytes",
       {tags, sig, "-s" + name(24), "-aacct", log},
       1,
       "SigName longer than 23 bytes"},
      {"-a of 23 bytes", {tags, sig, "-a" + name(23), log}, 0, ""},
      {"-a of 24 bytes", {tags, sig, "-a" + name(24), log}, 1, "Account longer than 23 bytes"},
  };
  for (const LimitCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.AddFile("/m/log", "");
    files_.AddFile("/m/sig", kOldSignature);
    files_.AddFile(path(259), kTaglines);
    const int stores = files_.Count(FakePosixCalls::kSetxattr);
    EXPECT_EQ(c.code, Run(c.args));
    std::string logged = files_.Bytes("/m/log");
    if (c.code == 0) {
      EXPECT_EQ(0u, logged.find("Arg=\r\nCWD='/m'\r\n"));
    } else {
      EXPECT_EQ("Arg=\r\n" + c.log + "\r\n", logged);
      EXPECT_EQ(kOldSignature, files_.Bytes("/m/sig"));
      EXPECT_EQ(kTaglines, files_.Bytes(path(260)));
      EXPECT_EQ(stores, files_.Count(FakePosixCalls::kSetxattr));
    }
  }
  // The log's own name: one byte over opens no log at all, and the run stops.
  const std::string log_259 = dir + std::string(259 - dir.size(), 'l');
  EXPECT_EQ(0, Run({tags, sig, "-aacct", "-d" + log_259}));
  EXPECT_EQ(0u, files_.Bytes(log_259).find("Arg=\r\nCWD='/m'\r\n"));
  files_.AddFile("/m/sig", kOldSignature);
  EXPECT_EQ(1, Run({tags, sig, "-aacct", "-d" + path(260)}));
  EXPECT_EQ(kTaglines, files_.Bytes(path(260)));
  EXPECT_EQ(kOldSignature, files_.Bytes("/m/sig"));
}

struct NamedTwiceCase {
  const char *what;
  std::vector<std::string> args;
  int code;
  std::string last_log_line;  // "" when no log is written
};

// A file named twice keeps the role it must have: the list and the tagline
// file are only read, and the log is never one of the other files.
TEST_F(DriverRun, AFileNamedTwiceIsNeverWrittenAsTheOther) {
  const std::string list = "/m/acct/SIGS/SIGS.LST";
  const std::string composed_list = "/m\\acct\\SIGS\\SIGS.LST";
  files_.Link("/m/tags", "/m/tag-link");
  const NamedTwiceCase cases[] = {
      {"a list entry that names the list",
       {"-i/m/tags", "-aacct", "-d/m/log"},
       1,
       "Signature file is the signature list: " + composed_list},
      {"-d as the tagline file", {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/tags"}, 0, ""},
      {"-d as a link of the tagline file",
       {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/tag-link"},
       0,
       ""},
      {"-d as the signature list", {"-i/m/tags", "-aacct", "-d" + list}, 0, ""},
      {"-d as the signature file", {"-i/m/tags", "-o/m/sig", "-aacct", "-d/m/./sig"}, 0, ""},
      {"-d as the tagline file of a run that stops",
       {"-i/m/tags", "-o/m/tags", "-aacct", "-d/m/tags"},
       1,
       ""},
  };
  for (const NamedTwiceCase &c : cases) {
    SCOPED_TRACE(c.what);
    files_.AddFile(list,
                   c.last_log_line.empty() ? "Random sig\r\n" : "Random acct\\SIGS\\SIGS.LST\r\n");
    const std::string list_bytes = files_.Bytes(list);
    files_.ClearAttributes();
    files_.AddFile("/m/sig", kOldSignature);
    files_.AddFile("/m/log", "");
    EXPECT_EQ(c.code, Run(c.args));
    EXPECT_EQ(kTaglines, files_.Bytes("/m/tags"));
    EXPECT_EQ(list_bytes, files_.Bytes(list));
    EXPECT_EQ(c.code == 0 ? kFirstSignature : kOldSignature, files_.Bytes("/m/sig"));
    std::string logged = files_.Bytes("/m/log");
    if (c.last_log_line.empty())
      EXPECT_EQ("", logged);
    else
      EXPECT_NE(std::string::npos, logged.find(c.last_log_line + "\r\n"));
  }
  // Named with -o, the list is the user's explicit choice.
  files_.ClearAttributes();
  ASSERT_EQ(0, Run({"-i/m/tags", "-o" + list, "-aacct"}));
  EXPECT_EQ(kFirstSignature, files_.Bytes(list));
}

// A file is its device and its inode number together: the list and the
// signature file that it names, one inode number on two devices, are two
// files, and the run writes the signature.
TEST_F(DriverRun, OneInodeNumberOnTwoDevicesIsTwoFiles) {
  files_.SetIdentity("/m/acct/SIGS/SIGS.LST", 1, 42);
  files_.SetIdentity("/m/sig", 2, 42);
  files_.AddFile("/m/log", "");
  EXPECT_EQ(0, Run({"-i/m/tags", "-aacct", "-d/m/log"}));
  EXPECT_EQ(kFirstSignature, files_.Bytes("/m/sig"));
  EXPECT_EQ("Random sig\r\n", files_.Bytes("/m/acct/SIGS/SIGS.LST"));
  EXPECT_EQ(std::string::npos, files_.Bytes("/m/log").find("Signature file is"));
}

}  // namespace
