// A tagline file, the signatures it gives, and the settings lines of a
// logged run, as the driver's tests expect them.
#ifndef QUENTO_TESTS_SIGNATURES_H_
#define QUENTO_TESTS_SIGNATURES_H_

#include <string>

#include "io/textstream.h"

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
  return "Arg=" + arg + "\r\nCWD='" + cwd + "'\r\nInput='" + input + "'\r\nAccount='" + account +
         "'\r\nSigName='" + sig_name + "'\r\nSigLstName='" + sig_lst_name + "'\r\nDstName='" +
         dst_name + "'\r\nSigNumber=" + std::to_string(sig_number) + "\r\n";
}

// The signature that tagline n of kTaglines gives.
inline std::string Tagline(int n) {
  static const char *const kTaglineNames[] = {"First", "Second", "Third"};
  return std::string("-- \r\nHeader line\r\n") + kTaglineNames[n] + " tagline\r\nFooter line\r\n";
}

// A tagline file whose header section alone fills the reader's and the
// writer's buffer twice over, and the signature that it gives.
struct BigTaglines {
  std::string file = "[Header]\n";
  std::string signature;
  BigTaglines() {
    for (int i = 0; signature.size() < size_t{2} * kStreamBufferSize; i++) {
      std::string line = "Header line " + std::to_string(i) + std::string(80, '.');
      file += line + "\n";
      signature += line + "\r\n";
    }
    file += "[Sig]\nS0\n";
    signature += "S0\r\n";
  }
};

#endif  // QUENTO_TESTS_SIGNATURES_H_
