// The Linux attribute calls against real files, through the typed-attribute
// functions and directly.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ea/ea.h"
#include "ea/ea_platform.h"
#include "ea_platform_fake.h"
#include "test_util.h"

using namespace std::string_literals;

// The host attribute's bytes, or "<absent>".
static std::string HostValue(const std::string &path, const char *name) {
  // Reads past the module under test, straight from the host. The values compared here are short;
  // one over 256 bytes would come back as an "<error ...>" text.
  char bytes[256];
  ssize_t n = getxattr(path.c_str(), name, bytes, sizeof bytes);
  if (n < 0)
    return errno == ENODATA ? "<absent>" : "<error " + std::to_string(errno) + ">";
  return std::string(bytes, n);
}

// Calls the platform directly for the total size of the file's attributes, which FIL_QUERYEASIZE
// delivers in cbList. The structure starts zeroed, so a call that fills in nothing gives a total
// of 0.
static uint32_t HostTotal(const std::string &path, uint32_t *total) {
  FILEFINDBUF4 find = {};
  uint32_t hdir = HDIR_SYSTEM, count = 1;
  uint32_t rc = HostEaPlatform.DosFindFirst(path.c_str(), &hdir, 0x37, &find, sizeof find, &count,
                                            FIL_QUERYEASIZE);
  *total = find.cbList;
  return rc;
}

class EaPlatformPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("TAGS.TXT");
    WriteFile(file_, "[Sig]\nx\n");
    // Finds out whether the file system takes user attributes at all; the test body doesn't run if
    // it doesn't. The probe is removed again because the tests count on a file without attributes.
    if (setxattr(file_.c_str(), "user.quento.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "no user attributes here: " << strerror(errno);
    removexattr(file_.c_str(), "user.quento.probe");
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(EaPlatformPosix, CounterRoundTrip) {
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  EXPECT_EQ("\xfe\xff\x02\x00\x34\x12"s, HostValue(file_, kCounterAttribute));

  unsigned char counter[2] = {0, 0};
  void *buffer = counter;
  uint16_t size = 2;
  ASSERT_EQ(0u, GetEaValue(file_.c_str(), kCounterName, &buffer, &size));
  EXPECT_EQ(2, size);
  EXPECT_EQ(0x34, counter[0]);
  EXPECT_EQ(0x12, counter[1]);

  // Replaced in place, and read into a block of the module's own.
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "\x35\x12", 2));
  void *block = nullptr;
  ASSERT_EQ(0u, GetEaValue(file_.c_str(), kCounterName, &block, &size));
  EXPECT_EQ("\x35\x12"s, std::string(static_cast<char *>(block), size));
  free(block);
}

TEST_F(EaPlatformPosix, Directory) {
  ASSERT_EQ(0u, SetEaValue(dir_.path().c_str(), "D", EAT_EA, "dir", 3));
  char text[8];
  void *buffer = text;
  uint16_t size = sizeof text;
  ASSERT_EQ(0u, GetEaValue(dir_.path().c_str(), "D", &buffer, &size));
  // Three bytes were written, but four come back: the read counts a closing NUL.
  EXPECT_EQ("dir\0"s, std::string(text, size));
}

TEST_F(EaPlatformPosix, TotalCountsUserAttributes) {
  uint32_t total = 0;
  ASSERT_EQ(0u, HostTotal(file_, &total));
  EXPECT_EQ(4u, total);

  ASSERT_EQ(0, setxattr(file_.c_str(), "user.a", "xyz", 3, 0));
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  // Other namespaces are not the file's attributes; only root may set this.
  setxattr(file_.c_str(), "trusted.quento", "12345", 5, 0);
  ASSERT_EQ(0u, HostTotal(file_, &total));
  // 4, then 8 + 1 + 1 + 3 -> 16 and 8 + 15 + 1 + 6 -> 32.
  EXPECT_EQ(4u + 16 + 32, total);
}

