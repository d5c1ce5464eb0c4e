// quento-sig --from-fortune in this process, over the in-memory file system:
// which cookies become taglines, what each file's line on standard error
// counts, and that a file that cannot be read leaves standard output empty.
// The taglines kept are then rotated by quento-sig itself, so that each
// comes out byte for byte.
#include "sig/fortune.h"

#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "sig/quento_sig.h"
#include "test_util.h"

namespace {

using namespace std::string_literals;

const char kHeader[] = "[Header]\n-- \n";

// The tagline file of the cookies given, as --from-fortune writes it.
std::string TaglineFile(const std::vector<std::string> &cookies, bool header = true) {
  std::string file = header ? kHeader : "";
  for (const std::string &cookie : cookies)
    file += "[Sig]\n" + cookie;
  return file;
}

// A strfile index whose flags word is flags.
std::string Index(unsigned char flags) {
  return "\0\0\0\2\0\0\0\1\0\0\0\5\0\0\0\5\0\0\0"s + static_cast<char>(flags) + "%\0\0\0"s;
}

struct CookieCase {
  const char *what;
  std::string file;
  std::vector<std::string> kept;  // the tagline sections, in order
  std::string tally;              // what follows "N taglines from /f; " on standard error
  std::vector<std::string> options = {};
};

const std::string kLine1023(1023, 'w');

// Lines of a cookie of length bytes, none over 1023.
std::string CookieOf(size_t length) {
  std::string cookie;
  while (cookie.size() + 1024 <= length)
    cookie += kLine1023 + "\n";
  if (cookie.size() < length)
    cookie += std::string(length - cookie.size() - 1, 'v') + "\n";
  return cookie;
}

// Each cookie that would not read back as written is left out and counted
// under its reason; each one kept comes out of the rotation as it was.
TEST(FromFortune, KeepsTheCookiesThatCanBeTaglines) {
  const CookieCase cases[] = {
      {"cookies, the last ended by a \"%\"",
       "One\n%\nTwo\nlines\n%\n",
       {"One\n", "Two\nlines\n"},
       "0 left out"},
      {"no \"%\" after the last cookie, no line feed at the end",
       "One\n%\nTwo",
       {"One\n", "Two\n"},
       "0 left out"},
      {"comment lines are no lines of a cookie",
       "%% a comment\nA\n%%\nB\nC\nD\n%\n",
       {"A\nB\nC\nD\n"},
       "0 left out"},
      {"nothing between two \"%\" is no cookie", "%\n%\nA\n%\n%\n", {"A\n"}, "0 left out"},
      {"\"%\" within a line, or before other bytes, is text",
       "100%\n%x\n% \n%\n",
       {"100%\n%x\n% \n"},
       "0 left out"},
      {"more than 4 lines", "1\n2\n3\n4\n5\n%\nA\n", {"A\n"}, "1 left out (1 over 4 lines)"},
      {"--max-lines=5",
       "1\n2\n3\n4\n5\n%\n1\n2\n3\n4\n5\n6\n%\n",
       {"1\n2\n3\n4\n5\n"},
       "1 left out (1 over 5 lines)",
       {"--max-lines=5"}},
      {"--max-lines=1",
       "A\n%\nB\nC\n%\n",
       {"A\n"},
       "1 left out (1 over 1 line)",
       {"--max-lines=001"}},
      {"blank lines count", "A\n\n\n\nB\n%\n", {}, "1 left out (1 over 4 lines)"},
      {"a line of 1023 bytes, and one of 1024",
       kLine1023 + "\n%\n" + kLine1023 + "w\n%\n",
       {kLine1023 + "\n"},
       "1 left out (1 with a line over 1023 bytes)"},
      {"signatures of 32768 bytes with the header, and one byte more",
       CookieOf(32764) + "%\n" + CookieOf(32765) + "%\n",
       {CookieOf(32764)},
       "1 left out (1 with a signature over 32768 bytes)",
       {"--max-lines=32"}},
      {"32 lines of 1023 bytes, and no header to fit a signature with",
       CookieOf(32768),
       {CookieOf(32768)},
       "0 left out",
       {"--max-lines=32", "--no-header"}},
      {"marker lines",
       "[Sig]\n%\nA\n[Header] x\n%\n[Footer]\n%\n",
       {},
       "3 left out (3 with a marker line)"},
      {"what is no marker", "[sig]\n [Sig]\n[Si\n%\n", {"[sig]\n [Sig]\n[Si\n"}, "0 left out"},
      {"a NUL, a Ctrl-Z, a lone CR",
       "a\0b\n%\n\x1a\n%\nA\rB\n%\nA\r%\n%\nend\r"s,
       {},
       "5 left out (1 with a NUL, 1 with a Ctrl-Z, 3 with a lone CR)"},
      {"CR LF line ends, \"%\" and \"%%\" lines too",
       "A\r\nB\r\n%\r\n%% note\r\nC\r\n",
       {"A\nB\n", "C\n"},
       "0 left out"},
      {"nothing but blanks", "  \n\t\n%\n\n%\nA\n", {"A\n"}, "2 left out (2 blank)"},
      {"several reasons count under the first",
       "[Sig]\0\n2\n3\n4\n5\n%\n\0\n%\n"s,
       {},
       "2 left out (1 over 4 lines, 1 with a NUL)"},
      {"faults in a comment line do not count", "%%\r\0\x1a[Sig]\nA\n"s, {"A\n"}, "0 left out"},
  };
  for (const CookieCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/f", c.file);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--from-fortune", "/f"});
    EXPECT_EQ(c.kept.empty() ? 1 : 0, QuentoSig(args));
    const std::string kept =
        std::to_string(c.kept.size()) + (c.kept.size() == 1 ? " tagline" : " taglines");
    std::string error = kept + " from /f; " + c.tally + "\n";
    if (c.kept.empty())
      error += "quento-sig: no cookie can be a tagline: nothing written\n";
    EXPECT_EQ(error, files.StandardError());
    if (c.kept.empty()) {
      EXPECT_EQ("", files.StandardOutput());
      continue;
    }
    const bool header = c.options.empty() || c.options.back() != "--no-header";
    ASSERT_EQ(TaglineFile(c.kept, header), files.StandardOutput());
    files.AddFile("/tags", files.StandardOutput());
    for (const std::string &cookie : c.kept) {
      const size_t printed = files.StandardOutput().size();
      ASSERT_EQ(0, QuentoSig({"/tags"}));
      EXPECT_EQ((header ? "-- \n" : "") + cookie, files.StandardOutput().substr(printed));
    }
  }
}

