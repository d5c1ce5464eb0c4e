// The twin's calls on files by path and descriptor: open, read, write, close, stat, flock() and the
// like.
#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

void FakePosixCalls::WhenUnlocked(const std::string &path, std::function<void()> action) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  unlocked_[node] = std::move(action);
}

void FakePosixCalls::HoldLock(const std::string &path, long long release_ms) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].other_lock_until = release_ms;
}

void FakePosixCalls::RefuseLocks(const std::string &path, int error) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].lock_error = error;
}

int FakePosixCalls::Open(const char *path, int flags, mode_t mode) {
  FakePosixCalls &f = *active_;
  if (path[0] == '\0') {
    f.counts_[kOpen]++;
    return Failure(ENOENT);
  }
  return f.OpenAbsolute(f.Absolute(path), flags, mode, kOpen);
}

// A link is followed unless O_NOFOLLOW says not to; one that leads nowhere
// makes its target when the open creates.
int FakePosixCalls::OpenAbsolute(const std::string &path, int flags, mode_t mode, Call call) {
  bool follow = !(flags & O_NOFOLLOW);
  size_t node = follow ? Find(path) : FindLink(path);
  if (Faulted(call, node))
    return -1;
  // An exclusive create follows no link, not even one that leads nowhere.
  if ((flags & O_CREAT) && (flags & O_EXCL) && FindLink(path) != kAnyNode)
    return Failure(EEXIST);
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  bool created = false;  // a new file is opened as asked, whatever its bits
  std::string at = Resolve(path, follow);
  if (at.empty())
    return Failure(ELOOP);
  if (node == kAnyNode) {
    size_t dir = Find(Parent(at));
    if (!(flags & O_CREAT) || dir == kAnyNode)
      return Failure(ENOENT);
    if (nodes_[dir].type != S_IFDIR)
      return Failure(ENOTDIR);
    node = AddNode(at, S_IFREG);
    nodes_[node].perms = mode & ~umask & 07777;
    Notify(at, IN_CREATE);
    created = true;
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return Failure(EEXIST);
  }
  Node &n = nodes_[node];
  if (n.type == S_IFLNK)
    return Failure(ELOOP);
  if (writing && !created && !MayWrite(n))
    return Failure(EACCES);
  if ((flags & O_DIRECTORY) && n.type != S_IFDIR)
    return Failure(ENOTDIR);
  if (n.type == S_IFDIR && writing)
    return Failure(EISDIR);
  if (n.type == S_IFIFO && writing && (flags & O_NONBLOCK) && !n.fifo_reader)
    return Failure(ENXIO);
  if (n.type == S_IFREG && (flags & O_TRUNC) && writing)
    n.bytes.clear();
  Descriptor d{node, flags, std::make_shared<Description>(), kFile, at};
  NotifyAccess(d.path, node, IN_OPEN);
  return NewDescriptor(d);
}

ssize_t FakePosixCalls::Read(int fd, void *buf, size_t n) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kRead, fd, O_WRONLY);
  if (d == nullptr)
    return -1;
  if (d->kind == kWatch) {
    size_t taken = 0;  // whole events only
    while (taken < f.watch_events_.size()) {
      struct inotify_event event;
      memcpy(&event, f.watch_events_.data() + taken, sizeof event);
      if (taken + sizeof event + event.len > n)
        break;
      taken += sizeof event + event.len;
    }
    if (taken == 0)
      return Failure(f.watch_events_.empty() ? EAGAIN : EINVAL);
    memcpy(buf, f.watch_events_.data(), taken);
    f.watch_events_.erase(0, taken);
    return static_cast<ssize_t>(taken);
  }
  if (d->kind == kSignals) {
    if (f.signals_.empty() || n < sizeof(struct signalfd_siginfo))
      return Failure(EAGAIN);
    EXPECT_TRUE(sigismember(&f.taken_, f.signals_.front()))
        << "signal " << f.signals_.front() << " reaches a descriptor that does not take it";
    struct signalfd_siginfo info;
    memset(&info, 0, sizeof info);
    info.ssi_signo = static_cast<uint32_t>(f.signals_.front());
    f.signals_.erase(f.signals_.begin());
    memcpy(buf, &info, sizeof info);
    return sizeof info;
  }
  Node &node = f.nodes_[d->node];
  if (node.type == S_IFDIR) {
    return Failure(EISDIR);
  }
  size_t at = static_cast<size_t>(d->open->offset);
  if (at >= node.read_fail_at) {
    return Failure(node.read_error);
  }
  size_t end = std::min(node.bytes.size(), node.read_fail_at);
  size_t got = at < end ? std::min(n, end - at) : 0;
  memcpy(buf, node.bytes.data() + at, got);
  d->open->offset += static_cast<off_t>(got);
  return static_cast<ssize_t>(got);
}

ssize_t FakePosixCalls::Write(int fd, const void *buf, size_t n) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kWrite, fd, O_RDONLY);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  if (node.write_error != 0) {
    return Failure(node.write_error);
  }
  if (node.type == S_IFCHR)
    return static_cast<ssize_t>(n);
  if (node.type == S_IFIFO) {
    size_t room = f.FifoRoom(node);
    if (room == 0 && !(d->flags & O_NONBLOCK))
      ADD_FAILURE() << "a write to a full FIFO would block for ever";
    if (room == 0)
      return Failure(EAGAIN);
    n = std::min(n, room);
    node.fifo_pending += n;
  }
  size_t at = node.type == S_IFREG && !(d->flags & O_APPEND) ? static_cast<size_t>(d->open->offset)
                                                             : node.bytes.size();
  if (at >= node.write_fail_at) {
    return Failure(node.write_fail_error);
  }
  n = std::min(n, node.write_fail_at - at);
  if (node.bytes.size() < at + n)
    node.bytes.resize(at + n);
  node.bytes.replace(at, n, static_cast<const char *>(buf), n);
  d->open->offset = static_cast<off_t>(at + n);
  return static_cast<ssize_t>(n);
}

