// What the standard file tools do to the counter: the ones that carry the
// file's extended attributes keep the rotation going on the result, the
// others hand over a file on which it starts again at the first tagline.
#include <string>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

const char kThirdSignature[] = "-- \r\nHeader line\r\nThird tagline\r\nFooter line\r\n";

struct CopyCase {
  const char *command;  // run in the test directory on the tagline file "tags"
  const char *result;   // the tagline file it leaves
  bool keeps;           // whether the counter comes along
};

class CopiedTaglines : public QuentoRun {
 protected:
  void SetUp() override {
    if (!OnPath({"setfattr", "getfattr"}))
      GTEST_SKIP() << "setfattr and getfattr (Debian package attr) are not installed";
    QuentoRun::SetUp();
  }

  // For each case: two runs on a new tagline file, so that the next one is
  // the third tagline; then the command; then a run on what it left.
  void ExpectRotation(const CopyCase *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      const CopyCase &c = cases[i];
      ASSERT_EQ("", Shell("cd '" + Dir() + "' && rm -rf copy x t.tar")) << c.command;
      NewTaglines();
      ASSERT_EQ(0, Run(Args()).code) << c.command;
      ASSERT_EQ(0, Run(Args()).code) << c.command;
      ASSERT_NE("<failed>", Shell("cd '" + Dir() + "' && " + c.command)) << c.command;
      ASSERT_EQ(0, Run({"-i" + Path(c.result), "-o" + Path("sig"), "-aacct"}).code) << c.command;
      EXPECT_EQ(c.keeps ? kThirdSignature : kFirstSignature, ReadFile(Path("sig"))) << c.command;
    }
  }
};

TEST_F(CopiedTaglines, CopiesThatCarryAttributesKeepTheRotation) {
  const CopyCase cases[] = {
      {"cp -a tags copy", "copy", true},
      {"cp --preserve=xattr tags copy", "copy", true},
      {"mv tags copy", "copy", true},
      {"mkdir x && tar --xattrs -cf t.tar tags && tar --xattrs -xf t.tar -C x", "x/tags", true},
      {"printf '[Sig]\\nFourth tagline\\n' >> tags", "tags", true},
      {"cp tags copy", "copy", false},
      {"cp -p tags copy", "copy", false},
      {"mkdir x && tar -cf t.tar tags && tar -xf t.tar -C x", "x/tags", false},
      {"mkdir x && tar --xattrs -cf t.tar tags && tar -xf t.tar -C x", "x/tags", false},
      {"mkdir x && tar -cf t.tar tags && tar --xattrs -xf t.tar -C x", "x/tags", false},
      {"sed -i s/Third/Third/ tags", "tags", false},
      {"cat tags > copy && mv copy tags", "tags", false},  // how some editors save
  };
  ExpectRotation(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(CopiedTaglines, RsyncKeepsTheRotationOnlyWithX) {
  if (!OnPath({"rsync"}))
    GTEST_SKIP() << "rsync (Debian package rsync) is not installed";
  const CopyCase cases[] = {
      {"rsync -aX tags copy", "copy", true},
      {"rsync -a tags copy", "copy", false},
  };
  ExpectRotation(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