TEST(FromFortune, ParsesOnlyDecimalDigitsFromOneTo32) {
  const struct {
    const char *text;
    bool valid;
    unsigned lines;
  } cases[] = {
      {"1", true, 1},
      {"32", true, 32},
      {"0004", true, 4},
      {"0", false, 0},
      {"33", false, 0},
      {"", false, 0},
      {"4x", false, 0},
      {"+4", false, 0},
      {"-1", false, 0},
      {" 4", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    unsigned lines = 99;
    EXPECT_EQ(c.valid, ParseCookieLines(c.text, &lines));
    EXPECT_EQ(c.valid ? c.lines : 99, lines);
  }
}

int Convert(const std::vector<std::string> &names) {
  std::vector<std::string> args = {"--from-fortune"};
  args.insert(args.end(), names.begin(), names.end());
  return QuentoSig(args);
}

class FromFortuneFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.AddFile("/f/one", "One\n%\n");
    files_.AddFile("/f/two", "Two\n%\nToo long\n2\n3\n4\n5\n%\n");
  }

  FakePosixCalls files_;
};

// Files in the order named, each with its line; --no-header writes the
// tagline sections alone.
TEST_F(FromFortuneFiles, TwoFilesInOrderWithAndWithoutTheHeader) {
  EXPECT_EQ(0, Convert({"/f/two", "/f/one"}));
  EXPECT_EQ(TaglineFile({"Two\n", "One\n"}), files_.StandardOutput());
  EXPECT_EQ(
      "1 tagline from /f/two; 1 left out (1 over 4 lines)\n"
      "1 tagline from /f/one; 0 left out\n",
      files_.StandardError());
  const size_t printed = files_.StandardOutput().size();
  EXPECT_EQ(0, Convert({"--no-header", "/f/one", "/f/two"}));
  EXPECT_EQ(TaglineFile({"One\n", "Two\n"}, false), files_.StandardOutput().substr(printed));
}

