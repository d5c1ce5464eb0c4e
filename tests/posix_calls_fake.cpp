// The twin's files, names and descriptors, the faults it injects, and its tables of calls.
#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

// The call tables hold plain function pointers, which carry no object, so the static functions
// find their state here. It is null while no fake lives, and calling one of them then would go
// through a null pointer.
FakePosixCalls *FakePosixCalls::active_ = nullptr;

// clang-format off
const PosixCalls FakePosixCalls::kCalls = {
    FakePosixCalls::Open,  FakePosixCalls::Read,  FakePosixCalls::Write,
    FakePosixCalls::Lseek, FakePosixCalls::Close, FakePosixCalls::Fstat,
    FakePosixCalls::Stat,  FakePosixCalls::Getcwd, FakePosixCalls::Flock,
    FakePosixCalls::Ftruncate, FakePosixCalls::Dup, FakePosixCalls::Unlink,
    FakePosixCalls::Poll, FakePosixCalls::ClockGettime, FakePosixCalls::Nanosleep,
    FakePosixCalls::Getxattr, FakePosixCalls::Setxattr, FakePosixCalls::Removexattr,
    FakePosixCalls::Listxattr, FakePosixCalls::Fsync, FakePosixCalls::Sigaction,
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
    FakePosixCalls::Getpwuid, FakePosixCalls::Getgrgid, FakePosixCalls::Fdopendir,
    FakePosixCalls::Readdir, FakePosixCalls::Closedir,
};
// clang-format on

