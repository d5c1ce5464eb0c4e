// Small helpers shared by the tests: temporary directories and whole files.
#ifndef QUENTO_TESTS_TEST_UTIL_H_
#define QUENTO_TESTS_TEST_UTIL_H_

#include <string>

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

void WriteFile(const std::string &path, const std::string &bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);

#endif  // QUENTO_TESTS_TEST_UTIL_H_
