#include "options/options.h"

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quento.h"
#include "io/textstream.h"
#include "test_util.h"

namespace {

// Runs the parser over args, the program's name put in front.
int Parse(const std::vector<std::string> &args, OptionEntry *table, int16_t count,
          TextStream *stream = nullptr) {
  // The name in front matters: the parser skips the first element, so without it the first
  // argument under test would be lost.
  ArgVector argv("quento", args);
  return ParseOptions(argv.argv(), table, count, stream);
}

// What a text stream opened on a fresh file receives from write, as bytes.
template <typename Write>
std::string Captured(Write write) {
  // The file is read back only once the stream is closed. A failure to open or close comes back as
  // a text that no expectation equals, so the calling test fails on it.
  TempDir dir;
  std::string path = dir.File("out");
  auto stream = std::make_unique<TextStream>();
  if (!OpenTextRewrite(stream.get(), path.c_str()))
    return "<cannot open>";
  write(stream.get());
  if (!CloseText(stream.get()))
    return "<cannot close>";
  return ReadFile(path);
}

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "<no cwd>";
}

// Four string rows whose buffers start out holding "~", so that a target
// the parse leaves alone shows as "~".
struct StringRows {
  // The rows point into the object itself, so a copy of it would still store into the buffers of
  // the first. Each buffer has 16 bytes, the size its row gives; the row with a null name takes
  // the bare arguments.
  char a[16], lng[16], ab[16], pos[16];
  OptionEntry table[4] = {
      {"a", 0, 16, a, nullptr},
      {"long", 0, 16, lng, nullptr},
      {"ab", 0, 16, ab, nullptr},
      {nullptr, 0, 16, pos, nullptr},
  };
  StringRows() {
    for (char *t : {a, lng, ab, pos})
      memcpy(t, "~", 2);
  }
};

// One argument, the result expected, and the text each of the four buffers holds afterwards.
struct FormCase {
  const char *arg;
  int result;
  const char *a, *lng, *ab, *pos;
};

// One dash takes a single letter as the name and the rest as the value: "-ab" stores "b" in row a
// though a row ab exists, and "-a=val" keeps the "=". Two dashes or a slash take the name up to
// the first "=", so "--long=x=y" stores "x=y" and "/aval" is an unknown name. Case counts. With no
// name at all, as in "-" or "--=v", the value goes to the bare row. An unknown name gives 1 and
// stores nothing.
TEST(OptionsParse, ArgumentForms) {
  // clang-format off
  const FormCase cases[] = {
      {"-aval", 0, "val", "~", "~", "~"},
      {"--a=val", 0, "val", "~", "~", "~"},
      {"/a=val", 0, "val", "~", "~", "~"},
      {"-a=val", 0, "=val", "~", "~", "~"},
      {"-ab", 0, "b", "~", "~", "~"},
      {"--long=x=y", 0, "~", "x=y", "~", "~"},
      {"/long=", 0, "~", "~", "~", "~"},
      {"--long", 0, "~", "~", "~", "~"},
      {"--ab", 0, "~", "~", "~", "~"},
      {"--abval", 1, "~", "~", "~", "~"},
      {"/aval", 1, "~", "~", "~", "~"},
      {"-A", 1, "~", "~", "~", "~"},
      {"--LONG=x", 1, "~", "~", "~", "~"},
      {"---a", 1, "~", "~", "~", "~"},
      {"plain", 0, "~", "~", "~", "plain"},
      {"a=b", 0, "~", "~", "~", "a=b"},
      {"", 0, "~", "~", "~", "~"},
      {"-", 0, "~", "~", "~", "~"},
      {"--", 0, "~", "~", "~", "~"},
      {"/", 0, "~", "~", "~", "~"},
      {"--=v", 0, "~", "~", "~", "v"},
      {"/=v", 0, "~", "~", "~", "v"},
  };
  // clang-format on
  for (const FormCase &c : cases) {
    SCOPED_TRACE(c.arg);
    // Fresh rows for each case, since a match changes Flags and uses up the bare row.
    StringRows rows;
    EXPECT_EQ(c.result, Parse({c.arg}, rows.table, 4));
    EXPECT_STREQ(c.a, rows.a);
    EXPECT_STREQ(c.lng, rows.lng);
    EXPECT_STREQ(c.ab, rows.ab);
    EXPECT_STREQ(c.pos, rows.pos);
  }
}

