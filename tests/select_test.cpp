/*
 * Runs SelectSections over tagline files and checks the signature it writes and the number it
 * leaves behind. Select does one run through real files in a scratch directory, and the tables of
 * SelectCase and BytesCase feed it, the first with whole lines, the second with raw bytes. The
 * number goes in as the tagline wanted and comes out as the one used, so both are part of each
 * expectation. The test that counts reads and seeks opens its streams over FakePosixCalls instead.
 */
#include "app/select.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/textstream.h"
#include "posix_calls_fake.h"
#include "test_util.h"

namespace {

// Each item becomes one line ending in a line feed.
std::string Lines(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items)
    text += item + "\n";
  return text;
}

// The signature file written, with LF already turned into CR LF.
std::string Signature(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items)
    text += item + "\r\n";
  return text;
}

// What a run gives: the bytes of the signature file and the number as SelectSections left it.
struct Selected {
  std::string written;
  uint16_t sig_number;
};

// The number is taken by value and changed in place through its address, so the caller's own stays
// as it was and the new one comes back in the result. The signature is read only after CloseText,
// when the stream has nothing left to write.
Selected Select(const std::string &tagline_file, uint16_t sig_number) {
  TempDir dir;
  WriteFile(dir.File("tags"), tagline_file);
  TextStream in{}, out{};
  EXPECT_TRUE(OpenTextRead(&in, dir.File("tags").c_str()));
  EXPECT_TRUE(OpenTextRewrite(&out, dir.File("sig").c_str()));
  SelectSections(&in, &out, &sig_number);
  EXPECT_TRUE(CloseText(&in));
  EXPECT_TRUE(CloseText(&out));
  return {ReadFile(dir.File("sig")), sig_number};
}

// Lines stand here without their ends: Lines adds LF to those of file, Signature adds CR LF to
// those of written.
struct SelectCase {
  const char *what;
  std::vector<std::string> file;
  uint16_t sig_in;
  std::vector<std::string> written;
  uint16_t sig_out;
};

// clang-format off
const std::vector<std::string> kFileA = {"[Header]", "H1", "[Sig]", "S0", "[Sig]", "S1",
                                         "[Sig]", "S2", "[Footer]", "F1"};
// No header: the signature begins with the tagline.
const std::vector<std::string> kFileB = {"[Sig]", "S0", "[Sig]", "S1", "[Footer]", "F1"};
// No tagline at all: whatever number goes in, 0 comes out.
const std::vector<std::string> kFileC = {"[Header]", "H1", "[Footer]", "F1"};
// No footer: the last tagline runs to the end of the file.
const std::vector<std::string> kFileD = {"[Header]", "H1", "[Sig]", "S0", "[Sig]", "S1"};
// The sections stand in reverse, yet the signature keeps the order header, tagline, footer.
const std::vector<std::string> kFileE = {"[Footer]", "F1", "[Sig]", "S0", "[Sig]", "S1",
                                         "[Header]", "H1"};
// Taglines with other sections between them are still counted 0 and 1.
const std::vector<std::string> kFileF = {"[Sig]", "S0", "[Header]", "H1", "[Footer]", "F1",
                                         "[Sig]", "S1"};
// Text before the first marker is dropped, a marker may have text behind it, and of two headers or
// footers the first counts.
const std::vector<std::string> kFileG = {"Intro", "[Header] more text", "H1", "[Header]", "H2",
                                         "[Sig]", "S0", "[Footer]", "F1", "[Footer]", "F2"};
// The footers come before the only tagline, so the first footer has to be found again after it.
const std::vector<std::string> kFileH = {"[Footer]", "F1", "[Footer]", "F2", "[Sig]", "S0"};
// clang-format on

// The items with some 12 KiB of text lines behind each text line, so that
// the sections lie in different buffers of the reader and a search finds
// what it wants behind, within or ahead of the buffer.
std::vector<std::string> Padded(const std::vector<std::string> &items) {
  std::vector<std::string> padded;
  for (const std::string &item : items) {
    padded.push_back(item);
    // Marker lines, which begin with a bracket, get no padding. Behind "H1" come lines of 80 to 82
    // bytes with their line feeds, 12190 bytes in all.
    for (int i = 0; item[0] != '[' && i < 150; i++)
      padded.push_back(item + " line " + std::to_string(i) + std::string(70, '.'));
  }
  return padded;
}

