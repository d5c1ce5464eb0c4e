#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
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

FakePosixCalls::FakePosixCalls() {
  EXPECT_EQ(nullptr, active_) << "one fake file system at a time";
  active_ = this;
  ActivePosixCalls = &kCalls;
  nodes_.resize(2);  // standard output and standard error, pipes
  nodes_[kStdoutNode].type = S_IFIFO;
  nodes_[kStderrNode].type = S_IFIFO;
  AddNode("/", S_IFDIR);
  fds_[0] = Descriptor{kStdoutNode, O_RDONLY};
  fds_[1] = Descriptor{kStdoutNode, O_WRONLY};
  fds_[2] = Descriptor{kStderrNode, O_WRONLY};
}

FakePosixCalls::~FakePosixCalls() {
  ActivePosixCalls = &HostPosixCalls;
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
  int fd = 3;
  while (f.fds_.count(fd) != 0)
    fd++;
  f.fds_[fd] = Descriptor{node, flags};
  return fd;
}

ssize_t FakePosixCalls::Read(int fd, void *buf, size_t n) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kRead, fd, O_WRONLY);
  if (d == nullptr)
    return -1;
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
  return 0;
}

// Waits for room in a FIFO: the clock moves on to when its reader takes
// bytes, or by the whole timeout when that is later.  Every other file has
// room at once.
int FakePosixCalls::Poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  FakePosixCalls &f = *active_;
  EXPECT_EQ(1u, count) << "the fake polls one descriptor";
  Descriptor *d = f.Enter(kPoll, fds[0].fd);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  fds[0].revents = 0;
  if (node.type == S_IFIFO && f.FifoRoom(node) == 0) {
    bool wakes = node.reads_from_ms >= 0 && node.reads_from_ms <= f.now_ms + timeout_ms;
    f.now_ms = wakes ? node.reads_from_ms : f.now_ms + timeout_ms;
    if (!wakes)
      return 0;
    f.FifoRoom(node);
  }
  fds[0].revents = POLLOUT;
  return 1;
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