// An empty value leaves the buffer as it was, so the match can be seen in Flags alone.
TEST(OptionsParse, EmptyValueStillMatchesTheRow) {
  const char *const args[] = {"-a", "--long", "/ab", "", "-", "--", "/=", "--="};
  for (const char *arg : args) {
    SCOPED_TRACE(arg);
    StringRows rows;
    // Start from a word other than OPT_SEEN, so that the count below finds just the row this
    // argument matched.
    for (OptionEntry &row : rows.table)
      row.Flags = OPT_REQUIRED;
    // The result is ignored: the three rows not matched are required and missing, so it tells
    // nothing about the match.
    Parse({arg}, rows.table, 4);
    int seen = 0;
    for (const OptionEntry &row : rows.table)
      seen += row.Flags == OPT_SEEN;
    EXPECT_EQ(1, seen);
  }
}

// The alphabet and five digits make 31 bytes. A name of 36 bytes matches the first row by its
// first 31, and so does the exact name of the second row: both rows look the same at that length
// and the earlier one wins, which leaves the second out of reach.
TEST(OptionsParse, LongNameIsComparedByItsFirst31Bytes) {
  const std::string name31 = "abcdefghijklmnopqrstuvwxyz01234";
  const std::string name32 = name31 + "5";
  char t31[8] = "~", t32[8] = "~";
  OptionEntry table[] = {
      {name31.c_str(), 0, 8, t31, nullptr},
      {name32.c_str(), 0, 8, t32, nullptr},
  };
  EXPECT_EQ(0, Parse({"--" + name31 + "56789=x"}, table, 2));
  EXPECT_STREQ("x", t31);
  EXPECT_EQ(0, Parse({"/" + name32 + "=y"}, table, 2));
  EXPECT_STREQ("y", t31);
  EXPECT_STREQ("~", t32);
  EXPECT_EQ(0u, table[1].Flags);
}

// Help is recognised before the table is searched, so rows named "?" and "help" get neither a
// value nor a flag. The result becomes 1, yet "-by" behind it is still stored. In "/help=--a=1"
// the value is not taken as an option of its own: a keeps "x".
TEST(OptionsParse, HelpNamesSetTheResultAndTheWalkGoesOn) {
  const char *const args[] = {
      "-?", "--?", "/?", "--?=1", "/?=", "--help", "/help", "--help=x", "/help=--a=1"};
  for (const char *arg : args) {
    SCOPED_TRACE(arg);
    char a[8] = "~", b[8] = "~", q[8] = "~", help[8] = "~";
    OptionEntry table[] = {
        {"?", 0, 8, q, nullptr},
        {"help", 0, 8, help, nullptr},
        {"a", 0, 8, a, nullptr},
        {"b", 0, 8, b, nullptr},
    };
    EXPECT_EQ(1, Parse({"-ax", arg, "-by"}, table, 4));
    EXPECT_STREQ("x", a);
    EXPECT_STREQ("y", b);
    EXPECT_STREQ("~", q);
    EXPECT_STREQ("~", help);
    EXPECT_EQ(0u, table[0].Flags);
    EXPECT_EQ(0u, table[1].Flags);
  }
}

TEST(OptionsParse, OneDashHelpIsTheLetterH) {
  char h[8] = "~";
  OptionEntry table[] = {{"h", 0, 8, h, nullptr}};
  // With one dash only "h" is the name, so "elp" is its value and no help is asked for.
  EXPECT_EQ(0, Parse({"-help"}, table, 1));
  EXPECT_STREQ("elp", h);
  EXPECT_EQ(1, Parse({"--HELP"}, table, 1));
  EXPECT_EQ(1, Parse({"-H"}, table, 1));
}

