#include "test_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quento-test-XXXXXX";
  // mkdtemp fills in the X's in place, so path_ is taken only afterwards.
  if (!mkdtemp(&pattern[0]))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::string command = "rm -rf '" + path_ + "'";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "could not remove %s\n", path_.c_str());
}

ArgVector::ArgVector(const std::string &name, const std::vector<std::string> &args) : words_{name} {
  words_.insert(words_.end(), args.begin(), args.end());
  // Pointers are taken once all words are in, since growing the vector could move the strings.
  for (std::string &word : words_)
    pointers_.push_back(&word[0]);
  pointers_.push_back(nullptr);
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open shows here too, as its failbit stays set.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Golden(const std::string &name) {
  return ReadFile(QUENTO_SOURCE_DIR "/tests/golden/" + name);
}

bool FileExists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling one exists.
  return lstat(path.c_str(), &st) == 0;
}
