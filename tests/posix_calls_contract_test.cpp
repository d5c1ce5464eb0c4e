// The in-memory twin held to the kernel: each sequence of calls runs once
// against the twin and once against the C library in a temporary directory,
// through the same table of calls, and both must give the transcript the
// kernel gives.
//
// What it cannot compare, and why:
// - signal delivery and poll()'s timing: the twin's clock is virtual, and a
//   real wait would make the test a race;
// - inotify's merging of an event alike the last unread one, and a real
//   queue overflow: the kernel merges only while the reader lags, and
//   overflows only past fs.inotify.max_queued_events, neither of which a
//   test makes happen at will;
// - permission results: the tests run as root in CI, where every open for
//   writing succeeds (the twin's rule for uid 0 is pinned by the follower's
//   tests), and as a user elsewhere; no sequence here depends on it;
// - inode and device numbers: only whether two of them are equal counts;
// - the order of listxattr()'s names, compared as a set;
// - faults such as ENOSPC or EIO, which the kernel gives only on a failing
//   disk: the fault shim injects them into the built programs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/posix_calls.h"
#include "posix_calls_fake.h"
#include "test_util.h"

namespace {

// What a sequence needs beyond the table of calls: a directory of its own,
// and what another program does (which, on the twin, its own methods do).
struct World {
  std::string dir;  // absolute, with no trailing slash
  std::function<void(const std::string &target, const std::string &path)> symlink;
  std::function<void(const std::string &path)> reader_opens, reader_closes;
  std::function<void(const std::string &from, const std::string &to)> rename, move_directory;
  std::function<void(const std::string &path)> remove;
};

// A transcript: one line per result.
class Transcript {
 public:
  void Line(const std::string &line) { text_ += line + "\n"; }
  // "0", a count, or "-1 ENAME".
  void Result(const std::string &what, long rc) {
    Line(what + ": " + (rc < 0 ? "-1 " + std::string(strerrorname_np(errno)) : std::to_string(rc)));
  }
  // A new descriptor is told as "fd", whatever its number.
  void Opened(const std::string &what, int fd) {
    if (fd >= 0)
      Line(what + ": fd");
    else
      Result(what, fd);
  }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

const PosixCalls &Calls() {
  return *ActivePosixCalls;
}
const PosixFollowCalls &FollowCalls() {
  return *ActivePosixFollowCalls;
}

int Create(const std::string &path, const std::string &bytes) {
  int fd = Calls().Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    return -1;
  bool written =
      Calls().Write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return Calls().Close(fd) == 0 && written ? 0 : -1;
}

std::string Contents(const std::string &path) {
  int fd = Calls().Open(path.c_str(), O_RDONLY, 0);
  if (fd < 0)
    return std::string("<") + strerrorname_np(errno) + ">";
  std::string bytes;
  char buffer[256];
  ssize_t n;
  while ((n = Calls().Read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  Calls().Close(fd);
  return bytes;
}

std::string Kind(const std::string &path) {
  struct stat st;
  if (FollowCalls().Lstat(path.c_str(), &st) != 0)
    return strerrorname_np(errno);
  return S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : "other";
}

// The events queued on a watch, one line each: which watch (by the names
// given to their numbers), what happened, the name, and the rename's cookie
// as a letter, the same letter for the two halves.
class Events {
 public:
  Events() : fd_(FollowCalls().InotifyInit1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Events() { Calls().Close(fd_); }
  Events(const Events &) = delete;
  Events &operator=(const Events &) = delete;

  bool Watch(const std::string &label, const std::string &path, uint32_t mask) {
    int watch = FollowCalls().InotifyAddWatch(fd_, path.c_str(), mask);
    labels_[watch] = label;
    return watch >= 0;
  }
  void Drain(Transcript *t) {
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = Calls().Read(fd_, buffer, sizeof buffer)) > 0)
      for (ssize_t at = 0; at < n;) {
        struct inotify_event event;
        memcpy(&event, buffer + at, sizeof event);
        std::string line = "event " + labels_[event.wd] + Masks(event.mask);
        if (event.len > 0)
          line += " " + std::string(buffer + at + sizeof event);
        if (event.cookie != 0) {
          if (cookies_.count(event.cookie) == 0)
            cookies_[event.cookie] = static_cast<char>('A' + cookies_.size());
          line += " #" + std::string(1, cookies_[event.cookie]);
        }
        t->Line(line);
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
  }

 private:
  static std::string Masks(uint32_t mask) {
    static const struct {
      uint32_t bit;
      const char *name;
    } kBits[] = {
        {IN_OPEN, "OPEN"},
        {IN_CLOSE_WRITE, "CLOSE_WRITE"},
        {IN_CLOSE_NOWRITE, "CLOSE_NOWRITE"},
        {IN_CREATE, "CREATE"},
        {IN_DELETE, "DELETE"},
        {IN_MOVED_FROM, "MOVED_FROM"},
        {IN_MOVED_TO, "MOVED_TO"},
        {IN_DELETE_SELF, "DELETE_SELF"},
        {IN_MOVE_SELF, "MOVE_SELF"},
        {IN_IGNORED, "IGNORED"},
        {IN_ISDIR, "ISDIR"},
        {IN_Q_OVERFLOW, "Q_OVERFLOW"},
    };
    std::string names;
    for (const auto &bit : kBits)
      if (mask & bit.bit)
        names += std::string(" ") + bit.name;
    return names;
  }

  int fd_;
  std::map<int, std::string> labels_;
  std::map<uint32_t, char> cookies_;
};

// The follower's masks, and a directory watch that also sees opens and
// closes, to show whose event comes first.
const uint32_t kDirectoryMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
const uint32_t kFileMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DONT_FOLLOW;
const uint32_t kAccessMask = kDirectoryMask | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

// The followed file sig and a new one beside it, and the follower's watches
// on their directory (asking for dir_mask) and on sig.
void WatchSig(const World &w, Events *events, uint32_t dir_mask) {
  Create(w.dir + "/sig", "old");
  Create(w.dir + "/new", "new");
  events->Watch("dir", w.dir, dir_mask);
  events->Watch("file", w.dir + "/sig", kFileMask);
}

struct ContractCase {
  const char *what;
  std::function<void(const World &w, Transcript *t)> run;
  const char *expected;
};

const std::vector<ContractCase> &Cases() {
  static const std::vector<ContractCase> cases = {
      {"an exclusive create",
       [](const World &w, Transcript *t) {
         const std::string a = w.dir + "/a", link = w.dir + "/link";
         int fd = Calls().Open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         t->Opened("create a", fd);
         Calls().Close(fd);
         t->Opened("create a again", Calls().Open(a.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
         // Not even a link that leads nowhere is followed.
         w.symlink("missing", link);
         t->Opened("create through a dangling link",
                   Calls().Open(link.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
         t->Line("missing: " + Kind(w.dir + "/missing"));
         int dir = Calls().Open(w.dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
         fd = FollowCalls().Openat(dir, "b", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
         t->Opened("create b beside", fd);
         Calls().Close(fd);
         t->Opened("create b beside again",
                   FollowCalls().Openat(dir, "b", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
         Calls().Close(dir);
       },
       "create a: fd\n"
       "create a again: -1 EEXIST\n"
       "create through a dangling link: -1 EEXIST\n"
       "missing: ENOENT\n"
       "create b beside: fd\n"
       "create b beside again: -1 EEXIST\n"},

      {"a rename over a file and over a link",
       [](const World &w, Transcript *t) {
         const std::string a = w.dir + "/a", b = w.dir + "/b", c = w.dir + "/c";
         Create(a, "A");
         Create(b, "B");
         struct stat before, after;
         Calls().Stat(a.c_str(), &before);
         int dir = Calls().Open(w.dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
         t->Result("rename a over b", FollowCalls().Renameat(dir, "a", dir, "b"));
         Calls().Stat(b.c_str(), &after);
         t->Line("b: " + Contents(b) +
                 (before.st_ino == after.st_ino ? ", a's file" : ", another"));
         t->Line("a: " + Kind(a));
         const std::string link = w.dir + "/link";
         Create(a, "A2");
         w.symlink("c", link);
         Create(c, "C");
         t->Result("rename a over a link", FollowCalls().Renameat(dir, "a", dir, "link"));
         t->Line("link: " + Kind(link) + " " + Contents(link));
         t->Line("c: " + Contents(c));
         Calls().Close(dir);
       },
       "rename a over b: 0\n"
       "b: A, a's file\n"
       "a: ENOENT\n"
       "rename a over a link: 0\n"
       "link: file A2\n"
       "c: C\n"},

      {"a lock held by another open description",
       [](const World &w, Transcript *t) {
         const std::string a = w.dir + "/a";
         Create(a, "");
         int first = Calls().Open(a.c_str(), O_RDWR, 0);
         int second = Calls().Open(a.c_str(), O_RDWR, 0);
         struct flock lock;
         memset(&lock, 0, sizeof lock);
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         t->Result("first takes it", FollowCalls().LockOpenFile(first, F_OFD_SETLK, &lock));
         t->Result("second tries", FollowCalls().LockOpenFile(second, F_OFD_SETLK, &lock));
         struct flock probe;
         memset(&probe, 0, sizeof probe);
         probe.l_type = F_WRLCK;
         probe.l_whence = SEEK_SET;
         FollowCalls().LockOpenFile(second, F_OFD_GETLK, &probe);
         t->Line(std::string("second sees: ") + (probe.l_type == F_WRLCK ? "held" : "free") +
                 ", pid " + std::to_string(probe.l_pid));
         t->Result("first flocks", Calls().Flock(first, LOCK_EX | LOCK_NB));
         t->Result("second flocks", Calls().Flock(second, LOCK_EX | LOCK_NB));
         // A copy of the descriptor is the same description, and keeps its
         // locks when the first goes.
         int copy = Calls().Dup(first);
         t->Result("its copy flocks", Calls().Flock(copy, LOCK_EX | LOCK_NB));
         Calls().Close(first);
         t->Result("second tries once first is closed",
                   FollowCalls().LockOpenFile(second, F_OFD_SETLK, &lock));
         t->Result("second flocks once first is closed", Calls().Flock(second, LOCK_EX | LOCK_NB));
         Calls().Close(copy);
         t->Result("second tries once the copy is closed",
                   FollowCalls().LockOpenFile(second, F_OFD_SETLK, &lock));
         t->Result("second flocks once the copy is closed",
                   Calls().Flock(second, LOCK_EX | LOCK_NB));
         Calls().Close(second);
       },
       "first takes it: 0\n"
       "second tries: -1 EAGAIN\n"
       "second sees: held, pid -1\n"
       "first flocks: 0\n"
       "second flocks: -1 EAGAIN\n"
       "its copy flocks: 0\n"
       "second tries once first is closed: -1 EAGAIN\n"
       "second flocks once first is closed: -1 EAGAIN\n"
       "second tries once the copy is closed: 0\n"
       "second flocks once the copy is closed: 0\n"},

      {"listxattr sizes",
       [](const World &w, Transcript *t) {
         const std::string a = w.dir + "/a";
         Create(a, "");
         t->Result("list none", Calls().Listxattr(a.c_str(), nullptr, 0));
         t->Result("set user.a", Calls().Setxattr(a.c_str(), "user.a", "1", 1, 0));
         t->Result("set user.bb", Calls().Setxattr(a.c_str(), "user.bb", "22", 2, 0));
         t->Result("list's size", Calls().Listxattr(a.c_str(), nullptr, 0));
         char names[64];
         t->Result("list into 14 bytes", Calls().Listxattr(a.c_str(), names, 14));
         ssize_t n = Calls().Listxattr(a.c_str(), names, 15);
         t->Result("list into 15 bytes", n);
         std::set<std::string> listed;
         for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1)
           listed.insert(names + at);
         std::string line = "listed:";
         for (const std::string &name : listed)
           line += " " + name;
         t->Line(line);
         char value[8];
         t->Result("user.bb's size", Calls().Getxattr(a.c_str(), "user.bb", nullptr, 0));
         t->Result("user.bb into 1 byte", Calls().Getxattr(a.c_str(), "user.bb", value, 1));
         t->Result("user.c", Calls().Getxattr(a.c_str(), "user.c", value, sizeof value));
         t->Result("remove user.a", Calls().Removexattr(a.c_str(), "user.a"));
         t->Result("remove user.a again", Calls().Removexattr(a.c_str(), "user.a"));
         t->Result("list's size then", Calls().Listxattr(a.c_str(), nullptr, 0));
         t->Result("list a missing file", Calls().Listxattr((w.dir + "/x").c_str(), nullptr, 0));
       },
       "list none: 0\n"
       "set user.a: 0\n"
       "set user.bb: 0\n"
       "list's size: 15\n"
       "list into 14 bytes: -1 ERANGE\n"
       "list into 15 bytes: 15\n"
       "listed: user.a user.bb\n"
       "user.bb's size: 2\n"
       "user.bb into 1 byte: -1 ERANGE\n"
       "user.c: -1 ENODATA\n"
       "remove user.a: 0\n"
       "remove user.a again: -1 ENODATA\n"
       "list's size then: 8\n"
       "list a missing file: -1 ENOENT\n"},

      {"a rename onto the name",
       [](const World &w, Transcript *t) {
         Events events;
         WatchSig(w, &events, kDirectoryMask);
         w.rename(w.dir + "/new", w.dir + "/sig");
         events.Drain(t);
       },
       "event dir MOVED_FROM new #A\n"
       "event dir MOVED_TO sig #A\n"
       "event file IGNORED\n"},

      {"a replaced file's close",
       [](const World &w, Transcript *t) {
         Events events;
         WatchSig(w, &events, kAccessMask);
         w.reader_opens(w.dir + "/sig");
         w.rename(w.dir + "/new", w.dir + "/sig");
         w.reader_closes(w.dir + "/sig");
         events.Drain(t);
       },
       // The directory's event comes before the file's own.
       "event dir OPEN sig\n"
       "event file OPEN\n"
       "event dir MOVED_FROM new #A\n"
       "event dir MOVED_TO sig #A\n"
       "event dir CLOSE_NOWRITE sig\n"
       "event file CLOSE_NOWRITE\n"
       "event file IGNORED\n"},

      {"a file's own watch after it is renamed",
       [](const World &w, Transcript *t) {
         Events events;
         WatchSig(w, &events, kAccessMask);
         w.rename(w.dir + "/sig", w.dir + "/old");
         w.reader_opens(w.dir + "/old");
         w.reader_closes(w.dir + "/old");
         events.Drain(t);
       },
       "event dir MOVED_FROM sig #A\n"
       "event dir MOVED_TO old #A\n"
       "event dir OPEN old\n"
       "event file OPEN\n"
       "event dir CLOSE_NOWRITE old\n"
       "event file CLOSE_NOWRITE\n"},

      {"a copy's close",
       [](const World &w, Transcript *t) {
         Create(w.dir + "/sig", "sig");
         Events events;
         events.Watch("file", w.dir + "/sig", kFileMask);
         int fd = Calls().Open((w.dir + "/sig").c_str(), O_WRONLY, 0);
         int copy = Calls().Dup(fd);
         Calls().Close(copy);
         t->Line("the copy closed");
         events.Drain(t);
         Calls().Close(fd);
         t->Line("the first closed");
         events.Drain(t);
       },
       // The file is closed when its description's last descriptor is.
       "the copy closed\n"
       "event file OPEN\n"
       "the first closed\n"
       "event file CLOSE_WRITE\n"},

      {"an unlink",
       [](const World &w, Transcript *t) {
         Events events;
         WatchSig(w, &events, kDirectoryMask);
         events.Watch("new", w.dir + "/new", kFileMask);
         t->Result("unlink sig", Calls().Unlink((w.dir + "/sig").c_str()));
         w.remove(w.dir + "/new");
         events.Drain(t);
       },
       // The file's watch ends before the directory hears of the name.
       "unlink sig: 0\n"
       "event file IGNORED\n"
       "event dir DELETE sig\n"
       "event new IGNORED\n"
       "event dir DELETE new\n"},

      {"a directory's names",
       [](const World &w, Transcript *t) {
         Create(w.dir + "/b", "b");
         Create(w.dir + "/a", "a");
         FollowCalls().Mkdir((w.dir + "/d").c_str(), 0700);
         int dir = Calls().Open(w.dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
         int fd = FollowCalls().Openat(dir, ".", O_RDONLY | O_DIRECTORY, 0);
         Calls().Close(dir);
         DIR *stream = FollowCalls().Fdopendir(fd);
         std::set<std::string> names;  // in no order that the kernel promises
         errno = 0;
         while (const struct dirent *entry = FollowCalls().Readdir(stream))
           names.insert(entry->d_name);
         t->Result("readdir at the end", errno == 0 ? 0 : -1);
         for (const std::string &name : names)
           t->Line("name " + name);
         t->Result("closedir", FollowCalls().Closedir(stream));
         int file = Calls().Open((w.dir + "/a").c_str(), O_RDONLY, 0);
         t->Opened("fdopendir of a file", FollowCalls().Fdopendir(file) != nullptr ? 0 : -1);
         Calls().Close(file);
       },
       "readdir at the end: 0\n"
       "name .\n"
       "name ..\n"
       "name a\n"
       "name b\n"
       "name d\n"
       "closedir: 0\n"
       "fdopendir of a file: -1 ENOTDIR\n"},

      {"a directory moved",
       [](const World &w, Transcript *t) {
         const std::string d = w.dir + "/d", e = w.dir + "/e";
         FollowCalls().Mkdir(d.c_str(), 0700);
         Create(d + "/a", "a");
         Events events;
         events.Watch("dir", d, kDirectoryMask);
         w.move_directory(d, e);
         w.rename(e + "/a", e + "/b");
         events.Drain(t);
         t->Line("e/b: " + Contents(e + "/b"));
       },
       "event dir MOVE_SELF\n"
       "event dir MOVED_FROM a #A\n"
       "event dir MOVED_TO b #A\n"
       "e/b: a\n"},
  };
  return cases;
}

TEST(PosixCallsContract, TheTwinDoesWhatTheKernelDoes) {
  for (const ContractCase &c : Cases()) {
    SCOPED_TRACE(c.what);
    FakePosixCalls fake;
    fake.AddDirectory("/t");
    World twin{
        "/t",
        [&](const std::string &target, const std::string &path) { fake.Symlink(target, path); },
        [&](const std::string &path) { fake.ReaderOpens(path); },
        [&](const std::string &path) { fake.ReaderCloses(path); },
        [&](const std::string &from, const std::string &to) { fake.Rename(from, to); },
        [&](const std::string &from, const std::string &to) { fake.MoveDirectory(from, to); },
        [&](const std::string &path) { fake.Remove(path); }};
    Transcript t;
    c.run(twin, &t);
    EXPECT_EQ(c.expected, t.text());
  }
}

TEST(PosixCallsContract, TheKernelDoesWhatTheTableSays) {
  for (const ContractCase &c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (std::string(c.what) == "listxattr sizes" &&
        setxattr(dir.path().c_str(), "user.probe", "1", 1, 0) != 0) {
      printf("skipped \"%s\": %s keeps no user attributes\n", c.what, dir.path().c_str());
      continue;
    }
    removexattr(dir.path().c_str(), "user.probe");
    std::map<std::string, int> readers;
    World real{dir.path(),
               [](const std::string &target, const std::string &path) {
                 ASSERT_EQ(0, symlink(target.c_str(), path.c_str())) << path;
               },
               [&](const std::string &path) {
                 readers[path] = open(path.c_str(), O_RDONLY);
                 ASSERT_GE(readers[path], 0) << path;
               },
               [&](const std::string &path) { ASSERT_EQ(0, close(readers[path])) << path; },
               [](const std::string &from, const std::string &to) {
                 ASSERT_EQ(0, rename(from.c_str(), to.c_str())) << from;
               },
               [](const std::string &from, const std::string &to) {
                 ASSERT_EQ(0, rename(from.c_str(), to.c_str())) << from;
               },
               [](const std::string &path) { ASSERT_EQ(0, unlink(path.c_str())) << path; }};
    Transcript t;
    c.run(real, &t);
    EXPECT_EQ(c.expected, t.text());
  }
}

}  // namespace