TEST(OptionsParse, PositionalRowsFillInTableOrder) {
  char p1[8] = "~", a[8] = "~", p2[8] = "~";
  OptionEntry table[] = {
      {nullptr, 0, 8, p1, nullptr},
      {"a", 0, 8, a, nullptr},
      {nullptr, 0, 8, p2, nullptr},
  };
  // A nameless row takes one argument and is then used up: "one" goes to p1, "two" to p2, and
  // "three" finds no row left, which makes the result 1. The named row between them does not
  // disturb the order.
  EXPECT_EQ(1, Parse({"one", "-aA", "two", "three"}, table, 3));
  EXPECT_STREQ("one", p1);
  EXPECT_STREQ("A", a);
  EXPECT_STREQ("two", p2);
}

TEST(OptionsParse, ValueInTheNextArgumentIsPositional) {
  StringRows rows;
  EXPECT_EQ(0, Parse({"-a", "val"}, rows.table, 4));
  EXPECT_STREQ("~", rows.a);
  EXPECT_STREQ("val", rows.pos);
  // The option counts as seen although its value was empty and nothing was stored.
  EXPECT_EQ(OPT_SEEN, rows.table[0].Flags);
}

// A row named "" takes whatever no earlier free nameless row takes, and is
// never used up; a nameless row behind it gets nothing.
TEST(OptionsParse, EmptyNamedRowTakesEveryLaterPositional) {
  char p1[8] = "~", e[8] = "~", p2[8] = "~";
  OptionEntry table[] = {
      {nullptr, 0, 8, p1, nullptr},
      {"", 0, 8, e, nullptr},
      {nullptr, OPT_REQUIRED, 8, p2, nullptr},
  };
  // "x" fills p1; "y" and then "z" go to the row named "", the later over the earlier. The
  // required row behind it stays unmatched, hence the 1.
  EXPECT_EQ(1, Parse({"x", "y", "z"}, table, 3));
  EXPECT_STREQ("x", p1);
  EXPECT_STREQ("z", e);
  EXPECT_STREQ("~", p2);
}

TEST(OptionsParse, RepeatedOptionKeepsTheLastNonEmptyValue) {
  char a[8] = "~";
  OptionEntry table[] = {{"a", OPT_NEEDS_VALUE, 8, a, nullptr}};
  EXPECT_EQ(0, Parse({"-afirst", "--a=second"}, table, 1));
  EXPECT_STREQ("second", a);

  // The first match clears OPT_NEEDS_VALUE, so the empty repeat is not refused.
  table[0].Flags = OPT_NEEDS_VALUE;
  // The buffer still holds "second" here; "first" replaces it, and the empty repeat leaves that in
  // place.
  EXPECT_EQ(0, Parse({"-afirst", "-a"}, table, 1));
  EXPECT_STREQ("first", a);
}

// The bits 0x0100 and 0x8000 stand for flags the parser has no use for in this test: a match drops
// them along with the rest, while a row not named keeps its word whole. Row b also shows that
// OPT_NEEDS_VALUE does not make an option required; it applies once the option is given.
TEST(OptionsParse, MatchReplacesTheWholeFlagsWord) {
  uint16_t s = 0;
  char a[8] = "", b[8] = "";
  OptionEntry table[] = {
      {"a", OPT_REQUIRED | OPT_NEEDS_VALUE | 0x0100, 8, a, nullptr},
      {"b", OPT_NEEDS_VALUE | 0x8000, 8, b, nullptr},
      {"s", OPT_REQUIRED, OPT_SWITCH, &s, nullptr},
  };
  EXPECT_EQ(0, Parse({"-ax", "-s"}, table, 3));
  EXPECT_EQ(OPT_SEEN, table[0].Flags);
  EXPECT_EQ(OPT_NEEDS_VALUE | 0x8000, table[1].Flags);
  EXPECT_EQ(OPT_SEEN, table[2].Flags);
}

