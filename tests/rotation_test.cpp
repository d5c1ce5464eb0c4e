// quento-sig's named rotations, --rotation=NAME, and the followers' entries
// that --followers lists, in this process over the in-memory file system.
#include <errno.h>
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "signatures.h"
#include "test_util.h"

namespace {

std::string Printed(int n) {
  std::string text = Tagline(n), out;
  for (char c : text)
    if (c != '\r')
      out += c;
  return out;
}

const char kTry[] = "Try 'quento-sig --help' for more information.\n";

// Each name that cannot name a rotation, and the command lines that do not
// go with one, end with exit status 2 and one line that says why, before
// anything is read or made.  243 bytes are a name; 244 are not.
TEST(Rotation, NamesAndCommandLinesThatAreRefused) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // the line before kTry
  } cases[] = {
      {{"--rotation="}, "quento-sig: --rotation needs a name\n"},
      {{"--rotation=."}, "quento-sig: --rotation takes a name, not '.' or '..'\n"},
      {{"--rotation=.."}, "quento-sig: --rotation takes a name, not '.' or '..'\n"},
      {{"--rotation=a/b"}, "quento-sig: --rotation takes a name without a slash\n"},
      {{"--rotation=/", "--follow"}, "quento-sig: --rotation takes a name without a slash\n"},
      {{"--rotation=" + std::string(244, 'w')},
       "quento-sig: --rotation takes a name of at most 243 bytes: its follower's files would "
       "not fit\n"},
      {{"--rotation=work", "/m/tags"}, "quento-sig: --rotation and a FILE do not go together\n"},
      {{"--rotation=work", "--from-fortune", "/m/tags"},
       "quento-sig: --from-fortune and --rotation do not go together\n"},
      {{"--followers", "--rotation=work"},
       "quento-sig: --followers and --rotation do not go together\n"},
      {{"--followers", "--list"}, "quento-sig: --followers and --list do not go together\n"},
      {{"--followers", "/m/tags"}, "quento-sig: extra operand '/m/tags'\n"},
  };
  ScopedEnv home("HOME", "/h");
  ScopedEnv state("XDG_STATE_HOME", "/s");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    EXPECT_EQ(2, QuentoSig(c.args));
    EXPECT_EQ(c.error + kTry, files.StandardError());
    EXPECT_EQ("", files.StandardOutput());
    EXPECT_FALSE(files.Exists("/s"));
  }
  FakePosixCalls files;
  const std::string longest(243, 'w');
  files.AddFile("/h/.taglines-" + longest, kTaglines);
  EXPECT_EQ(0, QuentoSig({"--rotation=" + longest}));
  EXPECT_EQ(Printed(0), files.StandardOutput());
}

struct RotationCase {
  const char *what;
  std::vector<std::string> args;  // after --rotation=work
  const char *state;              // XDG_STATE_HOME, or null
  int code;
  std::string out;       // standard output, or its end for a listing
  std::string error;     // standard error
  uint16_t counter;      // of ~/.taglines-work after the run, 0: none stored
  std::string followed;  // the file that holds the first signature, or ""
};

