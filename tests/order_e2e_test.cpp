// The built quento-sig on a tagline file in shuffled rounds, on the real
// kernel: its order attribute as getfattr shows it, the kernel's random
// numbers drawing each round, a copy that keeps the attributes keeping the
// round, and quento taking the file in file order.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

class OrderRun : public CounterRun {
 protected:
  // quento-sig, its home and state directory in the test's own.
  RunResult Sig(const std::vector<std::string> &args) {
    RunOptions options = QuentoSig();
    options.prefix = {"env", "HOME=" + Dir(), "XDG_STATE_HOME=" + Path("state")};
    return Run(args, options);
  }

  // The order attribute in hex, as getfattr shows it, or "none".
  std::string StoredOrder(const std::string &file) {
    std::string shown = Shell("getfattr --absolute-names -e hex -n user.NLK.QUENTO.ORDER '" + file +
                              "' 2>/dev/null");
    size_t at = shown.find('=');
    return at == std::string::npos ? "none" : shown.substr(at + 1, shown.find('\n', at) - at - 1);
  }

  // The tagline a run of quento-sig printed: 0, 1 or 2 of kTaglines; -1 for none.
  int Taken(const std::string &file) {
    RunResult run = Sig({file});
    EXPECT_EQ("", run.error);
    const char *const names[] = {"First", "Second", "Third"};
    for (int n = 0; n < 3; n++)
      if (run.code == 0 && run.output.find(names[n]) != std::string::npos)
        return n;
    return -1;
  }
};

TEST_F(OrderRun, RoundsOfTheKernelsDrawingAndACopyThatKeepsThem) {
  ASSERT_EQ(0, Sig({"--order=shuffle", Path("tags")}).code);
  const std::string first_order = StoredOrder(Path("tags"));
  EXPECT_EQ("0xfeff090001", first_order.substr(0, 12));
  EXPECT_EQ(28u, first_order.size());
  EXPECT_EQ("0xfeff02000000", StoredCounter(Path("tags")));

  std::vector<int> taken;
  for (int run = 0; run < 6; run++)
    taken.push_back(Taken(Path("tags")));
  for (auto round = taken.begin(); round != taken.end(); round += 3) {
    std::set<int> once(round, round + 3);
    EXPECT_EQ((std::set<int>{0, 1, 2}), once) << "round " << (round - taken.begin()) / 3;
  }
  EXPECT_NE(taken[2], taken[3]) << "the seam";
  EXPECT_NE(first_order, StoredOrder(Path("tags")));

  EXPECT_NE(-1, Taken(Path("tags")));  // the third round's first
  ASSERT_EQ("", Shell("cp -a '" + Path("tags") + "' '" + Path("copy") + "'"));
  EXPECT_EQ(StoredOrder(Path("tags")), StoredOrder(Path("copy")));
  EXPECT_EQ(Taken(Path("tags")), Taken(Path("copy")));

  StoreCounter(Path("tags"), "0xfeff02000200");
  RunResult quento = Run(Args());
  EXPECT_EQ(0, quento.code);
  EXPECT_EQ(Tagline(2), ReadFile(Path("sig")));
  EXPECT_EQ("0xfeff02000300", StoredCounter(Path("tags")));
}

}  // namespace