TEST(OptionsParse, RequiredRows) {
  char a[8] = "~";
  OptionEntry table[] = {{"a", OPT_REQUIRED, 8, a, nullptr}};
  EXPECT_EQ(1, Parse({}, table, 1));
  EXPECT_EQ(OPT_REQUIRED, table[0].Flags);

  // The failed parse left OPT_REQUIRED in place, so this one tests it again: being named is
  // enough, even without a value.
  EXPECT_EQ(0, Parse({"-a"}, table, 1));
  EXPECT_STREQ("~", a);

  // Matched with an empty, refused value: it fails once, not also as missing.
  table[0].Flags = OPT_REQUIRED | OPT_NEEDS_VALUE;
  EXPECT_EQ(1, Parse({"-a"}, table, 1));
  EXPECT_EQ(OPT_SEEN, table[0].Flags);

  char p[8] = "~";
  OptionEntry positional[] = {{nullptr, OPT_REQUIRED, 8, p, nullptr}};
  // Two faults at once, an unknown name and a missing required row, still give 1: the result is no
  // count of the faults.
  EXPECT_EQ(1, Parse({"-x"}, positional, 1));
  EXPECT_EQ(0, Parse({"v"}, positional, 1));
  EXPECT_STREQ("v", p);
}

TEST(OptionsParse, NoArguments) {
  StringRows rows;
  EXPECT_EQ(0, Parse({}, rows.table, 4));

  char *only_name[] = {const_cast<char *>("quento"), nullptr};
  EXPECT_EQ(0, ParseOptions(only_name, rows.table, 4, nullptr));

  // A vector without even the program's name has nothing to skip, and
  // leaves a required row missing.
  char *empty[] = {nullptr, const_cast<char *>("-afault"), nullptr};
  // The walk must stop at the null in the first place. Skipping it as if it were a name would
  // reach "-afault" and store "fault" in a.
  EXPECT_EQ(0, ParseOptions(empty, rows.table, 4, nullptr));
  EXPECT_STREQ("~", rows.a);
  rows.table[0].Flags = OPT_REQUIRED;
  EXPECT_EQ(1, ParseOptions(empty, rows.table, 4, nullptr));
  EXPECT_EQ(OPT_REQUIRED, rows.table[0].Flags);
}

// With no rows nothing can be missing, so no arguments give 0 even though the array holds a
// required row. Any argument given is then unknown and gives 1. A null table is allowed when the
// count is 0.
TEST(OptionsParse, CountOfZeroOrLessIsAnEmptyTable) {
  for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{INT16_MIN}}) {
    SCOPED_TRACE(count);
    char a[8] = "~";
    OptionEntry table[] = {{"a", OPT_REQUIRED, 8, a, nullptr}};
    EXPECT_EQ(0, Parse({}, table, count));
    EXPECT_EQ(1, Parse({"-ax"}, table, count));
    EXPECT_EQ(1, Parse({"x"}, table, count));
    EXPECT_STREQ("~", a);
    EXPECT_EQ(OPT_REQUIRED, table[0].Flags);
  }
  EXPECT_EQ(0, Parse({}, nullptr, 0));
  EXPECT_EQ(1, Parse({"x"}, nullptr, 0));
}

// Which types refuse an empty value under OPT_NEEDS_VALUE.
struct NeedsValueCase {
  int16_t type;
  int result;
};

