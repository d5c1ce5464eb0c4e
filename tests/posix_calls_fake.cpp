#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

FakePosixCalls *FakePosixCalls::active_ = nullptr;

// clang-format off
const PosixCalls FakePosixCalls::kCalls = {
    FakePosixCalls::Open,  FakePosixCalls::Read,  FakePosixCalls::Write,
    FakePosixCalls::Lseek, FakePosixCalls::Close, FakePosixCalls::Fstat,
    FakePosixCalls::Stat,  FakePosixCalls::Getcwd, FakePosixCalls::Flock,
    FakePosixCalls::Ftruncate, FakePosixCalls::Dup, FakePosixCalls::Unlink,
    FakePosixCalls::Poll, FakePosixCalls::ClockGettime, FakePosixCalls::Nanosleep,
};
// clang-format on

const PosixWatchCalls FakePosixCalls::kWatchCalls = {
    FakePosixCalls::Lstat,           FakePosixCalls::Readlink,    FakePosixCalls::InotifyInit1,
    FakePosixCalls::InotifyAddWatch, FakePosixCalls::Sigprocmask, FakePosixCalls::Signalfd,
    FakePosixCalls::Fcntl,
};

FakePosixCalls::FakePosixCalls() {
  EXPECT_EQ(nullptr, active_) << "one fake file system at a time";
  active_ = this;
  ActivePosixCalls = &kCalls;
  ActivePosixWatchCalls = &kWatchCalls;
  nodes_.resize(2);  // standard output and standard error, pipes
  nodes_[kStdoutNode].type = S_IFIFO;
  nodes_[kStderrNode].type = S_IFIFO;
  AddNode("/", S_IFDIR);
  fds_[0] = Descriptor{kStdoutNode, O_RDONLY, 0, kFile, ""};
  fds_[1] = Descriptor{kStdoutNode, O_WRONLY, 0, kFile, ""};
  fds_[2] = Descriptor{kStderrNode, O_WRONLY, 0, kFile, ""};
}

FakePosixCalls::~FakePosixCalls() {
  ActivePosixCalls = &HostPosixCalls;
  ActivePosixWatchCalls = &HostPosixWatchCalls;
  active_ = nullptr;
}

// "/" followed by the components of path, "." and ".." folded.
std::string FakePosixCalls::Absolute(const std::string &path) const {
  std::string whole = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = std::min(whole.find('/', start), whole.size());
    std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string &part : parts)
    result += "/" + part;
  return result.empty() ? "/" : result;
}

// The directory that holds the file at an absolute path.
static std::string Parent(const std::string &at) {
  return at.substr(0, std::max<size_t>(at.rfind('/'), 1));
}

size_t FakePosixCalls::Find(const std::string &path) const {
  if (path.empty())
    return kAnyNode;  // names nothing, as on Linux
  auto it = paths_.find(Absolute(path));
  return it == paths_.end() ? kAnyNode : it->second;
}

size_t FakePosixCalls::AddNode(const std::string &path, mode_t type) {
  std::string at = Absolute(path);
  if (at != "/")
    AddDirectory(Parent(at));
  size_t node = Find(at);
  if (node == kAnyNode) {
    node = nodes_.size();
    nodes_.push_back(Node{});
    nodes_[node].inode = static_cast<ino_t>(100 + node);
    paths_[at] = node;
  }
  Node fresh;  // what was there before goes, but for its identity
  fresh.type = type;
  fresh.device = nodes_[node].device;
  fresh.inode = nodes_[node].inode;
  nodes_[node] = fresh;
  return node;
}

void FakePosixCalls::AddDirectory(const std::string &path) {
  if (Find(path) == kAnyNode)
    AddNode(path, S_IFDIR);
}

void FakePosixCalls::AddFile(const std::string &path, const std::string &bytes) {
  nodes_[AddNode(path, S_IFREG)].bytes = bytes;
}

void FakePosixCalls::AddFifo(const std::string &path, bool has_reader) {
  nodes_[AddNode(path, S_IFIFO)].fifo_reader = has_reader;
}

void FakePosixCalls::SlowReader(const std::string &path, size_t capacity, long long reads_from_ms) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].fifo_capacity = capacity;
  nodes_[node].reads_from_ms = reads_from_ms;
}

void FakePosixCalls::AddDevice(const std::string &path, int write_error) {
  nodes_[AddNode(path, S_IFCHR)].write_error = write_error;
}

void FakePosixCalls::Link(const std::string &existing, const std::string &path) {
  size_t node = Find(existing);
  ASSERT_NE(kAnyNode, node) << existing;
  paths_[Absolute(path)] = node;
}