FakePosixCalls::FakePosixCalls() {
  // A second fake would take over active_, and whichever died first would put the host tables back
  // under the other.
  EXPECT_EQ(nullptr, active_) << "one fake file system at a time";
  active_ = this;
  ActivePosixCalls = &kCalls;
  ActivePosixFollowCalls = &kFollowCalls;
  sigemptyset(&blocked_);
  sigemptyset(&taken_);
  // These two must stay the first nodes: ForgetIfUnused takes every index up to kStderrNode as
  // permanent. They have no entry in paths_, so no path leads to them.
  nodes_.resize(2);  // standard output and standard error, pipes
  nodes_[kStdoutNode].type = S_IFIFO;
  nodes_[kStderrNode].type = S_IFIFO;
  // The root comes third, at index 2, and so gets inode 102. It must exist before any other path
  // is added, because AddNode looks for parents.
  AddNode("/", S_IFDIR);
  // Each descriptor gets a Description, and with it an offset, of its own. The empty path keeps
  // Close from sending an event for them.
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
  // With cwd "/home", the path "a/../b/" becomes "/home/a/../b/" and then "/home/b". The folding
  // works on the text alone, before any link is followed, so "link/.." is the directory that holds
  // link. A ".." at the root stays at the root.
  std::string whole = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= whole.size()) {
    // At the last component find() gives npos, which min() turns into the length; start then
    // passes the length and ends the loop. The empty parts that a double or a final slash gives
    // are skipped below.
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

std::string FakePosixCalls::Parent(const std::string &at) {
  return at.substr(0, std::max<size_t>(at.rfind('/'), 1));
}

// Each pass replaces the first link on the way, until none is left.
std::string FakePosixCalls::Resolve(const std::string &path, bool follow_last) const {
  std::string at = Absolute(path);
  // Up to 40 links are followed and the 41st pass finds none left. A longer chain or a loop ends
  // with an empty string, which is no key of paths_, so Find reports nothing and OpenAbsolute can
  // say ELOOP.
  for (int hops = 0; hops <= 40; hops++) {
    size_t end = 0;
    bool followed = false;
    // Tests "/d", "/d/link", "/d/link/x" in turn. If link holds "real", at becomes "/d/real/x" and
    // the search starts over from the front, since the new text may hold links of its own. Without
    // follow_last the whole path is exempt, but links in front of its last component are still
    // followed.
    while (end < at.size() && !followed) {
      end = std::min(at.find('/', end + 1), at.size());
      auto it = paths_.find(at.substr(0, end));
      if (it == paths_.end() || nodes_[it->second].type != S_IFLNK ||
          (end == at.size() && !follow_last))
        continue;
      const std::string &target = nodes_[it->second].bytes;
      // A relative target counts from the directory that holds the link, not from cwd. Under the
      // root this gives "//real", and Absolute folds the double slash.
      std::string base = target[0] == '/' ? target : Parent(at.substr(0, end)) + "/" + target;
      at = Absolute(base + at.substr(end));
      followed = true;
    }
    if (!followed)
      return at;
  }
  return "";
}

// Not found is kAnyNode, the value that in a Fault means whatever file; it must be tested for
// before nodes_ is indexed.
size_t FakePosixCalls::Find(const std::string &path) const {
  if (path.empty())
    return kAnyNode;  // names nothing, as on Linux
  auto it = paths_.find(Resolve(path, true));
  return it == paths_.end() ? kAnyNode : it->second;
}

// For calls that act on the name itself, such as unlink, rename and lstat: a link at the end is
// returned as the link, even when it leads nowhere.
size_t FakePosixCalls::FindLink(const std::string &path) const {
  if (path.empty())
    return kAnyNode;
  auto it = paths_.find(Resolve(path, false));
  return it == paths_.end() ? kAnyNode : it->second;
}

// A file with several names gives the first one met in paths_, and one whose names are all gone
// gives an empty string.
std::string FakePosixCalls::PathOf(size_t node) const {
  for (const auto &entry : paths_)
    if (entry.second == node)
      return entry.first;
  return "";
}

// The directory's name is looked up afresh at each call, so a descriptor opened before
// MoveDirectory leads to the new place. An absolute name ignores dir, and a number that is no open
// descriptor leads below "/nonexistent".
std::string FakePosixCalls::AtPath(int dir, const char *name) const {
  if (name[0] == '/')
    return name;
  auto it = fds_.find(dir);
  std::string base = it == fds_.end() ? std::string("/nonexistent") : PathOf(it->second.node);
  return Absolute(base + "/" + name);
}

// Makes or resets the node at path and creates missing parents on the way, by mutual recursion
// with AddDirectory. nodes_ may grow here, so a reference to a Node has to be taken after the
// call.
size_t FakePosixCalls::AddNode(const std::string &path, mode_t type) {
  std::string at = Absolute(path);
  // The root is its own parent, so without this test adding it would recurse without end.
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
    // The inode follows from the index: node 7 gets 107, and a reused place gets its old number
    // again. SetIdentity can change it later.
    nodes_[node].inode = static_cast<ino_t>(100 + node);
    paths_[at] = node;
  }
  // Content, locks, attributes and planned read or write failures all start over, while
  // descriptors already open go on pointing at this node.
  Node fresh;  // what was there before goes, but for its identity
  fresh.type = type;
  fresh.owner = uid;
  fresh.perms = type == S_IFDIR ? 0755 : 0644;
  fresh.device = nodes_[node].device;
  fresh.inode = nodes_[node].inode;
  nodes_[node] = fresh;
  return node;
}

// Leaves anything that already stands there as it is, where AddNode would reset its mode, owner
// and attributes.
void FakePosixCalls::AddDirectory(const std::string &path) {
  if (Find(path) == kAnyNode)
    AddNode(path, S_IFDIR);
}

void FakePosixCalls::AddFile(const std::string &path, const std::string &bytes) {
  nodes_[AddNode(path, S_IFREG)].bytes = bytes;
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

// Until the clock reaches reads_from_ms the FIFO takes capacity bytes and is then full. From that
// time on FifoRoom empties it whenever it is asked.
void FakePosixCalls::SlowReader(const std::string &path, size_t capacity, long long reads_from_ms) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].fifo_capacity = capacity;
  nodes_[node].reads_from_ms = reads_from_ms;
}

// With a write_error of 0 the device swallows what is written and keeps none of it; otherwise
// every write to it fails with that error.
void FakePosixCalls::AddDevice(const std::string &path, int write_error) {
  nodes_[AddNode(path, S_IFCHR)].write_error = write_error;
}

// Both names then share one node, and so its bytes, mode, locks and attributes. ForgetIfUnused
// keeps the node until neither name nor descriptor is left.
void FakePosixCalls::Link(const std::string &existing, const std::string &path) {
  size_t node = Find(existing);
  ASSERT_NE(kAnyNode, node) << existing;
  paths_[Absolute(path)] = node;
}