// Switches and characters have a meaning for an empty value (1 and 0 are stored), so they accept
// it, and so do the unrecognized types 0 and -8. The type 16 is a string row of 16 bytes.
TEST(OptionsParse, NeedsValueIsHonouredByItsTypes) {
  // clang-format off
  const NeedsValueCase cases[] = {
      {16, 1},        {OPT_SWITCH, 0}, {OPT_INT16, 1}, {OPT_INT32, 1},
      {OPT_HEX16, 1}, {OPT_HEX32, 1},  {OPT_CHAR, 0},  {OPT_PATH, 1},
      {0, 0},         {-8, 0},
  };
  // clang-format on
  for (const NeedsValueCase &c : cases) {
    SCOPED_TRACE(c.type);
    // Large enough for a path and aligned for a 32-bit number, since one buffer serves each type
    // in turn.
    alignas(4) char target[kPathSize] = "~";
    OptionEntry table[] = {{"x", OPT_NEEDS_VALUE, c.type, target, nullptr}};
    EXPECT_EQ(c.result, Parse({"-x"}, table, 1));
    EXPECT_EQ(OPT_SEEN, table[0].Flags);
    // The first match replaced OPT_NEEDS_VALUE with OPT_SEEN, so the same empty value is no longer
    // refused.
    EXPECT_EQ(0, Parse({"-x"}, table, 1));
  }
}

// The numeric types.  Each target sits at the start of eight bytes of 0xA5,
// so that a store of the wrong width or a store that should not happen shows.
struct NumberCase {
  // When stores is false, all eight bytes must stay 0xA5 and expected is not used.
  int16_t type;
  const char *value;
  bool stores;
  uint32_t expected;
};

// Decimal text may have leading white space and one sign, and is read up to the first byte that is
// no digit; "+-5" gives 0. Values wrap to the width of the target: 65537 becomes 1, and
// -4294967297 becomes 0xFFFFFFFF. Hex text allows no blank, sign or prefix, so "0x1F" stops at the
// "x" with 0, and of too many digits the last ones stay: "12345" gives 0x2345. An empty value
// stores 1 for a switch and 0 for a character; the other types leave the target alone.
TEST(OptionsParse, NumericTypesStore) {
  // clang-format off
  const NumberCase cases[] = {
      {OPT_SWITCH, "", true, 1},
      {OPT_SWITCH, "0", true, 0},
      {OPT_SWITCH, "x", true, 0},
      {OPT_SWITCH, "7", true, 7},
      {OPT_SWITCH, "65537", true, 1},
      {OPT_SWITCH, "-1", true, 0xFFFF},

      {OPT_INT16, "", false, 0},
      {OPT_INT16, "123", true, 123},
      {OPT_INT16, " \t\n\v\f\r+42", true, 42},
      {OPT_INT16, "-1", true, 0xFFFF},
      {OPT_INT16, "70000", true, 70000 & 0xFFFF},
      {OPT_INT16, "12ab", true, 12},
      {OPT_INT16, "abc", true, 0},
      {OPT_INT16, "- 5", true, 0},
      {OPT_INT16, "+-5", true, 0},
      {OPT_INT16, "\xA0" "5", true, 0},

      {OPT_INT32, "", false, 0},
      {OPT_INT32, "4294967295", true, 0xFFFFFFFF},
      {OPT_INT32, "4294967296", true, 0},
      {OPT_INT32, "-2147483648", true, 0x80000000},
      {OPT_INT32, "99999999999", true, (uint32_t)99999999999ULL},
      {OPT_INT32, "-4294967297", true, 0xFFFFFFFF},

      {OPT_HEX16, "", false, 0},
      {OPT_HEX16, "ff", true, 0xFF},
      {OPT_HEX16, "FF", true, 0xFF},
      {OPT_HEX16, "0x1F", true, 0},
      {OPT_HEX16, " 1", true, 0},
      {OPT_HEX16, "12345", true, 0x2345},

      {OPT_HEX32, "", false, 0},
      {OPT_HEX32, "DeadBeef", true, 0xDEADBEEF},
      {OPT_HEX32, "123456789", true, 0x23456789},
      {OPT_HEX32, "-1", true, 0},

      {OPT_CHAR, "", true, 0},
      {OPT_CHAR, "A", true, 'A'},
      {OPT_CHAR, "ab", true, 'a'},
      {OPT_CHAR, "\xE9", true, 0xE9},
  };
  // clang-format on
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.value + "'");
    alignas(4) unsigned char bytes[8];
    memset(bytes, 0xA5, sizeof bytes);
    OptionEntry table[] = {{"n", 0, c.type, bytes, nullptr}};
    EXPECT_EQ(0, Parse({std::string("-n") + c.value}, table, 1));

    // A character is stored as 16 bits too, with the upper byte zero: "\xE9" must give 0x00E9, not
    // a sign-extended 0xFFE9.
    size_t width = c.type == OPT_INT32 || c.type == OPT_HEX32 ? 4 : 2;
    unsigned char expected[8];
    memset(expected, 0xA5, sizeof expected);
    if (c.stores && width == 2) {
      uint16_t v = (uint16_t)c.expected;
      memcpy(expected, &v, 2);
    } else if (c.stores) {
      memcpy(expected, &c.expected, 4);
    }
    // All eight bytes are compared, so bytes behind the number must still be 0xA5.
    EXPECT_EQ(0, memcmp(expected, bytes, sizeof bytes));
  }
}

