// The twin's inotify watches, and what other programs do to files as the watches see it.
#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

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
  ForgetIfUnused(node);  // its watches end first, as in Unlink()
  Notify(at, IN_DELETE);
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
