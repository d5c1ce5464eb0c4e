// The built quento-sig makes a tagline file from the fortune files that
// Debian ships (package fortunes-min), named as a shell's wildcard names
// them, index files, links and a language's directory included; quento and
// quento-sig then rotate through it, and each cookie kept is its tagline,
// byte for byte, in order.  The files are copied into a directory of the
// test's own, so that the fortune packages that a machine has besides
// change nothing.
#include <glob.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "run_quento.h"
#include "test_util.h"

namespace {

const char kFortunes[] = "/usr/share/games/fortunes";
// fortunes-min's files, each with its index and its ".u8" link.
const char *const kMinFiles[] = {"fortunes", "literature", "riddles"};

// The names that "DIR/*" gives, in its order.
std::vector<std::string> Wildcard(const std::string &dir) {
  std::vector<std::string> names;
  glob_t found;
  if (glob((dir + "/*").c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; i++)
      names.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return names;
}

// The cookies of a fortune file that holds no comments: the text between
// lines "%".
std::vector<std::string> Cookies(const std::string &bytes) {
  std::vector<std::string> cookies;
  std::string cookie;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(start, end - start);
    if (line == "%\n") {
      cookies.push_back(cookie);
      cookie.clear();
    } else {
      cookie += line;
    }
    start = end;
  }
  if (!cookie.empty())
    cookies.push_back(cookie);
  return cookies;
}

size_t Lines(const std::string &cookie) {
  size_t lines = 0;
  for (char c : cookie)
    lines += c == '\n';
  return lines;
}

// The counter value of tagline n, as setfattr takes it.
std::string CounterHex(size_t n) {
  char hex[32];
  (void)snprintf(hex, sizeof hex, "0xfeff0200%02zx%02zx", n & 0xFF, n >> 8);
  return hex;
}

std::string WithCrLf(const std::string &text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class FromFortuneRun : public CounterRun {
 protected:
  void SetUp() override {
    CounterRun::SetUp();
    if (IsSkipped())
      return;
    for (const char *name : kMinFiles) {
      if (!FileExists(std::string(kFortunes) + "/" + name) ||
          !FileExists(std::string(kFortunes) + "/" + name + ".dat"))
        GTEST_SKIP() << "no " << name << " in " << kFortunes << " (Debian package fortunes-min)";
    }
    const std::string dir = Path("fortunes");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/de").c_str(), 0700));  // as a language's package makes it
    for (const std::string name : kMinFiles) {
      const std::string from = std::string(kFortunes) + "/" + name;
      WriteFile(dir + "/" + name, ReadFile(from));
      WriteFile(dir + "/" + name + ".dat", ReadFile(from + ".dat"));
      ASSERT_EQ(0, symlink(name.c_str(), (dir + "/" + name + ".u8").c_str()));
    }
    WriteFile(dir + "/de/fortunes", "Ein Keks\n%\n");
    names_ = Wildcard(dir);
  }

  // The cookies that quento-sig keeps from the files named, the line it
  // prints for each file, and the one on the names it skipped.  Debian's
  // files are plain text, so only a cookie's lines keep it out.
  void Expect(std::vector<std::string> *kept, std::string *error) const {
    std::set<std::pair<dev_t, ino_t>> seen;
    size_t indexes = 0, directories = 0;
    for (const std::string &name : names_) {
      struct stat st;
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
        indexes++;
        continue;
      }
      ASSERT_EQ(0, stat(name.c_str(), &st)) << name;
      if (S_ISDIR(st.st_mode)) {
        directories++;
        continue;
      }
      if (!seen.insert({st.st_dev, st.st_ino}).second)
        continue;
      size_t file_kept = 0, left = 0;
      for (const std::string &cookie : Cookies(ReadFile(name))) {
        ASSERT_EQ(std::string::npos, cookie.find_first_of(std::string("\r\0\x1a", 3))) << cookie;
        if (Lines(cookie) <= 4) {
          kept->push_back(cookie);
          file_kept++;
        } else {
          left++;
        }
      }
      *error += std::to_string(file_kept) + (file_kept == 1 ? " tagline" : " taglines") + " from " +
                name + "; " + std::to_string(left) + " left out";
      *error += left > 0 ? " (" + std::to_string(left) + " over 4 lines)\n" : "\n";
    }
    ASSERT_EQ(1u, directories);
    *error += "skipped " + std::to_string(indexes) + " index files (*.dat) and 1 directory\n";
  }

  std::vector<std::string> names_;
};

TEST_F(FromFortuneRun, EveryCookieKeptIsItsTaglineInOrder) {
  std::vector<std::string> kept;
  std::string error;
  Expect(&kept, &error);
  ASSERT_LT(100u, kept.size());

  std::vector<std::string> args = {"--from-fortune"};
  args.insert(args.end(), names_.begin(), names_.end());
  RunResult run = Run(args, QuentoSig());
  ASSERT_EQ(0, run.code) << run.error;
  EXPECT_EQ(error, run.error);
  std::string expected = "[Header]\n-- \n";
  for (const std::string &cookie : kept)
    expected += "[Sig]\n" + cookie;
  ASSERT_EQ(expected, run.output);

  // quento-sig and quento in turn, sharing the rotation; under a wrapper as
  // slow as valgrind, a sample set by the counter, and the wrap at the end.
  const std::string tags = Path("fortunes.tags");
  WriteFile(tags, run.output);
  const bool sample = WrapperInUse();
  std::vector<size_t> turns;
  for (size_t n = 0; n <= kept.size(); n += sample ? kept.size() / 8 : 1)
    turns.push_back(n);
  if (sample)
    turns.insert(turns.end(), {kept.size() - 1, kept.size()});
  for (size_t n : turns) {
    SCOPED_TRACE(n);
    if (sample)
      StoreCounter(tags, CounterHex(n));
    const std::string &cookie = kept[n % kept.size()];
    if (n % 2 == 0) {
      RunResult sig = Run({tags}, QuentoSig());
      EXPECT_EQ(0, sig.code);
      EXPECT_EQ("-- \n" + cookie, sig.output);
    } else {
      ASSERT_EQ(0, Run({"-i" + tags, "-o" + Path("sig"), "-aacct"}).code);
      EXPECT_EQ(WithCrLf("-- \n" + cookie), ReadFile(Path("sig")));
    }
    if (n == kept.size() - 1) {
      EXPECT_EQ(CounterHex(kept.size()), StoredCounter(tags));
    }
  }
}

// --no-header gives the same tagline sections alone, for appending to a
// tagline file of one's own.
TEST_F(FromFortuneRun, WithoutTheHeaderForAppending) {
  std::vector<std::string> args = {"--from-fortune"};
  args.insert(args.end(), names_.begin(), names_.end());
  RunResult with = Run(args, QuentoSig());
  args.push_back("--no-header");
  RunResult without = Run(args, QuentoSig());
  EXPECT_EQ(0, without.code);
  EXPECT_EQ(with.error, without.error);
  EXPECT_EQ("[Header]\n-- \n" + without.output, with.output);
}

}  // namespace
