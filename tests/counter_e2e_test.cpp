// The rotation counter across runs, as the standard attribute tools see it
// on the tagline file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

// The attribute holds three 16-bit words, low byte first: 0xfeff is the type, 0200 the length 2,
// 0100 the counter 1. A run stores the number of the tagline it used plus one, so after the last
// of the three taglines 3 is stored. That is past the end, and the next run brings it back to
// tagline 0 and stores 1.
TEST_F(CounterRun, SuccessiveRunsRotateAndWrap) {
  const struct {
    int tagline;
    const char *stored;
    // clang-format off
  } runs[] = {{0, "0xfeff02000100"}, {1, "0xfeff02000200"}, {2, "0xfeff02000300"},
              {0, "0xfeff02000100"}, {1, "0xfeff02000200"}};
  // clang-format on
  EXPECT_EQ("none", StoredCounter(Path("tags")));
  for (const auto &run : runs) {
    ASSERT_EQ(0, Run(Args()).code);
    EXPECT_EQ(Tagline(run.tagline), ReadFile(Path("sig")));
    EXPECT_EQ(run.stored, StoredCounter(Path("tags")));
  }
  // The counter lives only in the attribute, so the tagline text stays as written.
  EXPECT_EQ(kTaglines, ReadFile(Path("tags")));
}

// One attribute value set before a run, and the three places where the run shows how it read it:
// the log, the signature and the attribute left behind.
struct StoredCase {
  const char *what;
  const char *stored;   // as setfattr takes it
  unsigned sig_number;  // as the run logs it
  int tagline;
  const char *stored_after;
};

// The log shows the number as read, before it is brought into range: a stored 9 is logged as 9,
// picks tagline 0 and leaves 1, not 10.
TEST_F(CounterRun, HonoursWhatAnotherToolStored) {
  const StoredCase cases[] = {
      {"a counter", "0xfeff02000200", 2, 2, "0xfeff02000300"},
      {"past the last tagline", "0xfeff02000900", 9, 0, "0xfeff02000100"},
      {"65535 wraps to the first", "0xfeff0200ffff", 65535, 0, "0xfeff02000100"},
      {"a 1-byte value sets the low byte", "0xfeff010001", 1, 1, "0xfeff02000200"},
      {"a value longer than 2 bytes reads as 0", "0xfeff0300010000", 0, 0, "0xfeff02000100"},
      {"an empty value reads as 0", "0xfeff0000", 0, 0, "0xfeff02000100"},
      {"a length past the value reads as 0", "0xfeff050001", 0, 0, "0xfeff02000100"},
      {"no length word reads as 0", "0xfeff", 0, 0, "0xfeff02000100"},
      {"another type reads as 0", "0x1234020002", 0, 0, "0xfeff02000100"},
      {"a text type is read as text", "0xfcff0200", 2, 2, "0xfeff02000300"},
  };
  for (const StoredCase &c : cases) {
    // Runs append to the log, so the previous case's lines have to go before the comparison.
    unlink(Path("log").c_str());
    StoreCounter(Path("tags"), c.stored);
    ASSERT_EQ(0, Run(Args()).code) << c.what;
    EXPECT_EQ(LogOfArgs(c.sig_number), ReadFile(Path("log"))) << c.what;
    EXPECT_EQ(Tagline(c.tagline), ReadFile(Path("sig"))) << c.what;
    EXPECT_EQ(c.stored_after, StoredCounter(Path("tags"))) << c.what;
  }
}

TEST_F(CounterRun, OtherAttributesStayAsTheyWere) {
  ASSERT_EQ("", Shell("setfattr -n user.other -v 0x0102 '" + Path("tags") + "'"));
  ASSERT_EQ(0, Run(Args()).code);
  ASSERT_EQ(0, Run(Args()).code);
  EXPECT_EQ("0xfeff02000200", StoredCounter(Path("tags")));
  // The value is looked for behind the "=" of getfattr's output; its bytes have to survive the
  // counter being written next to it.
  EXPECT_NE(std::string::npos,
            Shell("getfattr -e hex -n user.other '" + Path("tags") + "'").find("=0x0102"));
}

// 65536 tagline sections: the counter 65535 picks the last one, and the
// counter after it is 0 again.
TEST_F(CounterRun, TheCounterAfter65535Is0) {
  std::string many = "[Header]\nH\n";
  // Each tagline is its own index, so the signature shows directly which section was picked.
  for (int i = 0; i < 65536; i++)
    many += "[Sig]\n" + std::to_string(i) + "\n";
  WriteFile(Path("tags"), many);
  StoreCounter(Path("tags"), "0xfeff0200ffff");
  ASSERT_EQ(0, Run(Args()).code);
  EXPECT_EQ("H\r\n65535\r\n", ReadFile(Path("sig")));
  // 65535 is in range here, so the run stores 65535 + 1, which is 0 in 16 bits. With three
  // taglines the same counter falls back to tagline 0 and leaves 1.
  EXPECT_EQ("0xfeff02000000", StoredCounter(Path("tags")));
}

TEST_F(CounterRun, RunsThatFailKeepTheCounter) {
  StoreCounter(Path("tags"), "0xfeff02000100");
  std::vector<std::string> full = Args();
  // Element 1 of Args is the output option. Writes to /dev/full fail with ENOSPC.
  full[1] = "-o/dev/full";
  std::vector<std::string> same = Args();
  same[1] = "-o" + Path("tags");
  for (const std::vector<std::string> &args :
       {full, same, std::vector<std::string>{"-i" + Path("tags"), "-?"}}) {
    Run(args);
    // A run that advanced the counter would leave 2 here.
    EXPECT_EQ("0xfeff02000100", StoredCounter(Path("tags")));
  }
}

// A file system without user attributes: the signature is still rewritten,
// the failure logged, and the run completes.
TEST_F(CounterRun, ACounterThatCannotBeStoredIsLogged) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a file system without user attributes needs root";
  std::string mnt = Path("ramfs");
  ASSERT_EQ(0, mkdir(mnt.c_str(), 0700));
  if (mount("quento-test", mnt.c_str(), "ramfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount a ramfs here";
  // Only the tagline file goes on the ramfs; the signature and the log stay in the test directory,
  // so they can be read after the unmount.
  WriteFile(mnt + "/tags", kTaglines);
  std::vector<std::string> args = Args();
  args[0] = "-i" + mnt + "/tags";
  RunResult first = Run(args);
  RunResult second = Run(args);
  umount(mnt.c_str());
  EXPECT_EQ(0, first.code);
  EXPECT_EQ(0, second.code);
  // With no counter kept, the second run starts at the first tagline again.
  EXPECT_EQ(kFirstSignature, ReadFile(Path("sig")));
  std::string log = SettingsLog("", Dir(), mnt + "/tags", "acct", "Random",
                                Dir() + "\\acct\\SIGS\\SIGS.LST", Path("sig"), 0) +
                    "Failed to write EA\r\n";
  EXPECT_EQ(log + log, ReadFile(Path("log")));
}

}  // namespace
