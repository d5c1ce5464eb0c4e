#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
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
    FakePosixCalls::Getxattr, FakePosixCalls::Setxattr, FakePosixCalls::Removexattr,
    FakePosixCalls::Listxattr, FakePosixCalls::Fsync,
};
// clang-format on

// clang-format off
const PosixFollowCalls FakePosixCalls::kFollowCalls = {
    FakePosixCalls::Lstat, FakePosixCalls::Readlink, FakePosixCalls::Openat,
    FakePosixCalls::Fstatat, FakePosixCalls::Renameat, FakePosixCalls::Renameat2,
    FakePosixCalls::Unlinkat, FakePosixCalls::Fchmod, FakePosixCalls::Mkdir,
    FakePosixCalls::Umask, FakePosixCalls::Geteuid,
    FakePosixCalls::Getpid, FakePosixCalls::LockOpenFile, FakePosixCalls::InotifyInit1,
    FakePosixCalls::InotifyAddWatch, FakePosixCalls::InotifyRmWatch, FakePosixCalls::Sigaction,
    FakePosixCalls::Sigprocmask, FakePosixCalls::Signalfd, FakePosixCalls::Pwrite,
    FakePosixCalls::Getpwuid, FakePosixCalls::Getgrgid,
};
// clang-format on

FakePosixCalls::FakePosixCalls() {
  EXPECT_EQ(nullptr, active_) << "one fake file system at a time";
  active_ = this;
  ActivePosixCalls = &kCalls;
  ActivePosixFollowCalls = &kFollowCalls;
  sigemptyset(&blocked_);
  sigemptyset(&taken_);
  nodes_.resize(2);  // standard output and standard error, pipes
  nodes_[kStdoutNode].type = S_IFIFO;
  nodes_[kStderrNode].type = S_IFIFO;
  AddNode("/", S_IFDIR);
  fds_[0] = Descriptor{kStdoutNode, O_RDONLY, std::make_shared<Description>(), kFile, ""};
  fds_[1] = Descriptor{kStdoutNode, O_WRONLY, std::make_shared<Description>(), kFile, ""};
  fds_[2] = Descriptor{kStderrNode, O_WRONLY, std::make_shared<Description>(), kFile, ""};
}