// Every mode takes the rotation's tagline file, ~/.taglines-work, and the
// follower without -o its file work.txt in the state directory, made as
// signature.txt's would be; $QUENTO_TAGLINES and $QUENTO_SIGNATURE, which
// name another rotation's files, are not read.
TEST(Rotation, EveryModeTakesTheRotationsFiles) {
  const std::string start =
      " with the taglines of /h/.taglines-work; the next signature is written after each read\n";
  const RotationCase cases[] = {
      {"a run", {}, "/s", 0, Printed(0), "", 1, ""},
      {"-o", {"-o", "/m/out"}, "/s", 0, "", "", 1, "/m/out"},
      {"--peek", {"--peek"}, "/s", 0, Printed(0), "", 0, ""},
      {"--next", {"--next=2"}, "/s", 0, "", "", 2, ""},
      {"--list",
       {"--list"},
       "/s",
       0,
       "followed file: /s/quento/work.txt (from --rotation, in $XDG_STATE_HOME)\nfollower: none\n",
       "",
       0,
       ""},
      {"--follow",
       {"--follow"},
       "/s",
       0,
       "",
       "quento-sig: following /s/quento/work.txt (from --rotation, in $XDG_STATE_HOME)" + start,
       1,
       "/s/quento/work.txt"},
      {"--follow without XDG_STATE_HOME",
       {"--follow"},
       nullptr,
       0,
       "",
       "quento-sig: following /h/.local/state/quento/work.txt (from --rotation; no "
       "$XDG_STATE_HOME)" +
           start,
       1,
       "/h/.local/state/quento/work.txt"},
      {"--follow -o",
       {"--follow", "-o", "/m/out"},
       "/s",
       0,
       "",
       "quento-sig: following /m/out" + start,
       1,
       "/m/out"},
  };
  ScopedEnv taglines("QUENTO_TAGLINES", "/m/tags");
  ScopedEnv signature("QUENTO_SIGNATURE", "/m/sig");
  ScopedEnv home("HOME", "/h");
  for (const RotationCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    FakePosixCalls files;
    files.AddFile("/m/tags", "[Sig]\nanother rotation's\n");
    files.AddFile("/h/.taglines-work", kTaglines);
    files.AddDirectory("/s");
    files.At(1100, [&files] { files.Signal(SIGTERM); });
    std::vector<std::string> args = {"--rotation=work"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(c.code, QuentoSig(args));
    const std::string out = files.StandardOutput();
    ASSERT_LE(c.out.size(), out.size());
    EXPECT_EQ(c.out, out.substr(out.size() - c.out.size()));
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(c.counter == 0 ? std::string("<none>") : CounterValue(c.counter),
              files.Attribute("/h/.taglines-work", kCounterAttribute));
    EXPECT_EQ("<none>", files.Attribute("/m/tags", kCounterAttribute));
    EXPECT_FALSE(files.Exists("/m/sig"));
    if (!c.followed.empty()) {
      EXPECT_EQ(Printed(0), files.Bytes(c.followed));
    }
  }
}

// The name in HOME is bounded as ~/.taglines is, and needs a HOME.
TEST(Rotation, TheTaglineFileNeedsAHomeThatLeavesItRoom) {
  FakePosixCalls files;
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(1, QuentoSig({"--rotation=work"}));
  }
  ScopedEnv home("HOME", ("/" + std::string(250, 'h')).c_str());
  EXPECT_EQ(1, QuentoSig({"--rotation=work"}));
  EXPECT_EQ(
      "quento-sig: no tagline file: --rotation needs HOME\n"
      "quento-sig: ~/.taglines-NAME: name longer than 259 bytes\n",
      files.StandardError());
}

// The entry of the follower of /m/sig, named after that file.
const char kEntryOfSig[] = "/s/quento/followers/bf424fc985c3d62b";

// A follower writes its entry once it holds its file's lock: its followed
// file and its tagline file, each absolute, in a file of mode 0600 in a
// directory made 0700.  --followers then names it, ended.  A follower that
// cannot write one follows all the same, with a warning.
TEST(Followers, AFollowerWritesItsEntry) {
  ScopedEnv state("XDG_STATE_HOME", "/s");
  {
    FakePosixCalls files;
    files.AddFile("/m/tags", kTaglines);
    files.AddDirectory("/s");
    files.cwd = "/m";
    files.At(1100, [&files] { files.Signal(SIGTERM); });
    EXPECT_EQ(0, QuentoSig({"--follow", "-o", "sig", "tags"}));
    EXPECT_EQ("quento-sig follower\nfollowed /m/sig\ntaglines /m/tags\n", files.Bytes(kEntryOfSig));
    EXPECT_EQ(mode_t{0600}, files.ModeOf(kEntryOfSig));
    EXPECT_EQ(mode_t{0700}, files.ModeOf("/s/quento/followers"));
    EXPECT_FALSE(files.Exists("/s/quento/followers/.bf424fc985c3d62b.new"));
    EXPECT_EQ(0, QuentoSig({"--followers"}));
    EXPECT_EQ("/m/sig with the taglines of /m/tags: not followed: its follower ended\n",
              files.StandardOutput());
  }
  FakePosixCalls files;
  files.AddFile("/m/tags", kTaglines);
  files.AddDirectory("/s");
  files.FailCall(FakePosixCalls::kMkdir, 1, EACCES);
  files.At(1100, [&files] { files.Signal(SIGTERM); });
  EXPECT_EQ(0, QuentoSig({"--follow", "-o", "/m/sig", "/m/tags"}));
  EXPECT_EQ(
      "quento-sig: /s/quento/followers/bf424fc985c3d62b: warning: --followers does not "
      "list this follower: Permission denied\n"
      "quento-sig: following /m/sig with the taglines of /m/tags; the next signature is "
      "written after each read\n",
      files.StandardError());
  EXPECT_EQ(Printed(0), files.Bytes("/m/sig")) << "it went on";
}