off_t FakePosixCalls::Lseek(int fd, off_t offset, int whence) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kLseek, fd);
  if (d == nullptr)
    return -1;
  const Node &node = f.nodes_[d->node];
  if (node.type == S_IFIFO) {
    return Failure(ESPIPE);
  }
  off_t base = whence == SEEK_SET   ? 0
               : whence == SEEK_CUR ? d->open->offset
                                    : static_cast<off_t>(node.bytes.size());
  if (base + offset < 0) {
    return Failure(EINVAL);
  }
  d->open->offset = base + offset;
  return d->open->offset;
}

int FakePosixCalls::Close(int fd) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Lookup(fd);
  bool faulted = f.Faulted(kClose, d ? d->node : kAnyNode);
  if (d == nullptr) {
    return Failure(EBADF);
  }
  // The description, its locks and its close live on in another
  // descriptor of it.
  const int heir = fd > 2 ? f.SharingDescriptor(fd) : -1;
  Node &node = f.nodes_[d->node];
  auto unlocked = node.lock_fd == fd && heir < 0 ? f.unlocked_.find(d->node) : f.unlocked_.end();
  if (node.lock_fd == fd)
    node.lock_fd = heir;
  if (node.ofd_lock_fd == fd)
    node.ofd_lock_fd = heir;
  if (d->kind == kFile && !d->path.empty() && heir < 0)
    f.NotifyAccess(d->path, d->node,
                   (d->flags & O_ACCMODE) == O_RDONLY ? IN_CLOSE_NOWRITE : IN_CLOSE_WRITE);
  if (d->kind == kWatch) {
    f.watching_ = false;
    f.watch_events_.clear();
    f.file_watches_.clear();
  }
  if (fd > 2) {  // every run of a process starts with them open
    size_t closed = d->node;
    bool file = d->kind == kFile;
    f.fds_.erase(fd);
    if (file)
      f.ForgetIfUnused(closed);
  }
  if (unlocked != f.unlocked_.end())
    unlocked->second();
  return faulted ? -1 : 0;
}

int FakePosixCalls::Fstat(int fd, struct stat *st) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kFstat, fd);
  if (d == nullptr)
    return -1;
  f.StatOf(d->node, st);
  return 0;
}

int FakePosixCalls::Stat(const char *path, struct stat *st) {
  FakePosixCalls &f = *active_;
  size_t node = f.Find(path);
  if (f.Faulted(kStat, node))
    return -1;
  if (node == kAnyNode) {
    return Failure(ENOENT);
  }
  f.StatOf(node, st);
  return 0;
}

char *FakePosixCalls::Getcwd(char *buf, size_t size) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kGetcwd, kAnyNode))
    return nullptr;
  if (f.cwd.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  memcpy(buf, f.cwd.c_str(), f.cwd.size() + 1);
  return buf;
}

int FakePosixCalls::Flock(int fd, int operation) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kFlock, fd);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  if (node.lock_error != 0) {
    return Failure(node.lock_error);
  }
  EXPECT_EQ(LOCK_EX | LOCK_NB, operation) << "the fake knows only exclusive tries";
  bool other = node.other_lock_until < 0 || f.now_ms < node.other_lock_until;
  if (other || (node.lock_fd >= 0 && !f.SameDescription(node.lock_fd, fd))) {
    return Failure(EWOULDBLOCK);
  }
  node.lock_fd = fd;
  return 0;
}

int FakePosixCalls::Ftruncate(int fd, off_t length) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kFtruncate, fd, O_RDONLY);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  if (node.type != S_IFREG) {
    return Failure(EINVAL);
  }
  node.bytes.resize(static_cast<size_t>(length));
  return 0;
}

size_t FakePosixCalls::FifoRoom(Node &node) const {
  if (node.reads_from_ms >= 0 && now_ms >= node.reads_from_ms)
    node.fifo_pending = 0;
  return node.fifo_capacity - node.fifo_pending;
}

// A second descriptor of the same open file, sharing its offset.
int FakePosixCalls::Dup(int fd) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kDup, fd);
  if (d == nullptr)
    return -1;
  int copy = 3;
  while (f.fds_.count(copy) != 0)
    copy++;
  f.fds_[copy] = *d;
  return copy;
}

int FakePosixCalls::Unlink(const char *path) {
  FakePosixCalls &f = *active_;
  size_t node = f.FindLink(path);
  if (f.Faulted(kUnlink, node))
    return -1;
  if (node == kAnyNode) {
    return Failure(ENOENT);
  }
  // The file's watches end before the directory hears of the name, as the
  // kernel tells them.
  std::string at = f.Resolve(path, false);
  f.paths_.erase(at);
  f.ForgetIfUnused(node);
  f.Notify(at, IN_DELETE);
  return 0;
}

int FakePosixCalls::Fsync(int fd) {
  FakePosixCalls &f = *active_;
  return f.Enter(kFsync, fd) == nullptr ? -1 : 0;
}
