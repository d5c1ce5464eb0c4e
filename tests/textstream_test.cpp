#include "io/textstream.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "test_util.h"

namespace {

// Every piece a stream delivers from the given file bytes, up to the end.
std::vector<std::string> Pieces(const std::string &bytes) {
  TempDir dir;
  WriteFile(dir.File("in"), bytes);
  TextStream stream{};
  EXPECT_TRUE(OpenTextRead(&stream, dir.File("in").c_str()));
  std::vector<std::string> pieces;
  char line[kLineBufferSize];
  while (size_t n = ReadPiece(&stream, line)) {
    EXPECT_EQ('\0', line[n]);
    pieces.emplace_back(line, n);
  }
  EXPECT_TRUE(CloseText(&stream));
  return pieces;
}

// What the writer puts in a file for the given text.
std::string Written(const std::string &text) {
  TempDir dir;
  TextStream stream{};
  EXPECT_TRUE(OpenTextRewrite(&stream, dir.File("out").c_str()));
  WriteText(&stream, text.data(), text.size());
  EXPECT_TRUE(CloseText(&stream));
  return ReadFile(dir.File("out"));
}

struct ReadCase {
  const char *what;
  std::string bytes;
  std::vector<std::string> pieces;
};

TEST(TextStreamRead, FollowsTheReadingRules) {
  const std::string x1023(1023, 'x');
  // clang-format off
  const ReadCase cases[] = {
      {"lines keep their line feed", "a\nb", {"a\n", "b"}},
      {"CR LF reads as LF", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"a lone CR vanishes", "a\rb\n", {"ab\n"}},
      {"the byte after a CR is not tested again", "\r\r\n", {"\r\n"}},
      {"a CR at the end ends the data", "ab\r", {"ab"}},
      {"Ctrl-Z first is the end of the file", "\x1a" "a\n", {}},
      {"CR then Ctrl-Z is the end of the file", "\r\x1a" "a\n", {}},
      {"a single CR holds no line", "\r", {}},
      {"empty file", "", {}},
      {"Ctrl-Z inside ends the piece and vanishes", "ab\x1a" "cd\n", {"ab", "cd\n"}},
      {"CR before an inner Ctrl-Z", "ab\r\x1a" "cd", {"ab", "cd"}},
      {"Ctrl-Z right after a full piece ends the file", x1023 + "\x1a" "y\n", {x1023}},
      {"1023 bytes with the line feed are one piece", x1023.substr(1) + "\n", {x1023.substr(1) + "\n"}},
      {"one byte more makes two pieces", x1023 + "\n", {x1023, "\n"}},
      {"dropped CRs are not counted", x1023.substr(1) + "\r\n", {x1023.substr(1) + "\n"}},
      {"long lines come in pieces of 1023", x1023 + x1023 + "ab\n", {x1023, x1023, "ab\n"}},
      {"zero bytes are delivered", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
  };
  // clang-format on
  for (const ReadCase &c : cases)
    EXPECT_EQ(c.pieces, Pieces(c.bytes)) << c.what;
}

TEST(TextStreamRead, RewindStartsOverAfterTheEnd) {
  TempDir dir;
  WriteFile(dir.File("in"), "one\ntwo\n");
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, dir.File("in").c_str()));
  char line[kLineBufferSize];
  EXPECT_EQ(4u, ReadPiece(&stream, line));
  RewindText(&stream);
  EXPECT_STREQ("one\n", (ReadPiece(&stream, line), line));
  EXPECT_STREQ("two\n", (ReadPiece(&stream, line), line));
  EXPECT_EQ(0u, ReadPiece(&stream, line));
  RewindText(&stream);
  EXPECT_STREQ("one\n", (ReadPiece(&stream, line), line));
  EXPECT_TRUE(CloseText(&stream));
}

TEST(TextStreamRead, OnlyRegularFilesOpen) {
  TempDir dir;
  ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
  TextStream stream{};
  EXPECT_FALSE(OpenTextRead(&stream, dir.path().c_str()));
  EXPECT_FALSE(OpenTextRead(&stream, dir.File("fifo").c_str()));
  EXPECT_FALSE(OpenTextRead(&stream, "/dev/null"));
  EXPECT_FALSE(OpenTextRead(&stream, dir.File("missing").c_str()));
  EXPECT_FALSE(IsOpen(&stream));
}

TEST(TextStreamRead, BackslashesAreSeparators) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0700));
  WriteFile(dir.File("sub/in"), "x\n");
  std::string path = dir.path() + "\\sub\\in";
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, path.c_str()));
  EXPECT_TRUE(CloseText(&stream));
}

