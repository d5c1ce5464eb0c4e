// What the end-to-end tests share: a tagline file, the signatures it gives,
// the settings lines of a logged run, and a directory to run quento in.
#ifndef QUENTO_TESTS_E2E_FIXTURE_H_
#define QUENTO_TESTS_E2E_FIXTURE_H_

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

#endif  // QUENTO_TESTS_E2E_FIXTURE_H_
