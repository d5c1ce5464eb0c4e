// The client of a run, its boot and its clock, on the in-memory twin's /proc.
#include "io/host_client.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"

namespace {

// A process of the tree above this one (4242): its id, parent and executable.
struct Process {
  pid_t pid;
  pid_t parent;
  const char *executable;  // "" when its link cannot be read
};

struct Tree {
  const char *what;
  std::vector<Process> above;  // from this process's parent up
  std::string shells;          // /etc/shells, "" for none
  long client;                 // 0: none can be told
};

TEST(HostClient, IsTheNearestProcessAboveThatIsNoShell) {
  const Tree kTrees[] = {
      {"a program's child", {{300, 1, "/usr/bin/evolution"}}, "", 300},
      {"sh -c without exec",
       {{301, 300, "/usr/bin/dash"}, {300, 1, "/usr/libexec/kmail"}},
       "/bin/sh\n",
       300},
      {"a script run by sh -c",
       {{302, 301, "/usr/bin/bash"}, {301, 300, "/usr/bin/dash"}, {300, 1, "/usr/bin/kmail"}},
       "",
       300},
      {"a shell that /etc/shells alone names",
       {{301, 300, "/usr/local/bin/elvish"}, {300, 1, "/usr/bin/mutt"}},
       "# /etc/shells: valid login shells\n/bin/sh\n/usr/local/bin/elvish \r\n",
       300},
      {"a shell's name commented out",
       {{301, 300, "/usr/local/bin/elvish"}, {300, 1, "/usr/bin/mutt"}},
       "#/usr/local/bin/elvish\n",
       301},
      {"a name that only ends like a shell's",
       {{301, 300, "/usr/bin/flash"}, {300, 1, "/usr/bin/mutt"}},
       "/bin/sh\n",
       301},
      {"a shell upgraded since it started",
       {{301, 300, "/usr/bin/bash (deleted)"}, {300, 1, "/usr/bin/aerc"}},
       "",
       300},
      {"a parent whose executable cannot be read", {{301, 300, ""}, {300, 1, "/bin/x"}}, "", 301},
      {"a shell started by no one", {{301, 0, "/usr/bin/dash"}}, "", 301},
      {"a parent that is gone", {}, "", 0},
  };
  for (const Tree &tree : kTrees) {
    SCOPED_TRACE(tree.what);
    FakePosixCalls fake;
    fake.parent_pid = tree.above.empty() ? 299 : tree.above[0].pid;
    for (const Process &p : tree.above)
      fake.AddProcess(p.pid, 7000 + p.pid, p.parent, p.executable);
    if (!tree.shells.empty())
      fake.AddFile("/etc/shells", tree.shells);
    HostProcess client = {0, 0};
    EXPECT_EQ(tree.client != 0, HostFindClient(&client));
    if (tree.client != 0) {
      EXPECT_EQ(tree.client, client.pid);
      EXPECT_EQ(7000u + tree.client, client.start);
    }
  }
}

// The command's name may hold blanks and parentheses: the fields are
// counted from the last parenthesis.
TEST(HostClient, ReadsTheStatFieldsAfterTheCommandsName) {
  FakePosixCalls fake;
  std::string fields;
  for (int field = 5; field < 22; field++)
    fields += " " + std::to_string(field * 100);
  fake.AddDirectory("/proc/77");
  fake.AddFile("/proc/77/stat", "77 (a) b) (c) S 12" + fields + " 987654 23 24\n");
  fake.AddFile("/proc/78/stat", "78 (cut) S 12 5 6\n");
  long parent = 0;
  unsigned long long start = 0;
  ASSERT_TRUE(HostDescribeProcess(77, &parent, &start));
  EXPECT_EQ(12, parent);
  EXPECT_EQ(987654u, start);
  EXPECT_FALSE(HostDescribeProcess(78, &parent, &start));
  EXPECT_FALSE(HostDescribeProcess(79, &parent, &start));
}

TEST(HostClient, ReadsTheBootId) {
  FakePosixCalls fake;
  uint8_t id[kHostBootIdSize];
  EXPECT_FALSE(HostBootId(id));
  fake.AddFile("/proc/sys/kernel/random/boot_id", "0123abcd-ef01-2345-6789-abcdef012345\n");
  ASSERT_TRUE(HostBootId(id));
  const uint8_t kWant[kHostBootIdSize] = {0x01, 0x23, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45,
                                          0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45};
  EXPECT_EQ(0, memcmp(kWant, id, sizeof id));
  for (const char *bad :
       {"0123abcd-ef01-2345-6789-abcdef01234\n", "0123abcd-ef01-2345-6789-abcdef0123456\n",
        "0123ABCD-ef01-2345-6789-abcdef012345\n", ""}) {
    fake.AddFile("/proc/sys/kernel/random/boot_id", bad);
    EXPECT_FALSE(HostBootId(id)) << bad;
  }
}

// On the kernel: this test's parent is a process of this boot, and the
// boot's clock runs.
TEST(HostClient, TellsTheRealParentAndBoot) {
  HostProcess client = {0, 0};
  ASSERT_TRUE(HostFindClient(&client));
  EXPECT_GT(client.pid, 0);
  EXPECT_GT(client.start, 0u);
  uint8_t id[kHostBootIdSize];
  EXPECT_TRUE(HostBootId(id));
  EXPECT_GT(HostBootMilliseconds(), 0);
}

}  // namespace