// The target is kept as text in bytes and looked up only when Resolve meets the link, so it may
// lead nowhere or be created later.
void FakePosixCalls::Symlink(const std::string &target, const std::string &path) {
  nodes_[AddNode(path, S_IFLNK)].bytes = target;
}

bool FakePosixCalls::IsSymlink(const std::string &path) const {
  size_t node = FindLink(path);
  return node != kAnyNode && nodes_[node].type == S_IFLNK;
}

// Goes through FindLink, as SetMode, OwnerOf and ModeOf do: for a link it is the link's own owner
// that changes, not its target's.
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

// Only what stat reports changes. Lookups go by index, so two files given the same device and
// inode stay two files. A later AddNode on this path keeps the identity.
void FakePosixCalls::SetIdentity(const std::string &path, dev_t device, ino_t inode) {
  size_t node = Find(path);
  ASSERT_NE(kAnyNode, node) << path;
  nodes_[node].device = device;
  nodes_[node].inode = inode;
}

// For a FIFO this is all that was written to it: the pretended reader clears fifo_pending but
// leaves the bytes.
std::string FakePosixCalls::Bytes(const std::string &path) const {
  size_t node = Find(path);
  return node == kAnyNode ? "<missing>" : nodes_[node].bytes;
}

bool FakePosixCalls::Exists(const std::string &path) const {
  return Find(path) != kAnyNode;
}

// nth counts from 1 and the fault keeps how many matching calls to let pass: with 3 it stores 2,
// the first two calls bring it to 0, and the third fails. The path is looked up now, so the fault
// stays with the file when that is renamed. An empty path matches calls on whatever file.
void FakePosixCalls::FailCall(Call call, int nth, int error, const std::string &path) {
  size_t node = kAnyNode;
  if (!path.empty()) {
    node = Find(path);
    ASSERT_NE(kAnyNode, node) << path;
  }
  faults_.push_back(Fault{call, nth - 1, error, node});
}

// Not used up like a fault from FailCall: the bytes in front of at can be read, and every read
// from there on fails.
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
  // Failing calls are counted too, as the count comes before the search.
  counts_[call]++;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || (it->node != kAnyNode && it->node != node))
      continue;
    // A call that fails ends the search, so faults further down the list do not count it. Two
    // faults that are both set for the next call therefore fail two calls in a row, each being
    // erased once it has fired.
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

bool FakePosixCalls::SameDescription(int a, int b) const {
  auto first = fds_.find(a), second = fds_.find(b);
  return first != fds_.end() && second != fds_.end() && first->second.open == second->second.open;
}

int FakePosixCalls::SharingDescriptor(int fd) const {
  for (const auto &entry : fds_)
    if (entry.first != fd && SameDescription(entry.first, fd))
      return entry.first;
  return -1;
}

// The common start of calls on a descriptor: null means that errno is set and the caller just
// returns -1. refused_mode is the access mode that cannot serve the call, O_WRONLY for Read and
// O_RDONLY for Write. The fault comes first, so a call on a bad descriptor is counted as well and
// can meet a fault that names no file.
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

int FakePosixCalls::Failure(int error) {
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

// The owner's bits for its owner, the others' for everyone else (the fake
// has no groups); the superuser may write any file.
bool FakePosixCalls::MayWrite(const Node &node) const {
  // With 0644 the owner's bits are 6, which hold the write bit 2, and the others' are 4, which do
  // not. An owner is judged by the owner's bits alone: 0466 refuses the owner but lets others
  // write.
  mode_t bits = node.owner == uid ? node.perms >> 6 : node.perms;
  return uid == 0 || node.type != S_IFREG || (bits & 02) != 0;
}

int FakePosixCalls::NewDescriptor(const Descriptor &d) {
  // The lowest free number is taken, as POSIX promises. 0 to 2 are never free, since Close leaves
  // them in fds_.
  int fd = 3;
  while (fds_.count(fd) != 0)
    fd++;
  fds_[fd] = d;
  return fd;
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
