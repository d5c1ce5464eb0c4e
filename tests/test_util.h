// Small helpers shared by the tests: temporary directories and whole files.
#ifndef QUENTO_TESTS_TEST_UTIL_H_
#define QUENTO_TESTS_TEST_UTIL_H_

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

#endif  // QUENTO_TESTS_TEST_UTIL_H_