struct StringCase {
  int16_t size;
  const char *value;
  const char *expected;  // the whole buffer; nullptr: left alone
};

// The size of the row includes the closing zero: of "abcdefgh" a row of 8 keeps seven bytes, and a
// row of 1 has room for the zero alone. Shorter values are followed by zeros up to the size, which
// is why the expected texts spell them out.
TEST(OptionsParse, StringRowsCutAndFillTheWholeBuffer) {
  const StringCase cases[] = {
      {8, "", nullptr},
      {8, "abc", "abc\0\0\0\0\0"},
      {8, "abcdefg", "abcdefg\0"},
      {8, "abcdefgh", "abcdefg\0"},
      {8, "abcdefghijklmnop", "abcdefg\0"},
      {1, "xyz", "\0"},
      {2, "xyz", "x\0"},
  };
  for (const StringCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " '" + c.value + "'");
    char buf[16];
    memset(buf, '#', sizeof buf);
    OptionEntry table[] = {{"s", 0, c.size, buf, nullptr}};
    EXPECT_EQ(0, Parse({std::string("-s") + c.value}, table, 1));
    // Built with an explicit length, because the zeros inside would otherwise end the text early.
    // The "#" bytes added next show a write past the row's size.
    std::string want = c.expected ? std::string(c.expected, c.size) : std::string(c.size, '#');
    want += std::string(sizeof buf - c.size, '#');
    EXPECT_EQ(want, std::string(buf, sizeof buf));
  }
}

TEST(OptionsParse, LongerEarlierValueLeavesNoTrace) {
  char buf[8];
  OptionEntry table[] = {{"s", 0, 8, buf, nullptr}};
  EXPECT_EQ(0, Parse({"-sabcdef", "-sxy"}, table, 1));
  // Storing only "xy" and one zero would leave "def" from the first value behind it.
  EXPECT_EQ(std::string("xy\0\0\0\0\0\0", 8), std::string(buf, 8));
}

TEST(OptionsParse, NullTargetStoresNothing) {
  OptionEntry table[] = {
      {"s", 0, 8, nullptr, nullptr},
      {"p", 0, OPT_PATH, nullptr, nullptr},
  };
  // Both kinds of path value are tried, one with a drive and one relative, since they are handled
  // differently. The rows still count as matched.
  EXPECT_EQ(0, Parse({"-sval", "-pC:\\x", "-prel"}, table, 2));
  EXPECT_EQ(OPT_SEEN, table[0].Flags);
  EXPECT_EQ(OPT_SEEN, table[1].Flags);
}

struct PathCase {
  std::string value;
  std::string expected;  // "~": left alone
};