// An index and a directory (a language's, which "DIR/*" names) are skipped
// and counted, and a file named before is read once, under its name or a
// link; an index that does not mark the file rotated changes nothing.
TEST_F(FromFortuneFiles, IndexesDirectoriesAndFilesNamedTwiceAreSkipped) {
  files_.AddFile("/f/one.dat", Index(0));
  files_.Link("/f/one", "/f/one.u8");
  files_.AddFile("/f/de/one", "Eins\n%\n");
  files_.AddDirectory("/f/de/empty");
  EXPECT_EQ(0, Convert({"/f/de", "/f/one", "/f/one.dat", "/f/one.u8", "/f/two", "/f/one",
                        "/f/../f/one", "/f/de/empty"}));
  EXPECT_EQ(TaglineFile({"One\n", "Two\n"}), files_.StandardOutput());
  EXPECT_EQ(
      "1 tagline from /f/one; 0 left out\n"
      "1 tagline from /f/two; 1 left out (1 over 4 lines)\n"
      "skipped 1 index file (*.dat) and 2 directories\n",
      files_.StandardError());
  EXPECT_EQ(0u, files_.OpenDescriptors());
  const size_t told = files_.StandardError().size();
  EXPECT_EQ(0, Convert({"/f/de", "/f/one"}));
  EXPECT_EQ("1 tagline from /f/one; 0 left out\nskipped 1 directory\n",
            files_.StandardError().substr(told));
}

// More files than can be open at once are refused in one line, before
// anything is written.
TEST_F(FromFortuneFiles, MoreThan256FilesAreOneLine) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; i++) {
    names.push_back("/f/many/" + std::to_string(i));
    files_.AddFile(names.back(), "Cookie\n%\n");
  }
  EXPECT_EQ(1, Convert(names));
  EXPECT_EQ("quento-sig: /f/many/256: more than 256 fortune files at once\n",
            files_.StandardError());
  EXPECT_EQ("", files_.StandardOutput());
  EXPECT_EQ(0u, files_.OpenDescriptors());
}

struct RefusalCase {
  const char *what;
  void (*setup)(FakePosixCalls &);
  std::vector<std::string> names;
  std::string error;
};

// Every file is opened before anything is written, so a refusal of any of
// them leaves standard output empty; each refusal is told.
TEST(FromFortune, ARefusedFileWritesNothing) {
  const RefusalCase cases[] = {
      {"a missing file",
       [](FakePosixCalls &) {},
       {"/f/one", "/f/none"},
       "quento-sig: /f/none: No such file or directory\n"},
      {"two that cannot be opened",
       [](FakePosixCalls &f) { f.FailCall(FakePosixCalls::kOpen, 1, EACCES, "/f/two"); },
       {"/f/none", "/f/one", "/f/two"},
       "quento-sig: /f/none: No such file or directory\nquento-sig: /f/two: Permission denied\n"},
      {"a file that is neither a file nor a directory",
       [](FakePosixCalls &f) { f.AddFifo("/f/fifo", true); },
       {"/f/one", "/f/fifo"},
       "quento-sig: /f/fifo: Not a regular file\n"},
      {"a rotated file",
       [](FakePosixCalls &f) { f.AddFile("/f/two.dat", Index(0x4 | 0x1)); },
       {"/f/one", "/f/two"},
       "quento-sig: /f/two: rotated (ROT13), as /f/two.dat marks it\n"},
      {"a name of 260 bytes",
       [](FakePosixCalls &) {},
       {"/f/one", "/" + std::string(259, 'n')},
       "quento-sig: /" + std::string(258, 'n') + ": name longer than 259 bytes\n"},
      {"index files and directories alone",
       [](FakePosixCalls &f) { f.AddFile("/f/one.dat", Index(0)); },
       {"/f/one.dat", "/f/none.dat", "/f"},
       "quento-sig: no fortune file: index files (*.dat) and directories are skipped\n"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.what);
    FakePosixCalls files;
    files.AddFile("/f/one", "One\n%\n");
    files.AddFile("/f/two", "Two\n%\n");
    c.setup(files);
    EXPECT_EQ(1, Convert(c.names));
    EXPECT_EQ("", files.StandardOutput());
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

// A read that fails after the output has begun ends the run, and says that
// what was written is not the whole of it.
TEST_F(FromFortuneFiles, AReadThatFailsLaterEndsTheOutputIncomplete) {
  files_.FailReadAt("/f/two", 6, EIO);
  EXPECT_EQ(1, Convert({"/f/one", "/f/two"}));
  EXPECT_EQ(
      "1 tagline from /f/one; 0 left out\n"
      "quento-sig: /f/two: Input/output error; the output is incomplete\n",
      files_.StandardError());
  EXPECT_EQ(0u, files_.OpenDescriptors());
}

TEST_F(FromFortuneFiles, StandardOutputThatCannotBeWrittenIsAFailure) {
  files_.FailCall(FakePosixCalls::kWrite, 1, ENOSPC);
  EXPECT_EQ(1, Convert({"/f/one"}));
  EXPECT_EQ(
      "1 tagline from /f/one; 0 left out\n"
      "quento-sig: standard output: No space left on device\n",
      files_.StandardError());
}

}  // namespace