TEST_F(EaPlatformPosix, Removal) {
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  // An attribute large enough that the answer list has room for the long name.
  const std::string other(200, 'o');
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), "OTHER", EAT_ASCII, other.data(), other.size()));
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "", 0));
  EXPECT_EQ("<absent>", HostValue(file_, kCounterAttribute));
  void *block = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(EA_READ_NO_SUCH_EA, GetEaValue(file_.c_str(), kCounterName, &block, &size));

  // A type outside the table removes too; the file then has no attributes.
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), "OTHER", 0x1234, "o", 1));
  EXPECT_EQ("<absent>", HostValue(file_, "user.OTHER"));
  EXPECT_EQ(EA_READ_NO_EAS, GetEaValue(file_.c_str(), kCounterName, &block, &size));
  EXPECT_EQ(nullptr, block);

  EXPECT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "", 0));
}

TEST_F(EaPlatformPosix, MissingPaths) {
  const std::string missing = dir_.File("missing");
  void *block = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(EA_READ_NOT_FOUND, GetEaValue(missing.c_str(), kCounterName, &block, &size));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            SetEaValue(missing.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, SetEaValue(missing.c_str(), kCounterName, EAT_BINARY, "", 0));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND,
            SetEaValue((file_ + "/x").c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  EXPECT_FALSE(FileExists(missing));

  // A path that does not fit the host's 260-byte buffer names nothing.
  const std::string long_path = dir_.path() + "/" + std::string(300, 'p');
  EXPECT_EQ(EA_READ_NOT_FOUND, GetEaValue(long_path.c_str(), kCounterName, &block, &size));
  EXPECT_NE(0u, SetEaValue(long_path.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
}

// Each failing host call's errno is the reason handed on, as the host's own
// calls give it.
TEST_F(EaPlatformPosix, HostReasonOfEachFailure) {
  const std::string missing = dir_.File("missing"), through_file = file_ + "/x";
  const std::string long_path = dir_.path() + "/" + std::string(300, 'p');
  const std::string name251(251, 'n');
  void *block = nullptr;
  uint16_t size = 0;
  struct Case {
    const char *label;
    std::function<uint32_t()> call;
    uint32_t code;
    int error;
  };
  const Case cases[] = {
      {"write, missing file",
       [&] { return SetEaValue(missing.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2); },
       ERROR_FILE_NOT_FOUND, ENOENT},
      {"read, missing file",
       [&] { return GetEaValue(missing.c_str(), kCounterName, &block, &size); }, EA_READ_NOT_FOUND,
       ENOENT},
      {"write, through a file",
       [&] { return SetEaValue(through_file.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2); },
       ERROR_PATH_NOT_FOUND, ENOTDIR},
      {"removal, through a file",
       [&] { return SetEaValue(through_file.c_str(), kCounterName, EAT_BINARY, "", 0); },
       ERROR_PATH_NOT_FOUND, ENOTDIR},
      {"write, path past 260 bytes",
       [&] { return SetEaValue(long_path.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2); },
       ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {"read, path past 260 bytes",
       [&] { return GetEaValue(long_path.c_str(), kCounterName, &block, &size); },
       EA_READ_NOT_FOUND, ENAMETOOLONG},
      {"write, name past 250 bytes",
       [&] { return SetEaValue(file_.c_str(), name251.c_str(), EAT_BINARY, "\x34\x12", 2); },
       ERROR_INVALID_EA_NAME, ENAMETOOLONG},
      {"read, name past 250 bytes",
       [&] { return GetEaValue(file_.c_str(), name251.c_str(), &block, &size); },
       EA_READ_QUERY_FAILED, ENAMETOOLONG},
  };
  // An attribute large enough that the answer list has room for the long name.
  const std::string other(200, 'o');
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), "OTHER", EAT_ASCII, other.data(), other.size()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    SpoilEaHostError(c.error);
    EXPECT_EQ(c.code, c.call());
    EXPECT_EQ(c.error, EaLastHostError());
  }
  EXPECT_EQ(nullptr, block);
}

// A value that the file system has no room for: ext4 keeps a file's
// attributes within one block, and says ENOSPC of a 64 KiB value.
TEST_F(EaPlatformPosix, NoRoomForTheValueIsEnospc) {
  const std::string value(0xFFFF, 'v');
  if (setxattr(file_.c_str(), "user.quento.probe", value.data(), value.size(), 0) == 0 ||
      errno != ENOSPC)
    GTEST_SKIP() << "this file system does not refuse a 64 KiB value with ENOSPC";
  SpoilEaHostError(ENOSPC);
  EXPECT_EQ(ERROR_DISK_FULL,
            SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, value.data(), 0xFFFF - 4));
  EXPECT_EQ(ENOSPC, EaLastHostError());
  EXPECT_EQ("<absent>", HostValue(file_, kCounterAttribute));
}

// The host's names hold 255 bytes, "user." included.
TEST_F(EaPlatformPosix, NamesOfAtMost250Bytes) {
  // 250 bytes and the 5 of "user." fill the host's 255 exactly.
  const std::string longest(250, 'n');
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), longest.c_str(), EAT_BINARY, "\x34\x12", 2));
  EXPECT_EQ("\xfe\xff\x02\x00\x34\x12"s, HostValue(file_, ("user." + longest).c_str()));
  EXPECT_EQ(ERROR_INVALID_EA_NAME,
            SetEaValue(file_.c_str(), (longest + "n").c_str(), EAT_BINARY, "\x34\x12", 2));
  void *block = nullptr;
  uint16_t size = 0;
  EXPECT_EQ(EA_READ_QUERY_FAILED,
            GetEaValue(file_.c_str(), (longest + "n").c_str(), &block, &size));
}