// A failure is sticky: the stream reports the end of the file from then on,
// and its close reports the failure.  The file is longer than the buffer, so
// that setting it back to its start needs the host's seek.
TEST(TextStreamRead, AFailedReadOrRewindIsTheEndAndIsReported) {
  const std::string file = "one\n" + std::string(kStreamBufferSize, 'x') + "\n";
  const struct {
    FakePosixCalls::Call call;
    size_t delivered;  // bytes read before the rewind
  } cases[] = {{FakePosixCalls::kRead, 0}, {FakePosixCalls::kLseek, file.size()}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    FakePosixCalls files;
    files.AddFile("/in", file);
    files.FailCall(c.call, 1, EIO);
    TextStream stream{};
    char line[kLineBufferSize];
    ASSERT_TRUE(OpenTextRead(&stream, "/in"));
    size_t delivered = 0;
    while (size_t n = ReadPiece(&stream, line))
      delivered += n;
    EXPECT_EQ(c.delivered, delivered);
    RewindText(&stream);
    EXPECT_EQ(0u, ReadPiece(&stream, line));
    EXPECT_STREQ("", line);
    EXPECT_FALSE(CloseText(&stream));
    EXPECT_STREQ("Input/output error", TextFailure(&stream));
  }
}

// Bytes of about three buffers with every byte that the reading rules treat
// apart, in runs long and short; a Ctrl-Z only when with_ctrlz.
std::string MixedBytes(unsigned *seed, bool short_runs, bool with_ctrlz) {
  const char alphabet[] = {'[', 'S', ']', 'x', 'x', '\n', '\n', '\r', 0x1a, '\0'};
  std::string bytes;
  while (bytes.size() < size_t{3} * kStreamBufferSize) {
    *seed = *seed * 1103515245 + 12345;
    char c = alphabet[(*seed >> 16) % sizeof alphabet];
    if (c == 0x1a && !with_ctrlz)
      continue;  // it ends the file at the start of a piece
    size_t repeat = (*seed >> 8) % (short_runs ? 3 : 1500) + 1;
    bytes.append(c == '\n' || c == '[' ? 1 : repeat, c);
  }
  return bytes;
}

// From every mark, reading goes on as it did from there: the same pieces, the
// same places, and skipping passes over none that starts with the prefix.
// The marks are visited backward, in long strides and one after another, so
// that each lies in the buffer, behind it or ahead of it.
void ExpectMarksReadOnAsBefore(const std::string &bytes, const char *prefix) {
  FakePosixCalls files;
  files.AddFile("/in", bytes);
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, "/in"));
  char line[kLineBufferSize];
  std::vector<std::string> pieces;
  std::vector<size_t> marks = {MarkText(&stream).offset};
  while (size_t n = ReadPiece(&stream, line)) {
    pieces.emplace_back(line, n);
    marks.push_back(MarkText(&stream).offset);
  }
  std::vector<size_t> order;
  for (size_t i = pieces.size(); i-- > 0;)
    order.push_back(i);
  for (size_t i = 0; i < pieces.size(); i += 1 + pieces.size() / 7)
    order.push_back(i);
  for (size_t i = 0; i < pieces.size(); i++)
    order.push_back(i);
  for (size_t i : order) {
    SeekText(&stream, TextMark{marks[i]});
    ASSERT_EQ(marks[i], MarkText(&stream).offset);
    SkipPiecesNotStartingWith(&stream, prefix);
    size_t j = i;
    while (j < pieces.size() && marks[j] != MarkText(&stream).offset) {
      ASSERT_NE(0u, pieces[j].rfind(prefix, 0)) << "skipped from piece " << i;
      j++;
    }
    ASSERT_LT(j, pieces.size()) << "skipped to no piece's start from piece " << i;
    ASSERT_EQ(pieces[j], std::string(line, ReadPiece(&stream, line))) << "piece " << j;
    ASSERT_EQ(marks[j + 1], MarkText(&stream).offset);
  }
  EXPECT_TRUE(CloseText(&stream));
}

TEST(TextStreamRead, MarksReadOnAsBefore) {
  const std::string x1023(1023, 'x');
  ExpectMarksReadOnAsBefore("a\r\n[S\rb\x1a[S]\n" + x1023 + "[S\n\r", "[S");
  unsigned seed = 7;
  for (int round = 0; round < 6; round++)
    ExpectMarksReadOnAsBefore(MixedBytes(&seed, round % 2, round >= 4), round % 2 ? "[" : "[S");
}