// A letter, a colon and a backslash mark a drive path, which is copied as it stands, even with
// ".." in it. Other values become a full name below the current directory or the root, with
// backslashes turned to slashes: "1:\x" is no drive path and ends as "/1:/x" under the current
// directory. A result of 260 bytes has no room for its zero and leaves the target empty, yet the
// parse still returns 0.
TEST(OptionsParse, PathType) {
  const std::string cwd = Cwd();
  // At the root the prefix must be empty, or the names expected would begin with two slashes.
  const std::string base = cwd == "/" ? "" : cwd;
  const std::string long_drive = "C:\\" + std::string(256, 'd');  // 259 bytes
  const PathCase cases[] = {
      {"", "~"},
      {"C:\\dir\\..\\file", "C:\\dir\\..\\file"},
      {"z:\\", "z:\\"},
      {long_drive, long_drive},
      {long_drive + "x", ""},
      {"/abs/./x/../y", "/abs/y"},
      {"C:/x", base + "/C:/x"},
      {"1:\\x", base + "/1:/x"},
      {"C:x", base + "/C:x"},
      {"/" + std::string(kPathSize - 1, 'a'), ""},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.value);
    // One byte more than a path may use; it must still be "#" after the parse.
    char buf[kPathSize + 1];
    memset(buf, '#', sizeof buf);
    strcpy(buf, "~");
    OptionEntry table[] = {{"p", 0, OPT_PATH, buf, nullptr}};
    EXPECT_EQ(0, Parse({"-p" + c.value}, table, 1));
    EXPECT_EQ(c.expected, std::string(buf));
    EXPECT_EQ('#', buf[kPathSize]);
  }
}

TEST(OptionsParse, UnrecognizedTypeStoresNothingAndSaysSo) {
  char t0[4] = "~", t8[4] = "~", tmin[4] = "~";
  OptionEntry table[] = {
      {"a", OPT_REQUIRED, 0, t0, nullptr},
      {"b", 0, -8, t8, nullptr},
      {"c", 0, INT16_MIN, tmin, nullptr},
  };
  // A message is written for each such row that is matched, even with an empty value as in "-b",
  // but the result stays 0 and a required row is satisfied.
  std::string out = Captured([&](TextStream *stream) {
    EXPECT_EQ(0, Parse({"-ax", "-b", "-cz"}, table, 3, stream));
  });
  EXPECT_EQ(
      "Unrecognized argument type: 0\r\n"
      "Unrecognized argument type: -8\r\n"
      "Unrecognized argument type: -32768\r\n",
      out);
  EXPECT_STREQ("~", t0);
  EXPECT_STREQ("~", t8);
  EXPECT_STREQ("~", tmin);
  for (const OptionEntry &row : table)
    EXPECT_EQ(OPT_SEEN, row.Flags);

  table[0].Flags = OPT_REQUIRED;
  // Without a stream the message is dropped and the parse goes on as before.
  EXPECT_EQ(0, Parse({"-ax", "-b"}, table, 3, nullptr));
}

// The program's own table, in a copy that a parse may rewrite, as each run
// parses one.
std::vector<OptionEntry> ProgramTable() {
  int16_t count = 0;
  const OptionEntry *table = QuentoOptionTable(&count);
  // The rows are copied but not what they point to: a parse over the copy keeps its Flags apart,
  // while values still land in the program's own buffers.
  return std::vector<OptionEntry>(table, table + count);
}

// The value that the parse stored for the row called name (null: the
// positional row).
std::string Stored(const std::vector<OptionEntry> &table, const char *name) {
  for (const OptionEntry &row : table) {
    bool named =
        name == nullptr ? row.Name == nullptr : row.Name != nullptr && strcmp(row.Name, name) == 0;
    if (named)
      return static_cast<const char *>(row.Target);
  }
  return "<no row>";
}

TEST(OptionsParse, ProgramTableWritesNoMessage) {
  std::vector<OptionEntry> table = ProgramTable();
  const int16_t count = static_cast<int16_t>(table.size());
  std::string out = Captured([&](TextStream *stream) {
    EXPECT_EQ(0,
              Parse({"-if:\\docs\\TagLines", "-sRandom", "acct\\x"}, table.data(), count, stream));
  });
  EXPECT_EQ("", out);
  // The drive path comes through with its backslashes, and so does the bare argument.
  EXPECT_EQ("f:\\docs\\TagLines", Stored(table, "i"));
  EXPECT_EQ("Random", Stored(table, "s"));
  EXPECT_EQ("acct\\x", Stored(table, nullptr));
}