FakePosixCalls::~FakePosixCalls() {
  ActivePosixCalls = &HostPosixCalls;
  ActivePosixFollowCalls = &HostPosixFollowCalls;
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

// Each pass replaces the first link on the way, until none is left.
std::string FakePosixCalls::Resolve(const std::string &path, bool follow_last) const {
  std::string at = Absolute(path);
  for (int hops = 0; hops <= 40; hops++) {
    size_t end = 0;
    bool followed = false;
    while (end < at.size() && !followed) {
      end = std::min(at.find('/', end + 1), at.size());
      auto it = paths_.find(at.substr(0, end));
      if (it == paths_.end() || nodes_[it->second].type != S_IFLNK ||
          (end == at.size() && !follow_last))
        continue;
      const std::string &target = nodes_[it->second].bytes;
      std::string base = target[0] == '/' ? target : Parent(at.substr(0, end)) + "/" + target;
      at = Absolute(base + at.substr(end));
      followed = true;
    }
    if (!followed)
      return at;
  }
  return "";
}

size_t FakePosixCalls::Find(const std::string &path) const {
  if (path.empty())
    return kAnyNode;  // names nothing, as on Linux
  auto it = paths_.find(Resolve(path, true));
  return it == paths_.end() ? kAnyNode : it->second;
}

size_t FakePosixCalls::FindLink(const std::string &path) const {
  if (path.empty())
    return kAnyNode;
  auto it = paths_.find(Resolve(path, false));
  return it == paths_.end() ? kAnyNode : it->second;
}

std::string FakePosixCalls::PathOf(size_t node) const {
  for (const auto &entry : paths_)
    if (entry.second == node)
      return entry.first;
  return "";
}

std::string FakePosixCalls::AtPath(int dir, const char *name) const {
  if (name[0] == '/')
    return name;
  auto it = fds_.find(dir);
  std::string base = it == fds_.end() ? std::string("/nonexistent") : PathOf(it->second.node);
  return Absolute(base + "/" + name);
}

size_t FakePosixCalls::AddNode(const std::string &path, mode_t type) {
  std::string at = Absolute(path);
  if (at != "/")
    AddDirectory(Parent(at));
  size_t node = Find(at);
  if (node == kAnyNode) {
    if (free_nodes_.empty()) {
      node = nodes_.size();
      nodes_.push_back(Node{});
    } else {
      node = free_nodes_.back();
      free_nodes_.pop_back();
    }
    nodes_[node].inode = static_cast<ino_t>(100 + node);
    paths_[at] = node;
  }
  Node fresh;  // what was there before goes, but for its identity
  fresh.type = type;
  fresh.owner = uid;
  fresh.perms = type == S_IFDIR ? 0755 : 0644;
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

void FakePosixCalls::WhenUnlocked(const std::string &path, std::function<void()> action) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  unlocked_[node] = std::move(action);
}

void FakePosixCalls::AddProcess(pid_t process, unsigned long long start) {
  std::string stat = std::to_string(process) + " (quento-sig) S";
  for (int field = 4; field < 22; field++)
    stat += " " + std::to_string(field);
  stat += " " + std::to_string(start) + " 23 24\n";
  for (const std::string &dir : {std::string("/proc"), "/proc/" + std::to_string(process)})
    if (!Exists(dir))
      AddDirectory(dir);
  AddFile("/proc/" + std::to_string(process) + "/stat", stat);
  if (process == pid) {
    if (!Exists("/proc/self"))
      AddDirectory("/proc/self");
    AddFile("/proc/self/stat", stat);
  }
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

void FakePosixCalls::Symlink(const std::string &target, const std::string &path) {
  nodes_[AddNode(path, S_IFLNK)].bytes = target;
}

bool FakePosixCalls::IsSymlink(const std::string &path) const {
  size_t node = FindLink(path);
  return node != kAnyNode && nodes_[node].type == S_IFLNK;
}

void FakePosixCalls::SetOwner(const std::string &path, uid_t owner) {
  size_t node = FindLink(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].owner = owner;
}

void FakePosixCalls::SetMode(const std::string &path, mode_t mode) {
  size_t node = FindLink(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].perms = mode & 07777;
}

uid_t FakePosixCalls::OwnerOf(const std::string &path) const {
  size_t node = FindLink(path);
  return node == kAnyNode ? static_cast<uid_t>(-1) : nodes_[node].owner;
}

mode_t FakePosixCalls::ModeOf(const std::string &path) const {
  size_t node = FindLink(path);
  return node == kAnyNode ? 0 : nodes_[node].perms;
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
  st->st_mode = nodes_[node].type | nodes_[node].perms;
  st->st_uid = nodes_[node].owner;
  st->st_dev = nodes_[node].device;
  st->st_ino = nodes_[node].inode;
  st->st_size = static_cast<off_t>(nodes_[node].bytes.size());
  st->st_nlink = 0;
  for (const auto &name : paths_)
    st->st_nlink += name.second == node ? 1 : 0;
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

// The owner's bits for its owner, the others' for everyone else (the fake
// has no groups); the superuser may write any file.
bool FakePosixCalls::MayWrite(const Node &node) const {
  mode_t bits = node.owner == uid ? node.perms >> 6 : node.perms;
  return uid == 0 || node.type != S_IFREG || (bits & 02) != 0;
}

int FakePosixCalls::Mkdir(const char *path, mode_t mode) {
  FakePosixCalls &f = *active_;
  std::string at = f.Absolute(path);
  size_t node = f.FindLink(at);
  if (f.Faulted(kMkdir, node))
    return -1;
  if (node != kAnyNode)
    return Failure(EEXIST);
  size_t dir = f.Find(Parent(at));
  if (dir == kAnyNode)
    return Failure(ENOENT);
  if (f.nodes_[dir].type != S_IFDIR)
    return Failure(ENOTDIR);
  node = f.AddNode(at, S_IFDIR);
  f.nodes_[node].perms = mode & ~f.umask & 07777;
  f.Notify(at, IN_CREATE);
  return 0;
}

int FakePosixCalls::Openat(int dir, const char *name, int flags, mode_t mode) {
  FakePosixCalls &f = *active_;
  return f.OpenAbsolute(f.AtPath(dir, name), flags, mode, kOpenat);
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

// A regular file's bytes at offset, the descriptor's offset left as it is.
ssize_t FakePosixCalls::Pwrite(int fd, const void *buf, size_t n, off_t offset) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kPwrite, fd, O_RDONLY);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  EXPECT_EQ(static_cast<mode_t>(S_IFREG), node.type) << "the fake writes regular files in place";
  size_t at = static_cast<size_t>(offset);
  if (node.bytes.size() < at + n)
    node.bytes.resize(at + n);
  node.bytes.replace(at, n, static_cast<const char *>(buf), n);
  return static_cast<ssize_t>(n);
}

struct passwd *FakePosixCalls::Getpwuid(uid_t) {
  return nullptr;
}

struct group *FakePosixCalls::Getgrgid(gid_t) {
  return nullptr;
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
  Node &node = f.nodes_[d->node];
  auto unlocked = node.lock_fd == fd ? f.unlocked_.find(d->node) : f.unlocked_.end();
  if (node.lock_fd == fd)
    node.lock_fd = -1;
  if (node.ofd_lock_fd == fd)
    node.ofd_lock_fd = -1;
  if (d->kind == kFile && !d->path.empty())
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

// A file that no name and no descriptor holds is gone, as the kernel frees
// it, and its place goes to the next new file: a follower that replaces its
// file for hours keeps the fake's size.
void FakePosixCalls::ForgetIfUnused(size_t node) {
  if (node <= kStderrNode)
    return;
  for (const auto &entry : paths_)
    if (entry.second == node)
      return;
  for (const auto &entry : fds_)
    if (entry.second.kind == kFile && entry.second.node == node)
      return;
  for (const Reader &reader : readers_)
    if (reader.node == node)
      return;
  NotifyFile(node, IN_IGNORED);
  for (auto it = file_watches_.begin(); it != file_watches_.end();)
    it = it->second.node == node ? file_watches_.erase(it) : std::next(it);
  nodes_[node] = Node{};
  free_nodes_.push_back(node);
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
  std::string at = f.Resolve(path, false);
  f.paths_.erase(at);
  f.Notify(at, IN_DELETE);
  f.ForgetIfUnused(node);
  return 0;
}

int FakePosixCalls::Unlinkat(int dir, const char *name, int) {
  FakePosixCalls &f = *active_;
  std::string at = f.AtPath(dir, name);
  size_t node = f.FindLink(at);
  if (f.Faulted(kUnlinkat, node))
    return -1;
  if (node == kAnyNode)
    return Failure(ENOENT);
  if (f.nodes_[node].type == S_IFDIR)
    return Failure(EISDIR);
  f.paths_.erase(f.Resolve(at, false));
  f.Notify(f.Resolve(at, false), IN_DELETE);
  f.ForgetIfUnused(node);
  return 0;
}

// A rename takes the name whatever stood there, a link included; the watch
// sees the two halves with one cookie.
void FakePosixCalls::MoveName(const std::string &from, const std::string &to) {
  size_t node = paths_[from];
  auto there = paths_.find(to);
  size_t replaced = there == paths_.end() ? kAnyNode : there->second;
  paths_.erase(from);
  paths_[to] = node;
  if (replaced != kAnyNode && replaced != node)
    ForgetIfUnused(replaced);
  uint32_t cookie = next_cookie_++;
  Notify(from, IN_MOVED_FROM, cookie);
  Notify(to, IN_MOVED_TO, cookie);
}

int FakePosixCalls::Renameat(int from_dir, const char *from, int to_dir, const char *to) {
  FakePosixCalls &f = *active_;
  std::string source = f.Resolve(f.AtPath(from_dir, from), false);
  std::string target = f.Resolve(f.AtPath(to_dir, to), false);
  size_t node = f.FindLink(source);
  if (f.Faulted(kRenameat, node))
    return -1;
  size_t dir = f.Find(Parent(target));
  if (node == kAnyNode || dir == kAnyNode || f.nodes_[dir].type != S_IFDIR)
    return Failure(ENOENT);
  size_t there = f.FindLink(target);
  if (there != kAnyNode && f.nodes_[there].type == S_IFDIR)
    return Failure(EISDIR);
  f.MoveName(source, target);
  return 0;
}

// An exchange swaps the two names' files, and the watch sees two renames.
int FakePosixCalls::Renameat2(int from_dir, const char *from, int to_dir, const char *to,
                              unsigned flags) {
  FakePosixCalls &f = *active_;
  EXPECT_EQ(static_cast<unsigned>(RENAME_EXCHANGE), flags) << "the fake knows only exchanges";
  std::string source = f.Resolve(f.AtPath(from_dir, from), false);
  std::string target = f.Resolve(f.AtPath(to_dir, to), false);
  size_t node = f.FindLink(source);
  if (f.Faulted(kRenameat, node))
    return -1;
  size_t there = f.FindLink(target);
  if (node == kAnyNode || there == kAnyNode)
    return Failure(ENOENT);
  f.paths_[source] = there;
  f.paths_[target] = node;
  uint32_t cookie = f.next_cookie_++;
  f.Notify(source, IN_MOVED_FROM, cookie);
  f.Notify(target, IN_MOVED_TO, cookie);
  cookie = f.next_cookie_++;
  f.Notify(target, IN_MOVED_FROM, cookie);
  f.Notify(source, IN_MOVED_TO, cookie);
  return 0;
}

int FakePosixCalls::Fstatat(int dir, const char *name, struct stat *st, int flags) {
  FakePosixCalls &f = *active_;
  std::string at = f.AtPath(dir, name);
  size_t node = flags & AT_SYMLINK_NOFOLLOW ? f.FindLink(at) : f.Find(at);
  if (f.Faulted(kFstatat, node))
    return -1;
  if (node == kAnyNode)
    return Failure(ENOENT);
  f.StatOf(node, st);
  return 0;
}

int FakePosixCalls::Fchmod(int fd, mode_t mode) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kFchmod, fd);
  if (d == nullptr)
    return -1;
  f.nodes_[d->node].perms = mode & 07777;
  return 0;
}

mode_t FakePosixCalls::Umask(mode_t mask) {
  mode_t old = active_->umask;
  active_->umask = mask & 0777;
  return old;
}

uid_t FakePosixCalls::Geteuid() {
  return active_->uid;
}

pid_t FakePosixCalls::Getpid() {
  return active_->pid;
}

// A lock that another process holds (HoldLock) or another descriptor of
// this one: taken.  F_OFD_GETLK only tells whether it is.
int FakePosixCalls::LockOpenFile(int fd, int command, struct flock *lock) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Enter(kLockOpenFile, fd);
  if (d == nullptr)
    return -1;
  Node &node = f.nodes_[d->node];
  if (node.lock_error != 0)
    return Failure(node.lock_error);
  bool other = node.other_lock_until < 0 || f.now_ms < node.other_lock_until ||
               (node.ofd_lock_fd >= 0 && node.ofd_lock_fd != fd);
  if (command == F_OFD_GETLK) {
    lock->l_type = other ? F_WRLCK : F_UNLCK;
    lock->l_pid = -1;
    return 0;
  }
  EXPECT_EQ(F_OFD_SETLK, command) << "the fake knows F_OFD_SETLK and F_OFD_GETLK";
  EXPECT_EQ(F_WRLCK, lock->l_type) << "the fake knows only write locks";
  if (other)
    return Failure(EAGAIN);
  node.ofd_lock_fd = fd;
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
    if (next < 0 && f.now_ms > f.last_action_ms_ + 3600 * 1000LL && f.signals_.empty()) {
      ADD_FAILURE() << "a follower was left running an hour after the last event: stopped";
      f.signals_.push_back(SIGTERM);
      continue;
    }
    if (next < 0 || (deadline >= 0 && next > deadline)) {
      f.now_ms = deadline;
      return 0;
    }
    f.now_ms = std::max(f.now_ms, next);
    while (!f.timeline_.empty() && f.timeline_.begin()->first <= f.now_ms) {
      std::function<void()> action = f.timeline_.begin()->second;
      f.last_action_ms_ = f.timeline_.begin()->first;
      f.timeline_.erase(f.timeline_.begin());
      action();
    }
  }
}

