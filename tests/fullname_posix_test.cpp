#include "options/fullname.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "options/options.h"
#include "test_util.h"

namespace {

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Runs each test in <temp>/d/e, and goes back to the directory it came from.
class FullNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Cwd();
    ASSERT_FALSE(saved_.empty());
    ASSERT_EQ(0, mkdir(dir_.File("d").c_str(), 0700));
    ASSERT_EQ(0, mkdir(dir_.File("d/e").c_str(), 0700));
    ASSERT_EQ(0, chdir(dir_.File("d/e").c_str()));
    // The temporary directory as getcwd spells it, links resolved.
    tmp_ = Cwd();
    tmp_.resize(tmp_.size() - 4);
  }
  void TearDown() override { ASSERT_EQ(0, chdir(saved_.c_str())); }

  // The full name of value, "<false>" when the query fails; a failing query
  // must leave the target empty.
  static std::string Full(const std::string &value, size_t size = kPathSize) {
    char buf[kPathSize + 64];
    memset(buf, '#', sizeof buf);
    bool ok = QueryFullName(value.c_str(), buf, size);
    if (buf[size] != '#')
      return "<wrote past the end>";
    if (!ok)
      return buf[0] == '\0' ? "<false>" : "<false, not empty>";
    return buf;
  }

  TempDir dir_;
  std::string saved_, tmp_;
};

struct FullNameCase {
  const char *value;
  const char *expected;  // a leading "$" stands for the temporary directory
};

TEST_F(FullNameTest, Folding) {
  const FullNameCase cases[] = {
      {"f", "$/d/e/f"},
      {"a/b", "$/d/e/a/b"},
      {"", "$/d/e"},
      {".", "$/d/e"},
      {"./a//b/", "$/d/e/a/b"},
      {"a\\b\\\\c\\", "$/d/e/a/b/c"},
      {"a/../b", "$/d/e/b"},
      {"..", "$/d"},
      {"../g/./h/..", "$/d/g"},
      {"..\\..\\x", "$/x"},
      {"C:x", "$/d/e/C:x"},
      {"/", "/"},
      {"/x/y", "/x/y"},
      {"//x///y//", "/x/y"},
      {"/x/./y/../z", "/x/z"},
      {"\\x\\y", "/x/y"},
      {"/..", "/"},
      {"/../../a/..", "/"},
      {"/a/b/../../../c", "/c"},
      {"\\..\\.\\", "/"},
      {"/a/..b", "/a/..b"},
      {"/a/..b/../c", "/a/c"},
  };
  for (const FullNameCase &c : cases) {
    SCOPED_TRACE(c.value);
    std::string expected = c.expected;
    if (expected[0] == '$')
      expected = tmp_ + expected.substr(1);
    EXPECT_EQ(expected, Full(c.value));
  }
}

TEST_F(FullNameTest, DotDotFromTheCwdStopsAtTheRoot) {
  std::string ups;
  for (size_t i = 0; i < 64; i++)
    ups += "../";
  EXPECT_EQ("/", Full(ups));
  EXPECT_EQ("/etc", Full(ups + "etc"));
}

// Only the text is folded: a link or a missing directory changes nothing.
TEST_F(FullNameTest, FileSystemIsNotConsulted) {
  ASSERT_EQ(0, symlink("/usr/lib", "link"));
  EXPECT_EQ(tmp_ + "/d/e", Full("link/.."));
  EXPECT_EQ(tmp_ + "/d/e/link/x", Full("link/x"));
  EXPECT_EQ(tmp_ + "/d/e/y", Full("missing/deeper/../../y"));
}

TEST_F(FullNameTest, ResultMustFitTheTarget) {
  const std::string a258(258, 'a');
  EXPECT_EQ("/" + a258, Full("/" + a258));
  EXPECT_EQ("<false>", Full("/" + a258 + "a"));
  EXPECT_EQ("<false>", Full("//" + a258 + "a//"));
  EXPECT_EQ("/" + a258, Full("///" + a258 + "/."));

  // Text that folds away may be as long as it likes.
  EXPECT_EQ("/x", Full("/" + std::string(5000, 'b') + "/../x"));

  // "$/d/e/" and the name: 260 bytes, one too many.
  const std::string rel(kPathSize - tmp_.size() - 5, 'r');
  EXPECT_EQ(tmp_ + "/d/e/" + rel.substr(1), Full(rel.substr(1)));
  EXPECT_EQ("<false>", Full(rel));

  EXPECT_EQ("/ab", Full("/ab", 4));
  EXPECT_EQ("<false>", Full("/ab", 3));
  EXPECT_EQ("<false>", Full("/", 1));
  EXPECT_EQ("/", Full("/..", 2));
}

// A current directory longer than the target folds back into it.
TEST_F(FullNameTest, DeepCwd) {
  const std::string part(100, 'p');
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, mkdir(part.c_str(), 0700));
    ASSERT_EQ(0, chdir(part.c_str()));
  }
  ASSERT_GT(Cwd().size(), static_cast<size_t>(kPathSize));
  EXPECT_EQ(tmp_ + "/d/e/f", Full("../../../f"));
  EXPECT_EQ(tmp_ + "/d/e/" + part + "/g", Full("../../g"));
  EXPECT_EQ("<false>", Full("f"));
}

TEST_F(FullNameTest, UnreadableCwdFailsOnlyRelativeNames) {
  ASSERT_EQ(0, mkdir("gone", 0700));
  ASSERT_EQ(0, chdir("gone"));
  ASSERT_EQ(0, rmdir((tmp_ + "/d/e/gone").c_str()));
  EXPECT_EQ("<false>", Full("f"));
  EXPECT_EQ("/abs", Full("/abs"));
}

}  // namespace