// Each entry, in the order of their names, with whether a follower holds
// its file now; an entry whose follower ended and whose file is gone is
// stale.  What is not exactly an entry, or not the user's own, is named by
// its own name.  The follower's new files are passed over, and nothing
// changes.
TEST(Followers, ListsEachEntryWithWhetherItsFollowerRuns) {
  ScopedEnv state("XDG_STATE_HOME", "/s");
  FakePosixCalls files;
  auto entry = [](const std::string &followed, const std::string &taglines) {
    return "quento-sig follower\nfollowed " + followed + "\ntaglines " + taglines + "\n";
  };
  const std::string dir = "/s/quento/followers/";
  files.AddDirectory(dir);
  files.SetMode("/s/quento/followers", 0700);
  files.AddFile(dir + "a", entry("/m/running.txt", "/h/.taglines-work"));
  files.AddFile("/m/running.txt", "sig\n");
  files.AddFile("/m/.running.txt.follow", HolderText(777, 9, "1"));
  files.AddProcess(777, 9);
  files.HoldLock("/m/.running.txt.follow", -1);
  files.AddFile(dir + "b", entry("/m/ended.txt", "/h/.taglines"));
  files.AddFile("/m/ended.txt", "sig\n");
  files.AddFile("/m/.ended.txt.follow", HolderText(778, 9, "1"));
  files.AddFile(dir + "c", entry("/m/gone.txt", "/h/.taglines"));
  files.AddFile(dir + "d", entry("relative.txt", "/h/.taglines"));
  files.AddFile(dir + "e", entry("/m/ended.txt", "/h/.taglines").substr(0, 50));
  files.AddFile(dir + "f", entry("/m/ended.txt", "/h/.taglines") + "more\n");
  files.AddFile(dir + "g", entry("/m/a\x1b[2J.txt", "/h/.taglines"));
  files.AddFile(dir + "h", entry("/m/ended.txt", "/h/.taglines"));
  files.SetOwner(dir + "h", 0);
  files.AddFile(dir + ".i.new", "quento-sig follower\n");
  const std::string before = files.Bytes(dir + "a");
  EXPECT_EQ(0, QuentoSig({"--followers"}));
  EXPECT_EQ(
      "/m/running.txt with the taglines of /h/.taglines-work: followed by process 777\n"
      "/m/ended.txt with the taglines of /h/.taglines: not followed: its follower ended\n"
      "/m/gone.txt with the taglines of /h/.taglines: stale: its follower ended, and the "
      "file is gone\n"
      "/s/quento/followers/d: not a follower's entry\n"
      "/s/quento/followers/e: not a follower's entry\n"
      "/s/quento/followers/f: not a follower's entry\n"
      "/s/quento/followers/g: not a follower's entry\n"
      "/s/quento/followers/h: cannot be read: Not a regular file of this user's\n",
      files.StandardOutput());
  EXPECT_EQ("", files.StandardError());
  EXPECT_EQ(before, files.Bytes(dir + "a"));
  EXPECT_EQ(HolderText(778, 9, "1"), files.Bytes("/m/.ended.txt.follow"));
  EXPECT_EQ(0u, files.OpenDescriptors());
}

// No directory, or an empty one, is no follower; a directory that cannot
// be read or trusted is a failure, as is no state directory at all.
TEST(Followers, WhenThereIsNoEntryToList) {
  const struct {
    const char *what;
    const char *state, *home;  // XDG_STATE_HOME, HOME
    void (*setup)(FakePosixCalls &);
    int code;
    std::string out, error;
  } cases[] = {
      {"no directory", "/s", "/h", [](FakePosixCalls &) {}, 0, "no follower has run\n", ""},
      {"an empty directory", "/s", "/h",
       [](FakePosixCalls &f) { f.AddDirectory("/s/quento/followers"); }, 0, "no follower has run\n",
       ""},
      {"one that others may write", "/s", "/h",
       [](FakePosixCalls &f) {
         f.AddDirectory("/s/quento/followers");
         f.SetMode("/s/quento/followers", 0777);
       },
       1, "",
       "quento-sig: /s/quento/followers: in a directory that others may write, which the "
       "follower does not write into\n"},
      {"one that cannot be read", "/s", "/h",
       [](FakePosixCalls &f) {
         f.AddDirectory("/s/quento/followers");
         f.FailCall(FakePosixCalls::kReaddir, 1, EIO);
       },
       1, "", "quento-sig: /s/quento/followers: Input/output error\n"},
      {"in HOME", nullptr, "/h",
       [](FakePosixCalls &f) { f.AddDirectory("/h/.local/state/quento/followers"); }, 0,
       "no follower has run\n", ""},
      {"no state directory", nullptr, nullptr, [](FakePosixCalls &) {}, 1, "",
       "quento-sig: no followers' directory: set XDG_STATE_HOME or HOME\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    FakePosixCalls files;
    c.setup(files);
    EXPECT_EQ(c.code, QuentoSig({"--followers"}));
    EXPECT_EQ(c.out, files.StandardOutput());
    EXPECT_EQ(c.error, files.StandardError());
    EXPECT_EQ(0, files.Count(FakePosixCalls::kMkdir)) << "the listing makes no directory";
  }
}

}  // namespace