int FakePosixCalls::Lstat(const char *path, struct stat *st) {
  FakePosixCalls &f = *active_;
  size_t node = f.FindLink(path);
  if (f.Faulted(kStat, node))
    return -1;
  if (node == kAnyNode)
    return Failure(ENOENT);
  f.StatOf(node, st);
  return 0;
}

ssize_t FakePosixCalls::Readlink(const char *path, char *buf, size_t size) {
  FakePosixCalls &f = *active_;
  size_t node = f.FindLink(path);
  if (node == kAnyNode)
    return Failure(ENOENT);
  if (f.nodes_[node].type != S_IFLNK)
    return Failure(EINVAL);
  const std::string &target = f.nodes_[node].bytes;
  size_t n = std::min(size, target.size());
  std::copy_n(target.begin(), n, buf);  // no zero after it, as readlink() adds none
  return static_cast<ssize_t>(n);
}

int FakePosixCalls::InotifyInit1(int) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kInotifyInit, kAnyNode))
    return -1;
  Descriptor d{kStdoutNode, O_RDONLY, std::make_shared<Description>(), kWatch, ""};
  return f.NewDescriptor(d);
}

size_t FakePosixCalls::WatchTarget(const std::string &path, bool follow) const {
  static const std::string kProc = "/proc/self/fd/";
  if (path.compare(0, kProc.size(), kProc) != 0)
    return follow ? Find(path) : FindLink(path);
  size_t slash = path.find('/', kProc.size());
  int fd = static_cast<int>(strtol(path.c_str() + kProc.size(), nullptr, 10));
  auto it = fds_.find(fd);
  if (it == fds_.end() || it->second.kind != kFile)
    return kAnyNode;
  if (slash == std::string::npos)  // the link in /proc itself, unless followed
    return follow ? it->second.node : kAnyNode;
  std::string at = AtPath(fd, path.c_str() + slash + 1);
  return follow ? Find(at) : FindLink(at);
}

