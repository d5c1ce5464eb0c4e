/*
 * Looks up signature names in list files and checks which file name comes back. Lookup writes the
 * list to a scratch directory, calls LookupSigFile and returns the name as a string; the last test
 * calls it directly, with paths that give no list. Not found is always an empty name, never an
 * error.
 */
#include "app/siglist.h"

#include <string>

#include <gtest/gtest.h>

#include "io/textstream.h"
#include "test_util.h"

namespace {

// One lookup must leave it fit to be opened by the next.
TextStream ListStream;  // the lookup's stream; static, for its buffer

std::string Lookup(const std::string &list, const char *sig_name) {
  TempDir dir;
  WriteFile(dir.File("SIGS.LST"), list);
  char file_name[kPathSize];
  // With no zero byte in the buffer beforehand, an empty result proves that the lookup wrote its
  // own end.
  memset(file_name, 'q', sizeof file_name);
  LookupSigFile(&ListStream, dir.File("SIGS.LST").c_str(), sig_name, file_name);
  return file_name;
}

struct LookupCase {
  const char *what;
  std::string list;
  std::string file_name;
};

// One byte separates the names and the next separator ends the file name, so with two blanks the
// file name between them is empty. The first line whose name matches decides, even if it gives no
// file name.
TEST(LookupSigFile, FindsTheFileOfTheFirstMatchingLine) {
  // The longest file name that fits; one byte more gives an empty name, not a shortened one.
  const std::string long_name(259, 'n');
  // clang-format off
  const LookupCase cases[] = {
      {"blank separator", "Random sig1.txt\n", "sig1.txt"},
      {"tab separator", "Random\tsig1.txt\n", "sig1.txt"},
      {"two blanks give an empty name", "Random  sig1.txt\n", ""},
      {"name only, with line feed", "Random\nRandom sig2.txt\n", ""},
      {"name only, without line feed", "Random", ""},
      {"name and one blank", "Random \nRandom sig2.txt\n", ""},
      {"case differs", "random a.txt\nRANDOM b.txt\n", ""},
      {"a longer name does not match", "RandomX a.txt\nRandom b.txt\n", "b.txt"},
      {"the first of two lines decides", "Random first.txt\nRandom second.txt\n", "first.txt"},
      {"text after the file name is ignored", "Random sig1.txt the rest\n", "sig1.txt"},
      {"CR LF line ends", "Other o.txt\r\nRandom sig1.txt\r\n", "sig1.txt"},
      {"no line feed at the end", "Random sig1.txt", "sig1.txt"},
      {"Ctrl-Z at a line start ends the list", "Other o\n\x1aRandom sig1.txt\n", ""},
      {"Ctrl-Z inside starts a new piece", "Other o\x1aRandom sig1.txt\n", "sig1.txt"},
      {"Ctrl-Z inside ends the file name", "Random sig\x1a" "1.txt\n", "sig"},
      {"any name characters are copied", "Random C:\\sigs\\r.1~\x7f\n", "C:\\sigs\\r.1~\x7f"},
      {"a byte of 0x80 separates", "Random\x80sig1.txt\x80more\n", "sig1.txt"},
      {"a line starting with a blank has an empty name", " Random x.txt\n", ""},
      {"a zero byte after the name ends the line", std::string("Random\0sig1.txt\n", 16), ""},
      {"empty list", "", ""},
      {"259-byte file name fits", "Random " + long_name + "\n", long_name},
      {"a longer file name counts as not found", "Random " + long_name + "n\nRandom b\n", ""},
      {"a piece of a long line is examined as a line",
       std::string(1023, '-') + "Random sig1.txt\n", "sig1.txt"},
  };
  // clang-format on
  for (const LookupCase &c : cases)
    EXPECT_EQ(c.file_name, Lookup(c.list, "Random")) << c.what;
}

TEST(LookupSigFile, SignatureNamesThatMatchNoLine) {
  // The beginning of a name is no match.
  EXPECT_EQ("", Lookup("Work work.txt\n", "Wor"));
  // The name in a line ends at its first blank, here after "my", so a name with a blank in it
  // cannot match.
  EXPECT_EQ("", Lookup("my sig a.txt\n", "my sig"));
  EXPECT_EQ("w.txt", Lookup("Random r.txt\nWork w.txt\n", "Work"));
}

TEST(LookupSigFile, AListThatCannotBeOpenedFindsNothing) {
  TempDir dir;
  // Old contents must be cleared even when no list is read.
  char file_name[kPathSize] = "stale";
  LookupSigFile(&ListStream, dir.File("missing").c_str(), "Random", file_name);
  EXPECT_STREQ("", file_name);
  strcpy(file_name, "stale");
  // A directory can be opened for reading but not read, so this fails later than a missing file
  // does.
  LookupSigFile(&ListStream, dir.path().c_str(), "Random", file_name);
  EXPECT_STREQ("", file_name);
}

}  // namespace
