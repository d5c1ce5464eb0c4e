// The follower's watches and its step's exchange, as the host reports them:
// on the real kernel, and on the in-memory twin, which must tell the same.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/host_follow.h"
#include "posix_calls_fake.h"
#include "test_util.h"

namespace {

// A directory holding an old signature under "sig", watched as a follower
// watches it, the old file's watch current: in a temporary directory, or
// in the twin's /m.
class WatchedDirectory {
 public:
  explicit WatchedDirectory(bool twin) {
    if (twin) {
      files_.reset(new FakePosixCalls);
      files_->AddFile("/m/sig", "old\n");
      path_ = "/m";
    } else {
      temp_.reset(new TempDir);
      path_ = temp_->path();
      WriteFile(path_ + "/sig", "old\n");
    }
    EXPECT_TRUE(HostOpenDirectory(path_.c_str(), &dir_));
    HostStopSignals none = {0, 0};
    EXPECT_TRUE(HostStartWatch(&watch_, &dir_, "sig", ".sig.new", &none));
    watch_.file = HostWatchName(&watch_, &dir_, "sig");
    EXPECT_LE(0, watch_.file);
    old_ = watch_.file;
  }
  ~WatchedDirectory() {
    HostEndWatch(&watch_);
    HostCloseDirectory(&dir_);
  }

  bool Replace() {
    return HostReplaceFile(&dir_, &watch_, ".sig.new", "sig", true, 0600, "new\n", 4);
  }
  // The events since, one a line: the kind, the watch (dir, old, new or its
  // number), the name, and the cookie by the order it first came in.
  std::vector<std::string> Events() {
    static const char *const kKinds[] = {"opened", "closed-read", "closed-write", "arrived",
                                         "left",   "overflow",    "gone"};
    std::map<unsigned, int> cookies;
    std::vector<std::string> lines;
    HostWatchEvent event;
    while (HostNextWatchEvent(&watch_, &event) == kHostNextEvent) {
      std::string line = kKinds[event.kind];
      line += event.watch == watch_.directory ? " dir"
              : event.watch == old_           ? " old"
              : event.watch == watch_.file    ? " new"
                                              : " " + std::to_string(event.watch);
      if (event.name[0] != '\0')
        line += std::string(" ") + event.name;
      if (event.cookie != 0)
        line +=
            " c" + std::to_string(cookies.emplace(event.cookie, cookies.size() + 1).first->second);
      lines.push_back(line);
    }
    return lines;
  }
  std::string Bytes(const std::string &name) const {
    return files_ ? files_->Bytes("/m/" + name) : ReadFile(path_ + "/" + name);
  }
  bool Exists(const std::string &name) const {
    return files_ ? files_->Exists("/m/" + name) : FileExists(path_ + "/" + name);
  }
  // Whether the old file's watch was still there to remove.
  bool RemovedOldWatch() {
    return ActivePosixFollowCalls->InotifyRmWatch(watch_.events, old_) == 0 || errno != EINVAL;
  }
  // The watch of the file under the name now.
  int NameWatch() { return HostWatchName(&watch_, &dir_, "sig"); }

  FakePosixCalls *twin() { return files_.get(); }
  const HostWatch &watch() const { return watch_; }
  int old() const { return old_; }

