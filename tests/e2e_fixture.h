// What the end-to-end tests share: a tagline file, the signatures it gives,
// the settings lines of a logged run, and a directory to run quento in.
#ifndef QUENTO_TESTS_E2E_FIXTURE_H_
#define QUENTO_TESTS_E2E_FIXTURE_H_

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_quento.h"
#include "test_util.h"

inline const char kTaglines[] =
    "[Header]\n-- \nHeader line\n[Sig]\nFirst tagline\n[Sig]\nSecond tagline\n"
    "[Sig]\nThird tagline\n[Footer]\nFooter line\n";
inline const char kFirstSignature[] = "-- \r\nHeader line\r\nFirst tagline\r\nFooter line\r\n";
inline const char kOldSignature[] = "old signature\r\n";

// The log lines of a run that gets past the counter read.
inline std::string SettingsLog(const std::string &arg, const std::string &cwd,
                               const std::string &input, const std::string &account,
                               const std::string &sig_name, const std::string &sig_lst_name,
                               const std::string &dst_name, unsigned sig_number) {
  return "Arg=" + arg + "\r\nCWD='" + cwd + "'\r\nInput='" + input + "'\r\nAccount='" +
         account + "'\r\nSigName='" + sig_name + "'\r\nSigLstName='" + sig_lst_name +
         "'\r\nDstName='" + dst_name + "'\r\nSigNumber=" + std::to_string(sig_number) + "\r\n";
}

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
    return SettingsLog("", Dir(), Path("tags"), "acct", "Random",
                       Dir() + "\\acct\\SIGS\\SIGS.LST", Path("sig"), sig_number);
  }

  void ExpectUntouched() const {
    EXPECT_EQ(kTaglines, ReadFile(Path("tags")));
    EXPECT_EQ(kOldSignature, ReadFile(Path("sig")));
  }

  TempDir dir_;
};

// Why fiu-run cannot inject faults into quento here, or "" when it can.
// fiu's preloaded library takes the place of a sanitizer's runtime, and it
// would fail the calls of a wrapper such as valgrind as well as quento's.
inline std::string FiuUnusable() {
  if (QUENTO_SANITIZED)
    return "fiu's preloaded library and the sanitizer runtime exclude each other";
  const char *wrapper = getenv("QUENTO_TEST_WRAPPER");
  if (wrapper != nullptr && *wrapper != '\0')
    return "fiu would fail the calls of the wrapper as well";
  if (Shell("command -v fiu-run") == "<failed>")
    return "fiu-run (Debian package fiu-utils) is not installed";
  return "";
}

inline const char kCounterAttribute[] = "user.NLK.QUENTO.SIGN";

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
  ASSERT_EQ("", Shell("setfattr -n " + std::string(kCounterAttribute) + " -v " + hex + " '" +
                      file + "'"));
}

// The signature that tagline n of kTaglines gives.
inline std::string Tagline(int n) {
  static const char *const kTaglineNames[] = {"First", "Second", "Third"};
  return std::string("-- \r\nHeader line\r\n") + kTaglineNames[n] + " tagline\r\nFooter line\r\n";
}

// A QuentoRun that sees and sets the counter with the standard attribute tools.
class CounterRun : public QuentoRun {
 protected:
  void SetUp() override {
    if (Shell("command -v setfattr getfattr") == "<failed>")
      GTEST_SKIP() << "setfattr and getfattr (Debian package attr) are not installed";
    QuentoRun::SetUp();
  }
};

#endif  // QUENTO_TESTS_E2E_FIXTURE_H_
