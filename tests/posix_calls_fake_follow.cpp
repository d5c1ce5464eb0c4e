// The twin's calls that only the follower makes: the *at() calls on its directory, the rename and
// exchange, links, modes, the open file description's lock and the lock file's holder.
#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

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

// The stream takes the descriptor, and lists the names that the directory
// holds then, "." and ".." first, the others in the order of their bytes.
DIR *FakePosixCalls::Fdopendir(int fd) {
  FakePosixCalls &f = *active_;
  Descriptor *d = f.Lookup(fd);
  if (d == nullptr || d->kind != kFile) {
    errno = EBADF;
    return nullptr;
  }
  if (f.nodes_[d->node].type != S_IFDIR) {
    errno = ENOTDIR;
    return nullptr;
  }
  auto stream = std::make_unique<DirectoryStream>();
  stream->fd = fd;
  stream->names = {".", ".."};
  const std::string dir = f.PathOf(d->node);
  for (const auto &entry : f.paths_)
    if (entry.first != "/" && entry.first != dir && Parent(entry.first) == dir)
      stream->names.push_back(entry.first.substr(entry.first.rfind('/') + 1));
  f.streams_.push_back(std::move(stream));
  return reinterpret_cast<DIR *>(f.streams_.back().get());
}

struct dirent *FakePosixCalls::Readdir(DIR *dir) {
  FakePosixCalls &f = *active_;
  auto *stream = reinterpret_cast<DirectoryStream *>(dir);
  if (f.Faulted(kReaddir, f.Lookup(stream->fd) ? f.Lookup(stream->fd)->node : kAnyNode))
    return nullptr;
  if (stream->next == stream->names.size())
    return nullptr;
  const std::string &name = stream->names[stream->next++];
  memset(&stream->entry, 0, sizeof stream->entry);
  name.copy(stream->entry.d_name, sizeof stream->entry.d_name - 1);
  return &stream->entry;
}

int FakePosixCalls::Closedir(DIR *dir) {
  FakePosixCalls &f = *active_;
  auto *stream = reinterpret_cast<DirectoryStream *>(dir);
  int fd = stream->fd;
  f.streams_.erase(std::find_if(f.streams_.begin(), f.streams_.end(),
                                [stream](const auto &s) { return s.get() == stream; }));
  return Close(fd);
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
  const std::string named = f.Resolve(at, false);
  f.paths_.erase(named);
  f.ForgetIfUnused(node);  // its watches end first, as in Unlink()
  f.Notify(named, IN_DELETE);
  return 0;
}

// A rename takes the name whatever stood there, a link included; the watch
// sees the two halves with one cookie, and then the end of the replaced
// file's watches, when nothing holds it.
void FakePosixCalls::MoveName(const std::string &from, const std::string &to) {
  size_t node = paths_[from];
  auto there = paths_.find(to);
  size_t replaced = there == paths_.end() ? kAnyNode : there->second;
  paths_.erase(from);
  paths_[to] = node;
  uint32_t cookie = next_cookie_++;
  Notify(from, IN_MOVED_FROM, cookie);
  Notify(to, IN_MOVED_TO, cookie);
  if (replaced != kAnyNode && replaced != node)
    ForgetIfUnused(replaced);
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
               (node.ofd_lock_fd >= 0 && !f.SameDescription(node.ofd_lock_fd, fd));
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