 private:
  std::unique_ptr<FakePosixCalls> files_;
  std::unique_ptr<TempDir> temp_;
  std::string path_;
  HostDirectory dir_;
  HostWatch watch_;
  int old_ = -1;
};

// The new file, watched through its descriptor before it goes under the
// name, is exchanged with the old one, whose watch goes, and the old file
// is removed under the new one's name.  The exchange's second rename, the
// old file moved aside, is no leaving of the name: the host tells it as
// nothing, and the old watch's end too.
TEST(HostWatch, TheStepExchangesTheNewFileAndTellsNoLeaving) {
  for (bool twin : {false, true}) {
    SCOPED_TRACE(twin ? "the twin" : "the kernel");
    WatchedDirectory dir(twin);
    ASSERT_TRUE(dir.Replace()) << HostErrorText(HostLastError());
    const std::vector<std::string> expected = {
        "arrived dir .sig.new", "closed-write new",        "left dir .sig.new c1",
        "arrived dir sig c1",   "arrived dir .sig.new c2", "left dir .sig.new",
    };
    EXPECT_EQ(expected, dir.Events());
    EXPECT_EQ("new\n", dir.Bytes("sig"));
    EXPECT_FALSE(dir.Exists(".sig.new"));
    EXPECT_NE(dir.old(), dir.watch().file);
    EXPECT_FALSE(dir.RemovedOldWatch());
    EXPECT_EQ(dir.watch().file, dir.NameWatch()) << "the new file keeps its watch";
  }
}

// Where the exchange cannot be made (a file system without it), the new
// file is renamed onto the name; where the new file cannot be watched (the
// user's watches used up), it never goes under the name, and is removed.
TEST(HostWatch, TheStepWithoutAnExchangeOrAWatch) {
  const struct {
    const char *what;
    FakePosixCalls::Call call;
    int error;
    bool replaced;
    std::vector<std::string> events;
  } cases[] = {
      {"no exchange",
       FakePosixCalls::kRenameat,
       EINVAL,
       true,
       {"arrived dir .sig.new", "closed-write new", "left dir .sig.new c1", "arrived dir sig c1"}},
      {"no watch",
       FakePosixCalls::kInotifyAddWatch,
       ENOSPC,
       false,
       {"arrived dir .sig.new", "left dir .sig.new"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WatchedDirectory dir(true);
    dir.twin()->FailCall(c.call, 1, c.error);
    EXPECT_EQ(c.replaced, dir.Replace());
    if (!c.replaced) {
      EXPECT_EQ(kPosixNoWatchesLeft, HostLastError()) << "named for the limit that raises it";
    }
    EXPECT_EQ(c.events, dir.Events());
    EXPECT_EQ(c.replaced ? "new\n" : "old\n", dir.Bytes("sig"));
    EXPECT_FALSE(dir.Exists(".sig.new"));
    EXPECT_EQ(c.replaced, dir.old() != dir.watch().file);
    EXPECT_EQ(!c.replaced, dir.RemovedOldWatch());
  }
}

}  // namespace

namespace {

// Raw events as the kernel queues them, written into a pipe that stands for
// the watches' descriptor: directory watch 1, the file's watch 2.
class QueuedEvents {
 public:
  QueuedEvents() {
    EXPECT_EQ(0, pipe2(pipe_, O_NONBLOCK | O_CLOEXEC));
    watch_.events = pipe_[0];
    watch_.signals = -1;
    watch_.directory = 1;
    watch_.file = 2;
    (void)snprintf(watch_.name, sizeof watch_.name, "sig");
    (void)snprintf(watch_.temp, sizeof watch_.temp, ".sig.new");
    watch_.pos = watch_.length = 0;
  }
  ~QueuedEvents() {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  void Queue(int wd, uint32_t mask, uint32_t cookie, const std::string &name) {
    char bytes[sizeof(struct inotify_event) + 16] = {};
    struct inotify_event raw = {wd, mask, cookie, name.empty() ? 0u : 16u};
    memcpy(bytes, &raw, sizeof raw);
    (void)name.copy(bytes + sizeof raw, 15);  // the rest is the padding's zeros
    size_t n = sizeof raw + raw.len;
    EXPECT_EQ(static_cast<ssize_t>(n), write(pipe_[1], bytes, n));
  }
  // The kinds and names told, one a line.
  std::vector<std::string> Told() {
    static const char *const kKinds[] = {"opened", "closed-read", "closed-write", "arrived",
                                         "left",   "overflow",    "gone"};
    std::vector<std::string> lines;
    HostWatchEvent event;
    while (HostNextWatchEvent(&watch_, &event) == kHostNextEvent)
      lines.push_back(std::string(kKinds[event.kind]) + " " + event.name);
    return lines;
  }

 private:
  int pipe_[2];
  HostWatch watch_;
};

}  // namespace

// The two halves of the exchange's move aside need not come together: a
// reader's or writer's events of the file may come between them, and the
// name still had a file all along.  A move away whose other half names
// another file is a leaving.
TEST(HostWatch, TheMoveAsideIsPairedByItsCookieAcrossOtherEvents) {
  {
    QueuedEvents queued;
    queued.Queue(1, IN_MOVED_FROM, 7, "sig");
    queued.Queue(2, IN_OPEN, 0, "");
    queued.Queue(2, IN_CLOSE_WRITE, 0, "");
    queued.Queue(1, IN_MOVED_TO, 7, ".sig.new");
    EXPECT_EQ((std::vector<std::string>{"opened ", "closed-write ", "arrived .sig.new"}),
              queued.Told());
  }
  QueuedEvents queued;
  queued.Queue(1, IN_MOVED_FROM, 7, "sig");
  queued.Queue(2, IN_OPEN, 0, "");
  queued.Queue(1, IN_MOVED_TO, 7, "elsewhere");
  EXPECT_EQ((std::vector<std::string>{"left sig", "opened ", "arrived elsewhere"}), queued.Told());
}
