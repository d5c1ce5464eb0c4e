// quento as the mail client runs it: in the data directory that holds the
// account directories, with only -i and the bare argument.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// A mail client's data directory with two accounts, each with its signature
// list, run exactly as the mail client runs quento: -i and the bare argument.
class MailClientRun : public ::testing::Test {
 protected:
  // Both accounts list a signature named Random and only work lists Plain, so a test can tell the
  // account chosen from the name chosen. The list files hold backslash paths relative to the data
  // directory. mkdir makes one level at a time, so each account directory comes before its SIGS.
  void SetUp() override {
    for (const char *dir : {"work", "work/SIGS", "home", "home/SIGS", "tags"})
      ASSERT_EQ(0, mkdir(Path(dir).c_str(), 0700));
    WriteFile(Path("tags/TagLines"), kTaglines);
    WriteFile(Path("work/SIGS/SIGS.LST"),
              "Plain work\\SIGS\\plain.sig\r\nRandom work\\SIGS\\random.sig\r\n");
    WriteFile(Path("home/SIGS/SIGS.LST"), "Random home\\SIGS\\random.sig\r\n");
    for (const char *sig : {"work/SIGS/plain.sig", "work/SIGS/random.sig", "home/SIGS/random.sig"})
      WriteFile(Path(sig), kOldSignature);
  }

  std::string Path(const std::string &name) const { return dir_.File(name); }

  // The message named here lies under OUTBOX, which SetUp does not make: runs succeed all the
  // same, on the text of the path alone. What is in more goes after the bare argument, so options
  // behind it are covered too.
  RunResult Send(const std::string &account, const std::vector<std::string> &more = {}) {
    std::vector<std::string> args = {"-itags\\TagLines", account + "\\OUTBOX\\MSG0001.TXT"};
    args.insert(args.end(), more.begin(), more.end());
    return RunQuento(dir_.path(), args);
  }

  TempDir dir_;
};

TEST_F(MailClientRun, RotatesTheListedSignatureOfTheAccount) {
  // Five runs over three taglines: the fourth wraps round to the first.
  const char *taglines[] = {"First tagline", "Second tagline", "Third tagline", "First tagline",
                            "Second tagline"};
  for (const char *tagline : taglines) {
    ASSERT_EQ(0, Send("work").code);
    EXPECT_EQ(std::string("-- \r\nHeader line\r\n") + tagline + "\r\nFooter line\r\n",
              ReadFile(Path("work/SIGS/random.sig")));
  }
  EXPECT_EQ(kOldSignature, ReadFile(Path("work/SIGS/plain.sig")));
  EXPECT_EQ(kOldSignature, ReadFile(Path("home/SIGS/random.sig")));
  EXPECT_EQ(kTaglines, ReadFile(Path("tags/TagLines")));

  // This is the sixth run on one tagline file, five for work and one for home, so the third
  // tagline is due. A counter for each account would give the first.
  ASSERT_EQ(0, Send("home").code);  // the counter is the tagline file's
  EXPECT_EQ("-- \r\nHeader line\r\nThird tagline\r\nFooter line\r\n",
            ReadFile(Path("home/SIGS/random.sig")));
}

TEST_F(MailClientRun, LogsPathsAsComposedAndOpensThemWithSlashes) {
  ASSERT_EQ(0, Send("work", {"-sPlain", "-dlog"}).code);
  const std::string cwd = dir_.path();
  EXPECT_EQ(SettingsLog("work\\OUTBOX\\MSG0001.TXT", cwd, "tags\\TagLines", "work", "Plain",
                        cwd + "\\work\\SIGS\\SIGS.LST", cwd + "\\work\\SIGS\\plain.sig", 0),
            ReadFile(Path("log")));
  EXPECT_EQ(kFirstSignature, ReadFile(Path("work/SIGS/plain.sig")));
  EXPECT_EQ(kOldSignature, ReadFile(Path("work/SIGS/random.sig")));
}

TEST_F(MailClientRun, ASignatureThatIsNotListedChangesNothing) {
  // "random" differs from the listed "Random" in case alone and is still not found.
  for (const std::vector<std::string> &more :
       {std::vector<std::string>{"-sMissing", "-dlog"}, {"-srandom", "-dlog"}}) {
    // The log is appended to, so text left by the pass before would stand ahead of what is
    // expected.
    unlink(Path("log").c_str());
    RunResult run = Send("work", more);
    EXPECT_EQ(1, run.code);
    EXPECT_EQ(
        "Arg=work\\OUTBOX\\MSG0001.TXT\r\nUnable to find signature '" + more[0].substr(2) + "'\r\n",
        ReadFile(Path("log")));
  }
  // Two more ways to have no list: the account's file is gone, or the account has no directory.
  unlink(Path("home/SIGS/SIGS.LST").c_str());
  EXPECT_EQ(1, Send("home").code);
  EXPECT_EQ(1, Send("nobody").code);
  for (const char *sig : {"work/SIGS/plain.sig", "work/SIGS/random.sig", "home/SIGS/random.sig"})
    EXPECT_EQ(kOldSignature, ReadFile(Path(sig))) << sig;
  EXPECT_EQ(kTaglines, ReadFile(Path("tags/TagLines")));
}

}  // namespace