// What each way back costs in system calls, after the stream has read the
// file to its end: a file that the buffer holds whole is read once, and the
// read that finds the end of a longer one keeps its last buffer.
TEST(TextStreamRead, GoingBackReadsOnlyWhatTheBufferLost) {
  const size_t big = kStreamBufferSize * 5 / 2;
  const struct {
    const char *what;
    size_t size;
    size_t back_to;  // the offset gone back to
    int reads;       // in all, to the end and once more from back_to
    int seeks;
  } cases[] = {
      {"a small file from its start", 100, 0, 1, 0},
      {"a file of one buffer from its start", kStreamBufferSize, 0, 1, 0},
      {"a longer file within its last buffer", big, big - 100, 5, 0},
      {"a longer file from its start", big, 0, 8, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.size, 'x');
    for (size_t i = 99; i < c.size; i += 100)
      bytes[i] = '\n';
    bytes.back() = '\n';
    FakePosixCalls files;
    files.AddFile("/in", bytes);
    TextStream stream{};
    char line[kLineBufferSize];
    ASSERT_TRUE(OpenTextRead(&stream, "/in"));
    while (ReadPiece(&stream, line) > 0) {
    }
    SeekText(&stream, TextMark{c.back_to});
    std::string again;
    while (size_t n = ReadPiece(&stream, line))
      again.append(line, n);
    EXPECT_EQ(bytes.substr(c.back_to), again);
    EXPECT_EQ(c.reads, files.Count(FakePosixCalls::kRead));
    EXPECT_EQ(c.seeks, files.Count(FakePosixCalls::kLseek));
    EXPECT_TRUE(CloseText(&stream));
  }
}

// A read that fails at a bad block begins with a short one: the bytes before
// it are no whole file, and reading on reports the failure.
TEST(TextStreamRead, AShortReadIsNotTheWholeFile) {
  std::string bytes;
  for (int i = 0; i < 20; i++)
    bytes += "line\n";
  FakePosixCalls files;
  files.AddFile("/in", bytes);
  files.FailReadAt("/in", 48, EIO);
  TextStream stream{};
  char line[kLineBufferSize];
  ASSERT_TRUE(OpenTextRead(&stream, "/in"));
  EXPECT_EQ(5u, ReadPiece(&stream, line));
  RewindText(&stream);
  size_t delivered = 0;
  while (size_t n = ReadPiece(&stream, line))
    delivered += n;
  EXPECT_EQ(45u, delivered);  // the piece that the failure cut is dropped
  EXPECT_FALSE(CloseText(&stream));
  EXPECT_EQ(0, files.Count(FakePosixCalls::kLseek));
}

// Pieces read with SkipPiecesNotStartingWith before each read: a
// subsequence of the plain pieces that keeps every piece starting with
// prefix.  The first pass stops half way and rewinds, as the selection does.
void ExpectSkipKeepsMarkerPieces(const std::string &bytes, const std::string &prefix) {
  std::vector<std::string> all = Pieces(bytes);
  TempDir dir;
  WriteFile(dir.File("in"), bytes);
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, dir.File("in").c_str()));
  char line[kLineBufferSize];
  for (size_t stop : {all.size() / 2, all.size()}) {
    size_t next = 0;  // the first piece of all not yet matched
    while (next < stop) {
      SkipPiecesNotStartingWith(&stream, prefix.c_str());
      size_t n = ReadPiece(&stream, line);
      if (n == 0)
        break;
      std::string piece(line, n);
      while (next < all.size() && all[next] != piece) {
        ASSERT_NE(0u, all[next].rfind(prefix, 0)) << "skipped a piece starting with " << prefix;
        next++;
      }
      ASSERT_LT(next, all.size()) << "a piece that reading does not deliver: " << piece;
      next++;
    }
    if (stop == all.size()) {
      for (; next < all.size(); next++)
        ASSERT_NE(0u, all[next].rfind(prefix, 0)) << "skipped a piece at the end: " << prefix;
      EXPECT_EQ(0u, ReadPiece(&stream, line));
    }
    RewindText(&stream);
  }
  EXPECT_TRUE(CloseText(&stream));
}

TEST(TextStreamRead, SkippingPassesOverOnlyPiecesWithoutTheByte) {
  const std::string x1023(1023, 'x');
  for (const std::string &bytes : {std::string("a\n[S\nb\n[F\n"), std::string("a\r\n[S\r\nb\n"),
                                   std::string("a\x1a[S\nb"), x1023 + "[S\n" + x1023 + "x\n[F\n",
                                   std::string("\n\n[\n\n\0", 6), std::string("[S\0\n[S]\n\0", 9)})
    for (const char *prefix : {"[", "[S", "[S]"})
      ExpectSkipKeepsMarkerPieces(bytes, prefix);
  // Windows of the reader's buffer and their edges, with every special byte.
  unsigned seed = 1;
  for (int round = 0; round < 8; round++)
    ExpectSkipKeepsMarkerPieces(MixedBytes(&seed, round % 2, round >= 6), round % 2 ? "[" : "[S");
}

