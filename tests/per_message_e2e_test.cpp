// quento-sig --per-message run by a real parent, as a mail client runs its
// signature command several times for one message: straight, through
// sh -c without exec, and through the example script.  Each run has HOME
// and XDG_STATE_HOME in the test's directory, where the place record is.
#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "sig/place_record.h"
#include "test_util.h"

namespace {

// The counter as getfattr shows it after the rotation took tagline n.
std::string StoredAfter(int n) {
  return "0xfeff0200" + std::string(n == 0 ? "01" : n == 1 ? "02" : "03") + "00";
}

class PerMessageRun : public CounterRun {
 public:
  // The options of program, in this test's home, and then command (env's
  // own runs it, so that the test process stays the parent).
  RunOptions InHome(const std::string &program, const std::vector<std::string> &command = {}) {
    RunOptions options;
    options.program = program;
    options.prefix = {"env", "HOME=" + Dir(), "XDG_STATE_HOME=" + Path("state"),
                      "QUENTO_TAGLINES=" + Path("tags")};
    options.prefix.insert(options.prefix.end(), command.begin(), command.end());
    return options;
  }

  // Runs quento-sig with args, the test process its parent.
  RunResult Sig(const std::vector<std::string> &args) {
    return Run(args, InHome(QUENTO_SIG_BINARY));
  }

  // Runs it from a shell that is started for each run and does not exec it.
  RunResult SigThroughShell(const std::vector<std::string> &args) {
    return Run(args, InHome(QUENTO_SIG_BINARY, {"sh", "-c", "\"$0\" \"$@\"; exit $?"}));
  }

  // Runs the example script, without arguments; its shell is not checked
  // under the wrapper, which would not follow it into quento-sig anyway.
  RunResult Script() {
    ScopedEnv unwrapped("QUENTO_TEST_WRAPPER", nullptr);
    return Run({}, InHome(QUENTO_PER_MESSAGE_SCRIPT));
  }

  // The records go, as for a new user.
  void ForgetRecords() const { EXPECT_EQ("", Shell("rm -rf '" + Path("state") + "'")); }

  // The one record file of the state directory.
  std::string RecordFile() const {
    std::string dir = Path("state") + "/quento/places";
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
      while (const dirent *entry = readdir(d))
        if (entry->d_name[0] != '.')
          found = dir + "/" + entry->d_name;
      closedir(d);
    }
    EXPECT_NE("", found) << "no record in " << dir;
    return found;
  }
};

// Three runs of one client give one tagline and move the counter once,
// however the client starts quento-sig.
TEST_F(PerMessageRun, AClientGetsOneTaglineForItsRuns) {
  const struct {
    const char *what;
    RunResult (PerMessageRun::*run)(const std::vector<std::string> &);
  } kWays[] = {{"straight", &PerMessageRun::Sig}, {"sh -c", &PerMessageRun::SigThroughShell}};
  for (const auto &way : kWays) {
    SCOPED_TRACE(way.what);
    NewTaglines();
    ForgetRecords();
    std::string record;
    for (int i = 0; i < 3; i++) {
      RunResult run = (this->*way.run)({"--per-message=60", Path("tags")});
      EXPECT_EQ(0, run.code);
      EXPECT_EQ(Printed(0), run.output);
      EXPECT_EQ("", run.error);
      EXPECT_EQ(StoredAfter(0), StoredCounter(Path("tags")));
      if (i == 0)
        record = ReadFile(RecordFile());
      EXPECT_EQ(record, ReadFile(RecordFile())) << "a repeat writes no record";
    }
    RunResult other = Sig({Path("tags")});  // without the option: the rotation goes on
    EXPECT_EQ(Printed(1), other.output);
    RunResult again = (this->*way.run)({"--per-message=60", Path("tags")});
    EXPECT_EQ(Printed(0), again.output) << "a client keeps its own turn";
    EXPECT_EQ(StoredAfter(1), StoredCounter(Path("tags")));
  }
}