// One watch for the directory, by path, and one for each file, by node.
int FakePosixCalls::InotifyAddWatch(int fd, const char *path, uint32_t mask) {
  FakePosixCalls &f = *active_;
  size_t node = f.WatchTarget(path, !(mask & IN_DONT_FOLLOW));
  if (f.Faulted(kInotifyAddWatch, node))
    return -1;
  const Descriptor *d = f.Lookup(fd);
  if (d == nullptr || d->kind != kWatch)
    return Failure(EBADF);
  if (node == kAnyNode)
    return Failure(ENOENT);
  if ((mask & IN_ONLYDIR) && f.nodes_[node].type != S_IFDIR)
    return Failure(ENOTDIR);
  if (f.nodes_[node].type != S_IFDIR) {
    for (auto &entry : f.file_watches_)
      if (entry.second.node == node) {
        entry.second.mask = mask;
        return entry.first;
      }
    f.file_watches_[f.next_watch_] = FileWatch{node, mask};
    return f.next_watch_++;
  }
  EXPECT_FALSE(f.watching_) << "the fake keeps one directory watch";
  f.watched_ = f.Absolute(path);
  f.watching_ = true;
  f.directory_mask_ = mask;
  f.directory_watch_ = f.next_watch_++;
  return f.directory_watch_;
}

