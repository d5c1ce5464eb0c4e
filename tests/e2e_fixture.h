// What the end-to-end tests share: a directory to run quento in, with the
// tagline file of signatures.h, and the attribute tools that see the counter.
#ifndef QUENTO_TESTS_E2E_FIXTURE_H_
#define QUENTO_TESTS_E2E_FIXTURE_H_

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_quento.h"
#include "signatures.h"
#include "test_util.h"

// A temporary directory holding the tagline file "tags" and an older
// signature file "sig".
class QuentoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Path("tags"), kTaglines);
    WriteFile(Path("sig"), kOldSignature);
  }

  // A new tagline file, so that no counter is stored on it.
  void NewTaglines() const {
    unlink(Path("tags").c_str());
    WriteFile(Path("tags"), kTaglines);
  }

  std::string Path(const std::string &name) const { return dir_.File(name); }
  const std::string &Dir() const { return dir_.path(); }

  RunResult Run(const std::vector<std::string> &args, const RunOptions &options = RunOptions()) {
    return RunQuento(Dir(), args, options);
  }

  // The usual run on the files of SetUp, logged.
  std::vector<std::string> Args() const {
    return {"-i" + Path("tags"), "-o" + Path("sig"), "-aacct", "-d" + Path("log")};
  }

  std::string LogOfArgs(unsigned sig_number = 0) const {
    return SettingsLog("", Dir(), Path("tags"), "acct", "Random", Dir() + "\\acct\\SIGS\\SIGS.LST",
                       Path("sig"), sig_number);
  }

  void ExpectUntouched() const {
    EXPECT_EQ(kTaglines, ReadFile(Path("tags")));
    EXPECT_EQ(kOldSignature, ReadFile(Path("sig")));
  }

  TempDir dir_;
};

// The signature that tagline n of kTaglines gives, as quento-sig prints it.
inline std::string Printed(int n) {
  std::string text;
  for (char c : Tagline(n))
    if (c != '\r')
      text += c;
  return text;
}

// The stored counter in hex as getfattr shows it ("0xfeff0200...."), or "none".
inline std::string StoredCounter(const std::string &file) {
  std::string shown = Shell("getfattr --absolute-names -e hex -n " +
                            std::string(kCounterAttribute) + " '" + file + "' 2>/dev/null");
  size_t at = shown.find('=');
  if (at == std::string::npos)
    return "none";
  return shown.substr(at + 1, shown.find('\n', at) - at - 1);
}

inline void StoreCounter(const std::string &file, const std::string &hex) {
  ASSERT_EQ("", Shell("setfattr -n " + std::string(kCounterAttribute) + " -v " + hex + " '" + file +
                      "'"));
}

// A QuentoRun that sees and sets the counter with the standard attribute tools.
class CounterRun : public QuentoRun {
 protected:
  void SetUp() override {
    if (!OnPath({"setfattr", "getfattr"}))
      GTEST_SKIP() << "setfattr and getfattr (Debian package attr) are not installed";
    QuentoRun::SetUp();
  }
};

#endif  // QUENTO_TESTS_E2E_FIXTURE_H_