// The example script runs quento-sig --per-message on the default tagline
// file, its client the script's parent, as a run with longer seconds then
// shows; with -o the same signature goes into the file.
TEST_F(PerMessageRun, TheExampleScriptAndOutputFileServe) {
  RunResult run = Script();
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(Printed(0), run.output);
  EXPECT_EQ("", run.error);
  EXPECT_EQ(Printed(0), Sig({"-m60"}).output);
  EXPECT_EQ(StoredAfter(0), StoredCounter(Path("tags")));
  NewTaglines();
  ForgetRecords();
  for (int i = 0; i < 2; i++) {
    WriteFile(Path("sig"), kOldSignature);
    RunResult into = Sig({"-m60", "-o", Path("sig")});
    EXPECT_EQ(0, into.code);
    EXPECT_EQ("", into.output);
    EXPECT_EQ(Printed(0), ReadFile(Path("sig")));
  }
  EXPECT_EQ(StoredAfter(0), StoredCounter(Path("tags")));
}

// A run's seconds count from the client's last rotation: a second later,
// a run that gives one second rotates.
TEST_F(PerMessageRun, AfterItsSecondsTheNext) {
  EXPECT_EQ(Printed(0), Sig({"--per-message=60"}).output);
  EXPECT_EQ(Printed(0), Sig({"--per-message=60"}).output);
  usleep(1100 * 1000);
  EXPECT_EQ(Printed(1), Sig({"--per-message=1"}).output);
  EXPECT_EQ(Printed(1), Sig({"--per-message=60"}).output);
  EXPECT_EQ(StoredAfter(1), StoredCounter(Path("tags")));
}

// A record cut short, as by a run killed while writing it, is not trusted:
// the client is not known, and the run rotates.
TEST_F(PerMessageRun, ATornRecordIsIgnored) {
  EXPECT_EQ(Printed(0), Sig({"-m60"}).output);
  std::string record = RecordFile();
  std::string bytes = ReadFile(record);
  ASSERT_GT(bytes.size(), 8u);
  WriteFile(record, bytes.substr(0, bytes.size() - 5));
  RunResult run = Sig({"-m60"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(Printed(1), run.output);
  EXPECT_EQ(Printed(1), Sig({"-m60"}).output) << "the record written again";
}

// A client's process id given to a later process: the record's entry has
// this test's id, but another start time, and is another client's.
TEST_F(PerMessageRun, AReusedProcessIdIsAnotherClient) {
  EXPECT_EQ(Printed(0), Sig({"-m60"}).output);
  std::string file = RecordFile();
  std::string bytes = ReadFile(file);
  PlaceRecord record;
  ASSERT_TRUE(DecodePlaceRecord(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                                &record));
  ASSERT_EQ(1u, record.client_count);
  EXPECT_EQ(static_cast<uint32_t>(getpid()), record.clients[0].pid);
  record.clients[0].start_time -= 1;
  std::vector<unsigned char> out(kPlaceRecordMaxSize);
  size_t n = EncodePlaceRecord(&record, out.data(), out.size());
  ASSERT_GT(n, 0u);
  WriteFile(file, std::string(out.begin(), out.begin() + static_cast<long>(n)));
  EXPECT_EQ(Printed(1), Sig({"-m60"}).output);
  EXPECT_EQ(Printed(1), Sig({"-m60"}).output);
}

// Without a record to remember the client in, each run rotates, and says
// why the record could not be written.
TEST_F(PerMessageRun, WithoutARecordEachRunRotates) {
  WriteFile(Path("state"), "");  // a file where the state directory would be
  for (int n = 0; n < 2; n++) {
    RunResult run = Sig({"-m60"});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(Printed(n), run.output);
    EXPECT_NE(std::string::npos, run.error.find("the place record could not be written"))
        << run.error;
  }
}

}  // namespace