TEST(TextStreamWrite, LineFeedsBecomeCrLfAndNothingElseChanges) {
  EXPECT_EQ("a\r\nb", Written("a\nb"));
  EXPECT_EQ("\r\r\n", Written("\r\n"));
  EXPECT_EQ(std::string("\x1a\0\x80", 3), Written(std::string("\x1a\0\x80", 3)));
  EXPECT_EQ("", Written(""));
}

TEST(TextStreamWrite, CrossesItsBufferWhole) {
  std::string text(kStreamBufferSize + 7, '\n');
  text[100] = 'a';
  std::string expected;
  for (char c : text)
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(expected, Written(text));
}

TEST(TextStreamWrite, PrintFormatsAndAppendKeepsWhatWasThere) {
  TempDir dir;
  WriteFile(dir.File("log"), "old\r\n");
  TextStream stream{};
  ASSERT_TRUE(OpenTextAppend(&stream, dir.File("log").c_str()));
  PrintText(&stream, "n=%u s='%s'\n", 7u, "x");
  PutText(&stream, "end\n");
  EXPECT_TRUE(CloseText(&stream));
  EXPECT_EQ("old\r\nn=7 s='x'\r\nend\r\n", ReadFile(dir.File("log")));
}

// A line too long for the formatting buffer is cut, and still ends with its
// line feed, so that the next line does not run on from it.
TEST(TextStreamWrite, AFormattedLineCutToItsBufferKeepsItsLineFeed) {
  TempDir dir;
  TextStream stream{};
  ASSERT_TRUE(OpenTextAppend(&stream, dir.File("log").c_str()));
  SetUnixLineEnds(&stream);
  const std::string long_name(2000, 'n');
  PrintText(&stream, "name=%s\n", long_name.c_str());
  PrintText(&stream, "%s", long_name.c_str());  // a format without a line feed gains none
  EXPECT_TRUE(CloseText(&stream));
  const std::string first = "name=" + long_name.substr(0, kPrintBufferSize - 7) + "\n";
  EXPECT_EQ(first + long_name.substr(0, kPrintBufferSize - 1), ReadFile(dir.File("log")));
}

TEST(TextStreamWrite, AFailedWriteCutOrCloseIsReportedAtClose) {
  const struct {
    FakePosixCalls::Call call;
    int error;  // a different one each, so that no earlier reason passes for it
  } cases[] = {{FakePosixCalls::kWrite, ENOSPC},
               {FakePosixCalls::kFtruncate, EFBIG},
               {FakePosixCalls::kClose, EDQUOT}};
  for (const auto &c : cases) {
    FakePosixCalls files;
    files.FailCall(c.call, 1, c.error);
    TextStream stream{};
    ASSERT_TRUE(OpenTextRewrite(&stream, "/out"));
    PutText(&stream, "lost\n");
    EXPECT_FALSE(CloseText(&stream)) << c.call;
    EXPECT_STREQ(strerror(c.error), TextFailure(&stream)) << c.call;
    EXPECT_EQ(0u, files.OpenDescriptors());
  }
}

TEST(TextStream, SameFileUnderAnotherSpellingOrLink) {
  TempDir dir;
  WriteFile(dir.File("tags"), "x\n");
  ASSERT_EQ(0, link(dir.File("tags").c_str(), dir.File("hard").c_str()));
  WriteFile(dir.File("other"), "x\n");
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, dir.File("tags").c_str()));
  EXPECT_TRUE(IsFileOf(&stream, (dir.path() + "/./tags").c_str()));
  EXPECT_TRUE(IsFileOf(&stream, (dir.path() + "\\hard").c_str()));
  EXPECT_FALSE(IsFileOf(&stream, dir.File("other").c_str()));
  EXPECT_FALSE(IsFileOf(&stream, dir.File("missing").c_str()));
  EXPECT_TRUE(CloseText(&stream));
}

TEST(TextStream, OneInodeNumberOnTwoDevicesIsTwoFiles) {
  FakePosixCalls files;
  files.AddFile("/a/tags", "x\n");
  files.AddFile("/b/tags", "x\n");
  files.SetIdentity("/a/tags", 1, 42);
  files.SetIdentity("/b/tags", 2, 42);
  TextStream stream{};
  ASSERT_TRUE(OpenTextRead(&stream, "/a/tags"));
  EXPECT_TRUE(IsFileOf(&stream, "/a/tags"));
  EXPECT_FALSE(IsFileOf(&stream, "/b/tags"));
  EXPECT_TRUE(CloseText(&stream));
}

}  // namespace