struct HexCase {
  const char *text;
  uint32_t u32;
  uint16_t u16;
};

// Reading ends at the first byte that is no hex digit: "12g4" gives 0x12. Digits beyond the width
// push the earliest ones out, so "123456789" leaves 0x23456789 in 32 bits and 0x6789 in 16.
TEST(OptionsHex, Conversions) {
  const HexCase cases[] = {
      {"", 0, 0},
      {"0", 0, 0},
      {"9aF", 0x9AF, 0x9AF},
      {"abcdef", 0xABCDEF, 0xCDEF},
      {"ABCDEF", 0xABCDEF, 0xCDEF},
      {"FFFFFFFF", 0xFFFFFFFF, 0xFFFF},
      {"123456789", 0x23456789, 0x6789},
      {"1FFFFFFFFF", 0xFFFFFFFF, 0xFFFF},
      {"0x10", 0, 0},
      {" 10", 0, 0},
      {"+10", 0, 0},
      {"12g4", 0x12, 0x12},
      {"7\n", 7, 7},
  };
  for (const HexCase &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.u32, HexToU32(c.text));
    EXPECT_EQ(c.u16, HexToU16(c.text));
  }
}

TEST(OptionsPrint, ProgramTableListing) {
  std::vector<OptionEntry> table = ProgramTable();
  const int16_t count = static_cast<int16_t>(table.size());
  // The listing as quento's usage text shows it, up to the blank line.
  const std::string usage = Golden("quento.usage");
  const size_t start = usage.find("Options:\r\n");
  const std::string expected = usage.substr(start, usage.find("\r\n\r\n", start) + 2 - start);
  EXPECT_EQ(expected, Captured([&](TextStream *st) { PrintOptions(table.data(), count, st); }));

  // The listing does not depend on what a parse did to the flags.
  Parse({"-ix"}, table.data(), count);
  EXPECT_EQ(expected, Captured([&](TextStream *st) { PrintOptions(table.data(), count, st); }));
}

// One-letter names are shown with one dash and the help text right behind, longer ones with two
// dashes and "=", as the parser expects them. Rows with a null or empty name are left out. Neither
// OPT_REQUIRED nor an unrecognized type changes a line, and a help text of 5000 bytes is not cut.
// Without help text only the name is printed.
TEST(OptionsPrint, GenericRows) {
  const std::string long_help(5000, 'h');
  const OptionEntry table[] = {
      {"x", OPT_REQUIRED, -99, nullptr, ""},
      {"name", 0, 8, nullptr, "<n> : a name"},
      {nullptr, 0, 8, nullptr, "never listed"},
      {"", 0, 8, nullptr, "never listed"},
      {"q", 0, 8, nullptr, nullptr},
      {"wide", 0, 8, nullptr, long_help.c_str()},
  };
  const std::string listing =
      "Options:\r\n  -x\r\n  --name=<n> : a name\r\n  -q\r\n  --wide=" + long_help +
      "\r\n  -? : Print this message\r\n  --help : Print this message\r\n";
  EXPECT_EQ(listing, Captured([&](TextStream *st) { PrintOptions(table, 6, st); }));

  const std::string bare =
      "Options:\r\n  -? : Print this message\r\n  --help : Print this message\r\n";
  EXPECT_EQ(bare, Captured([&](TextStream *st) { PrintOptions(table, 0, st); }));
  // A negative count is treated like 0, so the null table is not read.
  EXPECT_EQ(bare, Captured([&](TextStream *st) { PrintOptions(nullptr, -3, st); }));
  // A null stream must simply print nothing; the test is that this call returns.
  PrintOptions(table, 6, nullptr);
}

}  // namespace
