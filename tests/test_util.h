// Small helpers shared by the tests: temporary directories and whole files.
#ifndef QUENTO_TESTS_TEST_UTIL_H_
#define QUENTO_TESTS_TEST_UTIL_H_

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The argument vector of a program named name with args, as main() gets it:
// the words, then a null pointer.  It lives as long as the object.
class ArgVector {
 public:
  ArgVector(const std::string &name, const std::vector<std::string> &args);
  ArgVector(const ArgVector &) = delete;
  ArgVector &operator=(const ArgVector &) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char *> pointers_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  bool had_;
  std::string old_;
};

void WriteFile(const std::string &path, const std::string &bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// The bytes of tests/golden/name in the source tree: what a program must
// print exactly, such as its usage text.
std::string Golden(const std::string &name);

// The rotation's counter: its name as the attribute layer gives it, as the
// host stores it, and the stored value of counter n (a 2-byte word, low
// byte first, after the 0xFFFE type and its length).
inline const char kCounterName[] = "NLK.QUENTO.SIGN";
inline const char kCounterAttribute[] = "user.NLK.QUENTO.SIGN";
inline std::string CounterValue(uint16_t n) {
  return std::string("\xfe\xff\x02\x00", 4) + static_cast<char>(n & 0xFF) +
         static_cast<char>(n >> 8);
}

// quento and quento-sig run in this process with args, over whatever host
// the test has put in place; their exit codes.  Defined in
// in_process_runs.cpp, which the unit tests link; the end-to-end tests run
// the built programs instead.
int Quento(const std::vector<std::string> &args);
int QuentoSig(const std::vector<std::string> &args);

#endif  // QUENTO_TESTS_TEST_UTIL_H_