int FakePosixCalls::InotifyRmWatch(int fd, int watch) {
  FakePosixCalls &f = *active_;
  auto it = f.file_watches_.find(watch);
  if (f.Faulted(kInotifyRmWatch, it == f.file_watches_.end() ? kAnyNode : it->second.node))
    return -1;
  const Descriptor *d = f.Lookup(fd);
  if (d == nullptr || d->kind != kWatch)
    return Failure(EBADF);
  if (it == f.file_watches_.end())
    return Failure(EINVAL);
  f.file_watches_.erase(it);
  f.Queue(watch, IN_IGNORED, 0, "");
  return 0;
}

bool FakePosixCalls::HasFileWatch(const std::string &path) const {
  size_t node = FindLink(path);
  for (const auto &entry : file_watches_)
    if (entry.second.node == node)
      return true;
  return false;
}

int FakePosixCalls::Sigaction(int signal, const struct sigaction *action, struct sigaction *old) {
  FakePosixCalls &f = *active_;
  auto it = std::find(f.ignored_.begin(), f.ignored_.end(), signal);
  if (old != nullptr) {
    memset(old, 0, sizeof *old);
    old->sa_handler = it != f.ignored_.end() ? SIG_IGN : SIG_DFL;
  }
  if (action != nullptr && action->sa_handler == SIG_IGN && it == f.ignored_.end())
    f.ignored_.push_back(signal);
  else if (action != nullptr && action->sa_handler != SIG_IGN && it != f.ignored_.end())
    f.ignored_.erase(it);
  return 0;
}

