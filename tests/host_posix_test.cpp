// The host's file access over the real C library.
#include "io/host.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "io/path.h"
#include "test_util.h"

namespace {

// A name of kPathSize bytes leaves no room for its zero: each open refuses
// it as too long, reads no byte past it and writes none into it.  The name
// sits in a heap block of exactly its size, so that AddressSanitizer stops a
// read past its end; the same name one byte shorter opens.
TEST(HostPosix, NameThatFillsThePathSizeIsRefused) {
  TempDir dir;
  ASSERT_LT(dir.path().size(), 150u);
  // Two components, each shorter than the file system's own limit.
  const std::string sub = dir.File(std::string(100, 'b'));
  ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
  std::string longest = sub + "/";
  longest.append(kPathSize - 1 - longest.size(), 'a');
  const std::string full = longest + "a";
  ASSERT_EQ(static_cast<size_t>(kPathSize), full.size());

  HostFileInfo info;
  int fd = HostOpenRewrite(longest.c_str(), &info);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(HostClose(fd));

  std::unique_ptr<char[]> block(new char[kPathSize]);
  memcpy(block.get(), full.data(), kPathSize);
  const std::string missing = dir.File("missing");
  struct Open {
    const char *label;
    int (*open)(const char *path, HostFileInfo *info);
  };
  const Open opens[] = {
      {"read", HostOpenRead},
      {"rewrite", HostOpenRewrite},
      {"append", HostOpenAppend},
  };
  for (const Open &o : opens) {
    SCOPED_TRACE(o.label);
    EXPECT_EQ(-1, HostOpenRead(missing.c_str(), &info));
    EXPECT_EQ(ENOENT, HostLastError());
    EXPECT_EQ(-1, o.open(block.get(), &info));
    EXPECT_EQ(ENAMETOOLONG, HostLastError());
    EXPECT_EQ(full, std::string(block.get(), kPathSize));
  }
  EXPECT_FALSE(HostIsSamePath(block.get(), longest.c_str()));
  EXPECT_EQ(kHostNothing, HostKindOfPath(block.get()));
  EXPECT_FALSE(FileExists(full));
}

}  // namespace