void FakePosixCalls::SetIdentity(const std::string &path, dev_t device, ino_t inode) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].device = device;
  nodes_[node].inode = inode;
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

std::string FakePosixCalls::Bytes(const std::string &path) const {
  size_t node = Find(path);
  return node == kAnyNode ? "<missing>" : nodes_[node].bytes;
}

bool FakePosixCalls::Exists(const std::string &path) const {
  return Find(path) != kAnyNode;
}

void FakePosixCalls::FailCall(Call call, int nth, int error, const std::string &path) {
  size_t node = kAnyNode;
  if (!path.empty()) {
    node = Find(path);
    ASSERT_NE(kAnyNode, node) << path;
  }
  faults_.push_back(Fault{call, nth - 1, error, node});
}

void FakePosixCalls::FailReadAt(const std::string &path, size_t at, int error) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].read_fail_at = at;
  nodes_[node].read_error = error;
}

void FakePosixCalls::FailWriteAt(const std::string &path, size_t at, int error) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].write_fail_at = at;
  nodes_[node].write_fail_error = error;
}

// Counts the call and tells whether a fault makes it fail, setting errno.
bool FakePosixCalls::Faulted(Call call, size_t node) {
  counts_[call]++;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || (it->node != kAnyNode && it->node != node))
      continue;
    if (it->remaining-- > 0)
      continue;
    errno = it->error;
    faults_.erase(it);
    return true;
  }
  return false;
}

FakePosixCalls::Descriptor *FakePosixCalls::Lookup(int fd) {
  auto it = fds_.find(fd);
  return it == fds_.end() ? nullptr : &it->second;
}

FakePosixCalls::Descriptor *FakePosixCalls::Enter(Call call, int fd, int refused_mode) {
  Descriptor *d = Lookup(fd);
  if (Faulted(call, d ? d->node : kAnyNode))
    return nullptr;
  if (d == nullptr || (d->flags & O_ACCMODE) == refused_mode) {
    errno = EBADF;
    return nullptr;
  }
  return d;
}

// The result of a call that fails with error.
static int Failure(int error) {
  errno = error;
  return -1;
}

void FakePosixCalls::StatOf(size_t node, struct stat *st) const {
  memset(st, 0, sizeof *st);
  st->st_mode = nodes_[node].type | 0644;
  st->st_dev = nodes_[node].device;
  st->st_ino = nodes_[node].inode;
  st->st_size = static_cast<off_t>(nodes_[node].bytes.size());
  st->st_nlink = 1;
}

int FakePosixCalls::Open(const char *path, int flags, mode_t) {
  FakePosixCalls &f = *active_;
  size_t node = f.Find(path);
  if (f.Faulted(kOpen, node))
    return -1;
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (node == kAnyNode) {
    std::string at = f.Absolute(path);
    size_t dir = f.Find(Parent(at));
    if (!(flags & O_CREAT) || dir == kAnyNode || path[0] == '\0') {
      return Failure(ENOENT);
    }
    if (f.nodes_[dir].type != S_IFDIR) {
      return Failure(ENOTDIR);
    }
    node = f.AddNode(at, S_IFREG);
    f.Notify(at, IN_CREATE);
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return Failure(EEXIST);
  }
  Node &n = f.nodes_[node];
  if (n.type == S_IFDIR && writing) {
    return Failure(EISDIR);
  }
  if (n.type == S_IFIFO && writing && (flags & O_NONBLOCK) && !n.fifo_reader) {
    return Failure(ENXIO);
  }
  if (n.type == S_IFREG && (flags & O_TRUNC) && writing)
    n.bytes.clear();
  Descriptor d{node, flags, 0, kFile, f.Absolute(path)};
  f.Notify(d.path, IN_OPEN);
  return f.NewDescriptor(d);
}

int FakePosixCalls::NewDescriptor(const Descriptor &d) {
  int fd = 3;
  while (fds_.count(fd) != 0)
    fd++;
  fds_[fd] = d;
  return fd;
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
  size_t at = static_cast<size_t>(d->offset);
  if (at >= node.read_fail_at) {
    return Failure(node.read_error);
  }
  size_t end = std::min(node.bytes.size(), node.read_fail_at);
  size_t got = at < end ? std::min(n, end - at) : 0;
  memcpy(buf, node.bytes.data() + at, got);
  d->offset += static_cast<off_t>(got);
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
  size_t at = node.type == S_IFREG && !(d->flags & O_APPEND) ? static_cast<size_t>(d->offset)
                                                             : node.bytes.size();
  if (at >= node.write_fail_at) {
    return Failure(node.write_fail_error);
  }
  n = std::min(n, node.write_fail_at - at);
  if (node.bytes.size() < at + n)
    node.bytes.resize(at + n);
  node.bytes.replace(at, n, static_cast<const char *>(buf), n);
  d->offset = static_cast<off_t>(at + n);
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
               : whence == SEEK_CUR ? d->offset
                                    : static_cast<off_t>(node.bytes.size());
  if (base + offset < 0) {
    return Failure(EINVAL);
  }
  d->offset = base + offset;
  return d->offset;
}