int FakePosixCalls::Sigprocmask(int how, const sigset_t *set, sigset_t *old) {
  FakePosixCalls &f = *active_;
  if (old != nullptr)
    *old = f.blocked_;
  if (set == nullptr)
    return 0;
  for (int signal = 1; signal < 32; signal++) {
    if (!sigismember(set, signal))
      continue;
    if (how == SIG_UNBLOCK)
      sigdelset(&f.blocked_, signal);
    else
      sigaddset(&f.blocked_, signal);
  }
  EXPECT_NE(SIG_SETMASK, how) << "the fake blocks and unblocks";
  return 0;
}

int FakePosixCalls::Signalfd(int, const sigset_t *mask, int) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kSignalfd, kAnyNode))
    return -1;
  f.taken_ = *mask;
  Descriptor d{kStdoutNode, O_RDONLY, std::make_shared<Description>(), kSignals, ""};
  return f.NewDescriptor(d);
}

void FakePosixCalls::Notify(const std::string &path, uint32_t mask, uint32_t cookie) {
  if (!watching_ || !(mask & (directory_mask_ | IN_IGNORED | IN_Q_OVERFLOW)))
    return;
  std::string name;
  if (path != watched_) {
    if (Parent(path) != watched_)
      return;
    name = path.substr(watched_ == "/" ? 1 : watched_.size() + 1);
  }
  Queue(mask & IN_Q_OVERFLOW ? -1 : directory_watch_, mask, cookie, name);
}

void FakePosixCalls::NotifyFile(size_t node, uint32_t mask) {
  for (const auto &entry : file_watches_)
    if (entry.second.node == node && (mask & (entry.second.mask | IN_IGNORED)))
      Queue(entry.first, mask, 0, "");
}

void FakePosixCalls::NotifyAccess(const std::string &path, size_t node, uint32_t mask) {
  Notify(path, mask);
  NotifyFile(node, mask);
}

void FakePosixCalls::Queue(int watch, uint32_t mask, uint32_t cookie, const std::string &name) {
  struct inotify_event event;
  memset(&event, 0, sizeof event);
  event.wd = watch;
  event.mask = mask;
  event.cookie = cookie;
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
  std::string at = Resolve(path, true);
  size_t node = Find(at);
  ASSERT_NE(kAnyNode, node) << path;
  readers_.push_back(Reader{at, node});
  NotifyAccess(at, node, IN_OPEN);
}

// The reader's close is told under the name it opened, whatever the name
// holds by then, and by the file it holds.
void FakePosixCalls::ReaderCloses(const std::string &path) {
  std::string at = Resolve(path, true);
  auto it = std::find_if(readers_.begin(), readers_.end(),
                         [&](const Reader &reader) { return reader.path == at; });
  ASSERT_NE(readers_.end(), it) << path << " is not open";
  size_t node = it->node;
  readers_.erase(it);
  NotifyAccess(at, node, IN_CLOSE_NOWRITE);
  ForgetIfUnused(node);
}

void FakePosixCalls::Rename(const std::string &from, const std::string &to) {
  ASSERT_NE(kAnyNode, FindLink(from)) << from;
  MoveName(Resolve(from, false), Resolve(to, false));
}

void FakePosixCalls::Remove(const std::string &path) {
  ASSERT_NE(kAnyNode, FindLink(path)) << path;
  std::string at = Resolve(path, false);
  size_t node = paths_[at];
  paths_.erase(at);
  Notify(at, IN_DELETE);
  ForgetIfUnused(node);
}

void FakePosixCalls::MoveDirectory(const std::string &from, const std::string &to) {
  std::string source = Absolute(from), target = Absolute(to);
  ASSERT_NE(kAnyNode, FindLink(source)) << from;
  std::map<std::string, size_t> moved;
  for (auto it = paths_.begin(); it != paths_.end();) {
    bool inside = it->first == source || it->first.compare(0, source.size() + 1, source + "/") == 0;
    if (!inside) {
      ++it;
      continue;
    }
    moved[target + it->first.substr(source.size())] = it->second;
    it = paths_.erase(it);
  }
  paths_.insert(moved.begin(), moved.end());
  if (watched_ == source)
    Notify(watched_, IN_MOVE_SELF);
  if (watched_ == source || watched_.compare(0, source.size() + 1, source + "/") == 0)
    watched_ = target + watched_.substr(source.size());
}

void FakePosixCalls::LoseEvents() {
  if (watching_)
    Queue(-1, IN_Q_OVERFLOW, 0, "");  // with no name
}