// A number past the last tagline starts again at 0: kFileA has taglines 0 to 2, so 2 gives S2 and
// stays 2, while 3 and 65535 both give S0 and come out as 0.
TEST(SelectSections, WorkedExamples) {
  // clang-format off
  const SelectCase cases[] = {
      {"A", kFileA, 0, {"H1", "S0", "F1"}, 0},
      {"A", kFileA, 2, {"H1", "S2", "F1"}, 2},
      {"A", kFileA, 3, {"H1", "S0", "F1"}, 0},
      {"A", kFileA, 65535, {"H1", "S0", "F1"}, 0},
      {"B", kFileB, 1, {"S1", "F1"}, 1},
      {"B", kFileB, 2, {"S0", "F1"}, 0},
      {"C", kFileC, 0, {"H1", "F1"}, 0},
      {"C", kFileC, 5, {"H1", "F1"}, 0},
      {"D", kFileD, 1, {"H1", "S1"}, 1},
      {"E", kFileE, 0, {"H1", "S0", "F1"}, 0},
      {"E", kFileE, 1, {"H1", "S1", "F1"}, 1},
      {"E", kFileE, 2, {"H1", "S0", "F1"}, 0},
      {"F", kFileF, 0, {"H1", "S0", "F1"}, 0},
      {"F", kFileF, 1, {"H1", "S1", "F1"}, 1},
      {"G", kFileG, 0, {"H1", "S0", "F1"}, 0},
      {"H", kFileH, 0, {"S0", "F1"}, 0},
  };
  // clang-format on
  for (const SelectCase &c : cases) {
    // Each case runs twice, and the padding goes into the expected signature as well, since it is
    // text of its section. The number must not depend on it.
    for (bool padded : {false, true}) {
      Selected got = Select(Lines(padded ? Padded(c.file) : c.file), c.sig_in);
      std::string expected = Signature(padded ? Padded(c.written) : c.written);
      EXPECT_EQ(expected, got.written) << "file " << c.what << ", " << c.sig_in << ", " << padded;
      EXPECT_EQ(c.sig_out, got.sig_number) << "file " << c.what << ", " << c.sig_in;
    }
  }
}