int FakePosixCalls::Close(int fd) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Lookup(fd);
  bool faulted = f.Faulted(kClose, d ? d->node : kAnyNode);
  if (d == nullptr) {
    return Failure(EBADF);
  }
  Node &node = f.nodes_[d->node];
  if (node.lock_fd == fd)
    node.lock_fd = -1;
  if (d->kind == kFile && !d->path.empty())
    f.Notify(d->path, (d->flags & O_ACCMODE) == O_RDONLY ? IN_CLOSE_NOWRITE : IN_CLOSE_WRITE);
  if (fd > 2)  // every run of a process starts with them open
    f.fds_.erase(fd);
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
  if (other || (node.lock_fd >= 0 && node.lock_fd != fd)) {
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

// A second descriptor of the same file; it has an offset of its own, which
// is as good as a shared one for a descriptor that only holds a lock.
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
  size_t node = f.Find(path);
  if (f.Faulted(kUnlink, node))
    return -1;
  if (node == kAnyNode) {
    return Failure(ENOENT);
  }
  f.paths_.erase(f.Absolute(path));
  f.Notify(f.Absolute(path), IN_DELETE);
  return 0;
}

int FakePosixCalls::Ready(struct pollfd *fds, nfds_t count) {
  int ready = 0;
  for (nfds_t i = 0; i < count; i++) {
    const Descriptor *d = Lookup(fds[i].fd);
    fds[i].revents = 0;
    if (d == nullptr)
      fds[i].revents = POLLNVAL;
    else if (d->kind == kWatch)
      fds[i].revents = watch_events_.empty() ? 0 : POLLIN;
    else if (d->kind == kSignals)
      fds[i].revents = signals_.empty() ? 0 : POLLIN;
    else if (nodes_[d->node].type != S_IFIFO || FifoRoom(nodes_[d->node]) > 0)
      fds[i].revents = static_cast<short>(fds[i].events & POLLOUT);
    ready += fds[i].revents != 0;
  }
  return ready;
}

// The next timeline action, or the next time a sleeping FIFO reader wakes.
long long FakePosixCalls::NextChange() const {
  long long next = timeline_.empty() ? -1 : timeline_.begin()->first;
  for (const Node &node : nodes_)
    if (node.type == S_IFIFO && node.fifo_pending > 0 && node.reads_from_ms > now_ms &&
        (next < 0 || node.reads_from_ms < next))
      next = node.reads_from_ms;
  return next;
}

// Answers at once when it can; otherwise the clock moves on to the next
// change (a timeline action, a FIFO reader waking), or by the whole timeout
// when that comes first.
int FakePosixCalls::Poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kPoll, kAnyNode))
    return -1;
  long long deadline = timeout_ms < 0 ? -1 : f.now_ms + timeout_ms;
  for (;;) {
    int ready = f.Ready(fds, count);
    if (ready > 0)
      return ready;
    long long next = f.NextChange();
    if (next < 0 && deadline < 0) {
      ADD_FAILURE() << "poll() would wait for ever";
      return Failure(EINVAL);
    }
    if (next < 0 || (deadline >= 0 && next > deadline)) {
      f.now_ms = deadline;
      return 0;
    }
    f.now_ms = std::max(f.now_ms, next);
    while (!f.timeline_.empty() && f.timeline_.begin()->first <= f.now_ms) {
      std::function<void()> action = f.timeline_.begin()->second;
      f.timeline_.erase(f.timeline_.begin());
      action();
    }
  }
}

int FakePosixCalls::Lstat(const char *path, struct stat *st) {
  return Stat(path, st);  // the fake has no symbolic links
}

ssize_t FakePosixCalls::Readlink(const char *, char *, size_t) {
  return Failure(EINVAL);
}

int FakePosixCalls::InotifyInit1(int) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kInotifyInit, kAnyNode))
    return -1;
  Descriptor d{kStdoutNode, O_RDONLY, 0, kWatch, ""};
  return f.NewDescriptor(d);
}