void FakePosixCalls::RemoveWatchedDirectory() {
  for (auto it = paths_.begin(); it != paths_.end();)
    it = it->first == watched_ || it->first.compare(0, watched_.size() + 1, watched_ + "/") == 0
             ? paths_.erase(it)
             : std::next(it);
  Notify(watched_, IN_DELETE_SELF);
  Notify(watched_, IN_IGNORED);
  watching_ = false;
}

void FakePosixCalls::Signal(int signal) {
  if (std::find(ignored_.begin(), ignored_.end(), signal) != ignored_.end())
    return;
  if (!sigismember(&blocked_, signal)) {
    ADD_FAILURE() << "signal " << signal << " would end the process: it is not blocked";
    return;
  }
  signals_.push_back(signal);
}

void FakePosixCalls::IgnoreSignal(int signal) {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  Sigaction(signal, &ignore, nullptr);
}

bool FakePosixCalls::Blocks(int signal) const {
  return sigismember(&blocked_, signal) == 1;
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

std::string FakePosixCalls::Attribute(const std::string &path, const std::string &name) const {
  size_t node = Find(path);
  if (node == kAnyNode)
    return "<none>";
  auto it = nodes_[node].attributes.find(name);
  return it == nodes_[node].attributes.end() ? "<none>" : it->second;
}

void FakePosixCalls::SetAttribute(const std::string &path, const std::string &name,
                                  const std::string &value) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].attributes[name] = value;
}

void FakePosixCalls::ClearAttributes() {
  for (Node &node : nodes_)
    node.attributes.clear();
}

void FakePosixCalls::RefuseAttributes(const std::string &path, int error) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].attribute_error = error;
}

// As on Linux, user attributes are kept on regular files and directories
// only.
size_t FakePosixCalls::AttributeNode(Call call, const char *path) {
  size_t node = Find(path);
  if (Faulted(call, node))
    return kAnyNode;
  if (node == kAnyNode) {
    errno = ENOENT;
    return kAnyNode;
  }
  if (nodes_[node].attribute_error != 0) {
    errno = nodes_[node].attribute_error;
    return kAnyNode;
  }
  if (nodes_[node].type != S_IFREG && nodes_[node].type != S_IFDIR &&
      (call == kSetxattr || call == kRemovexattr)) {
    errno = EPERM;
    return kAnyNode;
  }
  return node;
}

ssize_t FakePosixCalls::Getxattr(const char *path, const char *name, void *value, size_t size) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kGetxattr, path);
  if (node == kAnyNode)
    return -1;
  auto it = f.nodes_[node].attributes.find(name);
  if (it == f.nodes_[node].attributes.end())
    return Failure(ENODATA);
  if (size == 0)
    return static_cast<ssize_t>(it->second.size());
  if (size < it->second.size())
    return Failure(ERANGE);
  std::copy(it->second.begin(), it->second.end(), static_cast<char *>(value));
  return static_cast<ssize_t>(it->second.size());
}

int FakePosixCalls::Setxattr(const char *path, const char *name, const void *value, size_t size,
                             int) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kSetxattr, path);
  if (node == kAnyNode)
    return -1;
  f.nodes_[node].attributes[name].assign(static_cast<const char *>(value), size);
  return 0;
}

int FakePosixCalls::Removexattr(const char *path, const char *name) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kRemovexattr, path);
  if (node == kAnyNode)
    return -1;
  return f.nodes_[node].attributes.erase(name) == 1 ? 0 : Failure(ENODATA);
}

ssize_t FakePosixCalls::Listxattr(const char *path, char *list, size_t size) {
  FakePosixCalls &f = *active_;
  size_t node = f.AttributeNode(kListxattr, path);
  if (node == kAnyNode)
    return -1;
  std::string names;
  for (const auto &attribute : f.nodes_[node].attributes)
    names += attribute.first + std::string(1, '\0');
  if (size == 0)
    return static_cast<ssize_t>(names.size());
  if (size < names.size())
    return Failure(ERANGE);
  std::copy(names.begin(), names.end(), list);
  return static_cast<ssize_t>(names.size());
}

int FakePosixCalls::Fsync(int fd) {
  FakePosixCalls &f = *active_;
  return f.Enter(kFsync, fd) == nullptr ? -1 : 0;
}