// A tagline file in the usual order is read once and never set back; one
// that fits the buffer takes a single read whatever the order.  After a wrap
// the first tagline lies behind the buffer: the file is set back to its
// start and read again up to the footer.
TEST(SelectSections, ReadsTheFileAboutOnce) {
  // A header, 1000 taglines numbered 0 to 999 and a footer, in the order in which the signature
  // needs them.
  std::vector<std::string> usual = {"[Header]", "H1"};
  for (int i = 0; i < 1000; i++) {
    usual.push_back("[Sig]");
    usual.push_back("Tagline " + std::to_string(i) + std::string(60, '.'));
  }
  usual.push_back("[Footer]");
  usual.push_back("F1");
  const std::string usual_file = Lines(usual);
  // The division counts full buffers and drops the remainder; the 2 stands for the partly filled
  // buffer and the end.
  const int usual_reads =
      static_cast<int>(usual_file.size() / kStreamBufferSize) + 2;  // and the end
  // The counts are exact, not upper limits: one read too many fails the test. Number 1000 is one
  // past the last tagline, 999, hence the wrap to "Tagline 0", twice the reads and the single
  // seek.
  const struct {
    const char *what;
    std::string file;
    uint16_t sig_in;
    std::string tagline;
    int reads;
    int seeks;
  } cases[] = {
      {"the usual order", usual_file, 500, "Tagline 500", usual_reads, 0},
      {"the usual order, the last tagline", usual_file, 999, "Tagline 999", usual_reads, 0},
      {"a small file in another order", Lines(kFileE), 1, "S1", 1, 0},
      {"the counter past the last tagline", usual_file, 1000, "Tagline 0", 2 * usual_reads, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new fake for each case, so that the counts are those of this case alone.
    FakePosixCalls files;
    files.AddFile("/tags", c.file);
    TextStream in{}, out{};
    ASSERT_TRUE(OpenTextRead(&in, "/tags"));
    ASSERT_TRUE(OpenTextRewrite(&out, "/sig"));
    uint16_t sig_number = c.sig_in;
    SelectSections(&in, &out, &sig_number);
    EXPECT_TRUE(CloseText(&in));
    EXPECT_TRUE(CloseText(&out));
    EXPECT_NE(std::string::npos, files.Bytes("/sig").find(c.tagline));
    EXPECT_EQ(c.reads, files.Count(FakePosixCalls::kRead));
    EXPECT_EQ(c.seeks, files.Count(FakePosixCalls::kLseek));
  }
}

// A marker counts only when its bytes begin the line, and the rest of that line is dropped.
// "[Signature]" is text because an "n" stands where "[Sig]" has its closing bracket.
TEST(SelectSections, MarkersAreExactLeadingBytes) {
  // clang-format off
  const SelectCase cases[] = {
      {"text after [Sig] is no part of the section",
       {"[Sig] trailing", "S0", "[Sig]x", "S1"}, 1, {"S1"}, 1},
      {"a longer bracketed word is text", {"[Sig]", "[Signature]", "S0"}, 0, {"[Signature]", "S0"}, 0},
      {"blank before and other case are text",
       {"[Sig]", " [Sig]", "[sig]", "[HEADER]"}, 0, {" [Sig]", "[sig]", "[HEADER]"}, 0},
      {"a [Header] line ends a tagline and the footer",
       {"[Sig]", "S0", "[Header]", "H1", "[Footer]", "F1", "[Header]", "H2"}, 0,
       {"H1", "S0", "F1"}, 0},
      {"no [Sig] line gives header and footer", {"[Header]", "H1", "[Footer]", "F1"}, 9,
       {"H1", "F1"}, 0},
      {"text before any marker belongs nowhere", {"lost", "[Sig]", "S0"}, 0, {"S0"}, 0},
      {"empty sections", {"[Header]", "[Sig]", "[Footer]"}, 0, {}, 0},
  };
  // clang-format on
  for (const SelectCase &c : cases) {
    Selected got = Select(Lines(c.file), c.sig_in);
    EXPECT_EQ(Signature(c.written), got.written) << c.what;
    EXPECT_EQ(c.sig_out, got.sig_number) << c.what;
  }
}

// Whole bytes in place of lines, for cases about line ends, Ctrl-Z and zero bytes, which the line
// helpers would hide.
struct BytesCase {
  const char *what;
  std::string file;
  uint16_t sig_in;
  std::string written;
  uint16_t sig_out;
};

// A line is read in pieces of at most 1023 bytes, and each piece is tested for a marker as if it
// were a line. In the zero-byte case "ab" is written without the rest of its line, line end
// included, so "ef" follows directly: "abef". That input gives its length, 15, since a plain C
// string would stop at the zero.
TEST(SelectSections, BytesUnderTheReadingAndWritingRules) {
  // Fills one piece exactly, so whatever follows, even a lone line feed or a marker, begins the
  // next.
  const std::string x1023(1023, 'x');
  // With its line feed this makes 1023 bytes, the longest line that is still one piece.
  const std::string x1022(1022, 'x');
  // clang-format off
  const BytesCase cases[] = {
      {"empty file", "", 7, "", 0},
      {"Ctrl-Z first", "\x1a[Sig]\nS0\n", 0, "", 0},
      {"single CR", "\r", 3, "", 0},
      {"CR LF and LF both come out CR LF", "[Sig]\r\nA\r\nB\n", 0, "A\r\nB\r\n", 0},
      {"two CRs before LF", "[Sig]\nA\r\r\n", 0, "A\r\r\n", 0},
      {"lone CR vanishes", "[Sig]\nA\rB\n", 0, "AB\r\n", 0},
      {"Ctrl-Z at a line start hides the rest", "[Sig]\nS0\n\x1a[Sig]\nS1\n", 1, "S0\r\n", 0},
      {"Ctrl-Z inside splits, the part behind acts as marker",
       "[Sig]\nab\x1a[Sig]\nS1\n", 1, "S1\r\n", 1},
      {"Ctrl-Z inside vanishes from the text", "[Sig]\nab\x1a" "cd\n", 0, "abcd\r\n", 0},
      {"zero byte ends the written line", std::string("[Sig]\nab\0cd\nef\n", 15), 0, "abef\r\n", 0},
      {"last line without LF runs into the next section",
       "[Footer]\nF1\n[Sig]\nS0", 0, "S0F1\r\n", 0},
      {"a long text line comes out whole", "[Sig]\n" + x1023 + x1023 + "ab\n", 0,
       x1023 + x1023 + "ab\r\n", 0},
      {"1023 bytes with LF are one piece", "[Sig]\n" + x1022 + "\n", 0, x1022 + "\r\n", 0},
      {"1024 bytes make a piece of only LF", "[Sig]\n" + x1023 + "\n", 0, x1023 + "\r\n", 0},
      {"a marker at byte 1023 of a line acts as a marker",
       "[Sig]\n" + x1023 + "[Sig] rest\nS1\n", 1, "S1\r\n", 1},
      {"the part before such a marker has no line end",
       "[Sig]\n" + x1023 + "[Footer]\nF1\n", 0, x1023 + "F1\r\n", 0},
      {"a long marker line's tail is text of its section",
       "[Sig]" + std::string(1018, ' ') + "tail\nS0\n", 0, "tail\r\nS0\r\n", 0},
  };
  // clang-format on
  for (const BytesCase &c : cases) {
    Selected got = Select(c.file, c.sig_in);
    EXPECT_EQ(c.written, got.written) << c.what;
    EXPECT_EQ(c.sig_out, got.sig_number) << c.what;
  }
}

}  // namespace