int FakePosixCalls::InotifyAddWatch(int fd, const char *path, uint32_t) {
  FakePosixCalls &f = *active_;
  size_t node = f.Find(path);
  if (f.Faulted(kInotifyAddWatch, node))
    return -1;
  const Descriptor *d = f.Lookup(fd);
  if (d == nullptr || d->kind != kWatch)
    return Failure(EBADF);
  if (node == kAnyNode)
    return Failure(ENOENT);
  if (f.nodes_[node].type != S_IFDIR)
    return Failure(ENOTDIR);
  EXPECT_EQ("", f.watched_) << "the fake keeps one watch";
  f.watched_ = f.Absolute(path);
  return 1;
}

int FakePosixCalls::Sigprocmask(int, const sigset_t *, sigset_t *) {
  return 0;  // the signals of Signal() are held back already
}

int FakePosixCalls::Signalfd(int, const sigset_t *, int) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kSignalfd, kAnyNode))
    return -1;
  Descriptor d{kStdoutNode, O_RDONLY, 0, kSignals, ""};
  return f.NewDescriptor(d);
}

void FakePosixCalls::Notify(const std::string &path, uint32_t mask) {
  if (watched_.empty())
    return;
  std::string name;
  if (path != watched_) {
    if (Parent(path) != watched_)
      return;
    name = path.substr(watched_ == "/" ? 1 : watched_.size() + 1);
  }
  struct inotify_event event;
  memset(&event, 0, sizeof event);
  event.wd = 1;
  event.mask = mask;
  event.len = name.empty() ? 0 : static_cast<uint32_t>((name.size() + 1 + 15) / 16 * 16);
  std::string bytes(reinterpret_cast<const char *>(&event), sizeof event);
  std::string padded = name;
  padded.resize(event.len, '\0');
  bytes += padded;
  if (watch_events_.size() >= bytes.size() &&
      watch_events_.compare(watch_events_.size() - bytes.size(), bytes.size(), bytes) == 0)
    return;  // merged with the last one
  watch_events_ += bytes;
}

void FakePosixCalls::ReaderOpens(const std::string &path) {
  size_t node = Find(path);
  if (node != kAnyNode)
    nodes_[node].others_open++;
  Notify(Absolute(path), IN_OPEN);
}

void FakePosixCalls::ReaderCloses(const std::string &path) {
  size_t node = Find(path);
  if (node != kAnyNode && nodes_[node].others_open > 0)
    nodes_[node].others_open--;
  Notify(Absolute(path), IN_CLOSE_NOWRITE);
}

// Only leases: a write lease is refused while another program, or another
// descriptor, has the file open.
int FakePosixCalls::Fcntl(int fd, int command, int argument) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kFcntl, fd);
  if (d == nullptr)
    return -1;
  EXPECT_EQ(F_SETLEASE, command) << "the fake knows only leases";
  if (argument == F_UNLCK)
    return 0;
  int open_here = 0;
  for (const auto &entry : f.fds_)
    open_here += entry.second.kind == kFile && entry.second.node == d->node;
  return f.nodes_[d->node].others_open > 0 || open_here > 1 ? Failure(EAGAIN) : 0;
}

void FakePosixCalls::Rename(const std::string &from, const std::string &to) {
  size_t node = Find(from);
  ASSERT_NE(kAnyNode, node) << from;
  paths_.erase(Absolute(from));
  paths_[Absolute(to)] = node;
  Notify(Absolute(from), IN_MOVED_FROM);
  Notify(Absolute(to), IN_MOVED_TO);
}

void FakePosixCalls::Remove(const std::string &path) {
  ASSERT_NE(kAnyNode, Find(path)) << path;
  paths_.erase(Absolute(path));
  Notify(Absolute(path), IN_DELETE);
}

void FakePosixCalls::LoseEvents() {
  Notify(watched_, IN_Q_OVERFLOW);  // with no name
}

void FakePosixCalls::RemoveWatchedDirectory() {
  Notify(watched_, IN_DELETE_SELF);
  Notify(watched_, IN_IGNORED);
  watched_.clear();
}

void FakePosixCalls::Signal(int signal) {
  signals_.push_back(signal);
}

void FakePosixCalls::At(long long ms, std::function<void()> action) {
  timeline_.emplace(ms, std::move(action));
}

int FakePosixCalls::ClockGettime(clockid_t, struct timespec *now) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kClockGettime, kAnyNode))
    return -1;
  now->tv_sec = static_cast<time_t>(f.now_ms / 1000);
  now->tv_nsec = static_cast<long>(f.now_ms % 1000 * 1000000);
  return 0;
}

int FakePosixCalls::Nanosleep(const struct timespec *duration, struct timespec *) {
  FakePosixCalls &f = *active_;
  f.now_ms += duration->tv_sec * 1000 + duration->tv_nsec / 1000000;
  return 0;
}