TEST_F(EaPlatformPosix, BackslashesAreSeparators) {
  std::string os2_path = file_;
  for (char &c : os2_path)
    if (c == '/')
      c = '\\';
  ASSERT_EQ(0u, SetEaValue(os2_path.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  EXPECT_EQ("\xfe\xff\x02\x00\x34\x12"s, HostValue(file_, kCounterAttribute));
  unsigned char counter[2];
  void *buffer = counter;
  uint16_t size = 2;
  EXPECT_EQ(0u, GetEaValue(os2_path.c_str(), kCounterName, &buffer, &size));
  EXPECT_EQ(0x12, counter[1]);
}

// The answer must fit the answer list's cbList: 8 + 15 + 1 + 6 bytes here.
TEST_F(EaPlatformPosix, QueryAnswerFitsItsList) {
  ASSERT_EQ(0u, SetEaValue(file_.c_str(), kCounterName, EAT_BINARY, "\x34\x12", 2));
  std::vector<unsigned char> request(sizeof kCounterName - 1 + 13);
  GEA2LIST *gea = reinterpret_cast<GEA2LIST *>(request.data());
  gea->cbList = request.size() - 4;
  gea->list[0].cbName = sizeof kCounterName - 1;
  memcpy(request.data() + offsetof(GEA2LIST, list) + offsetof(GEA2, szName), kCounterName,
         sizeof kCounterName);

  struct Case {
    uint32_t cb_list;
    uint32_t rc;
  };
  // Room for the name but not for one byte of its value is no room either.
  for (Case c : {Case{29, ERROR_BUFFER_OVERFLOW}, Case{30, 0}, Case{24, ERROR_BUFFER_OVERFLOW},
                 Case{8, ERROR_BUFFER_OVERFLOW}}) {
    SCOPED_TRACE(c.cb_list);
    std::vector<unsigned char> answer(4 + c.cb_list);
    FEA2LIST *fea = reinterpret_cast<FEA2LIST *>(answer.data());
    fea->cbList = c.cb_list;
    EAOP2 op = {gea, fea, 0};
    ASSERT_EQ(c.rc,
              HostEaPlatform.DosQueryPathInfo(file_.c_str(), FIL_QUERYEASFROMLIST, &op, sizeof op));
    if (c.rc == 0) {
      EXPECT_EQ(sizeof kCounterName - 1, fea->list[0].cbName);
      EXPECT_EQ(6, fea->list[0].cbValue);
      EXPECT_EQ(kCounterName + "\0\xfe\xff\x02\x00\x34\x12"s,
                std::string(reinterpret_cast<char *>(answer.data()) + 4 + 8, 22));
    }
  }
}
