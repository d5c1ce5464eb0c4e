// An in-memory file system in place of the POSIX calls beneath the host's
// file access.  While one exists it is the active table; the C library's
// comes back when it goes.
//
// Files live under absolute paths ("." and ".." are folded, a relative path
// is taken from cwd), and one that is created needs its directory.  Symbolic
// links are followed as the kernel follows them, but for the calls and flags
// that do not; a directory's descriptor names it wherever it is moved.
// An open for writing of a regular file needs its owner's write bit, or for
// another user the others' (there are no groups), unless the process is the
// superuser (uid 0); no user has an entry in the user and group databases.
// A file's link count is the number of its names.  Signals that the process blocks wait for its
// signal descriptor. Descriptors 0 to 2 are open, and stay open when closed, so that a test can run
// a program again in one process; what is written to 1 and 2 is kept.  Any call can be made to
// fail, the Nth of its kind or the Nth on one file, and a read or write can fail when it reaches a
// given byte of a file.
//
// Its calls are in one file for each seam of the host: posix_calls_fake.cpp (the files, names and
// descriptors themselves, the faults, the tables), _files (the calls on files), _follow (the
// follower's own calls), _watch, _signals (signals, poll and the clock) and _attributes.
// posix_calls_contract_test.cpp holds them to the kernel.
#ifndef QUENTO_TESTS_POSIX_CALLS_FAKE_H_
#define QUENTO_TESTS_POSIX_CALLS_FAKE_H_

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <stdio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/posix_calls.h"

// What a follower writes into its lock file: "PID STARTTIME TAGLINE", each
// field of a fixed width.
inline std::string HolderText(long pid, unsigned long long start, const std::string &tagline) {
  char text[64];
  snprintf(text, sizeof text, "%10ld %20llu %5s\n", pid, start, tagline.c_str());
  return text;
}

class FakePosixCalls {
 public:
  enum Call {
    kOpen,
    kRead,
    kWrite,
    kLseek,
    kClose,
    kFstat,
    kStat,
    kGetcwd,
    kFlock,
    kFtruncate,
    kDup,
    kUnlink,
    kPoll,
    kClockGettime,
    kInotifyInit,
    kInotifyAddWatch,
    kInotifyRmWatch,
    kSignalfd,
    kOpenat,
    kFstatat,
    kRenameat,  // renameat() and renameat2() alike
    kUnlinkat,
    kFchmod,
    kLockOpenFile,
    kGetxattr,
    kSetxattr,
    kRemovexattr,
    kListxattr,
    kFsync,
    kMkdir,
    kPwrite,
    kReaddir,
    kCallKinds
  };

  FakePosixCalls();
  ~FakePosixCalls();
  FakePosixCalls(const FakePosixCalls &) = delete;
  FakePosixCalls &operator=(const FakePosixCalls &) = delete;

  // Each adds its directories as well, and replaces what path named before,
  // its faults included.
  void AddDirectory(const std::string &path);
  void AddFile(const std::string &path, const std::string &bytes);
  // A FIFO; what is written to it is kept as its bytes.  Without a reader a
  // writing open that does not wait fails with ENXIO.
  void AddFifo(const std::string &path, bool has_reader);
  // The FIFO at path holds capacity bytes that its reader has not taken, and
  // the reader takes none before the clock reaches reads_from_ms (-1: never).
  // A write that would then block fails the test: only a descriptor without
  // O_NONBLOCK can block, and poll() is the way to wait.
  void SlowReader(const std::string &path, size_t capacity, long long reads_from_ms);
  // A character device whose writes fail with write_error, or succeed and
  // vanish with 0 (as /dev/full and /dev/null do).
  void AddDevice(const std::string &path, int write_error);
  // A second name for the file at existing.
  void Link(const std::string &existing, const std::string &path);
  // A symbolic link at path to target, which may be relative to its directory.
  void Symlink(const std::string &target, const std::string &path);
  // Whether path is a symbolic link, not followed.
  bool IsSymlink(const std::string &path) const;
  // The extended attribute name ("user.N") of the file at path, links
  // followed; "<none>" when it has none of that name.
  std::string Attribute(const std::string &path, const std::string &name) const;
  void SetAttribute(const std::string &path, const std::string &name, const std::string &value);
  // Every file's attributes go.
  void ClearAttributes();
  // Attribute calls on path fail with error, as on a file system without them.
  void RefuseAttributes(const std::string &path, int error);
  // The owner and permission bits of the file at path.
  void SetOwner(const std::string &path, uid_t owner);
  void SetMode(const std::string &path, mode_t mode);
  uid_t OwnerOf(const std::string &path) const;
  mode_t ModeOf(const std::string &path) const;
  // The process's effective user, umask and id.
  uid_t uid = 1000;
  mode_t umask = 022;
  pid_t pid = 4242;
  // A process with its start time, as /proc/PID/stat gives it (and
  // /proc/self/stat, for this process's pid).
  void AddProcess(pid_t process, unsigned long long start);
  // Sets the device and inode number that stat reports for path.
  void SetIdentity(const std::string &path, dev_t device, ino_t inode);

  // Another process holds the lock of path, flock()'s and the open file
  // description's alike, until the clock reaches release_ms, or for good
  // with -1.
  void HoldLock(const std::string &path, long long release_ms);
  // Runs action each time this process lets go of the flock() of path's
  // file: when another process could take it.
  void WhenUnlocked(const std::string &path, std::function<void()> action);
  // Locking path fails with error, as on a file system without locks.
  void RefuseLocks(const std::string &path, int error);
  // The monotonic clock, in milliseconds; a sleep moves it on.
  long long now_ms = 1000;

  // What other programs do to files, as the watch on their directory sees
  // it (nothing reaches a watch on another directory), and a watch on the
  // file itself, whatever its names (a file watch is the file's, and goes
  // with it, as inotify's does).  As the kernel does, an event alike the
  // last one queued and not yet read is merged with it.
  // A reader holds the file that was at path when it opened it until it
  // closes it (the first reader of that path to close).
  void ReaderOpens(const std::string &path);
  void ReaderCloses(const std::string &path);
  void Rename(const std::string &from, const std::string &to);
  void Remove(const std::string &path);
  void LoseEvents();              // the watch's queue overflows
  void RemoveWatchedDirectory();  // and with it the watch
  // Moves a directory and all it holds, as another program's rename does:
  // the watch goes with it, and tells only when it is the watched one.
  void MoveDirectory(const std::string &from, const std::string &to);
  // A signal sent to the process: held for its signal descriptor when the
  // process blocks it, dropped when it ignores it, and a failure of the test
  // otherwise, since it would end the process.
  void Signal(int signal);
  // The process ignores signal, as under nohup.
  void IgnoreSignal(int signal);
  // Whether the process blocks signal now.
  bool Blocks(int signal) const;
  // Whether the process ignores signal now.
  bool Ignores(int signal) const;
  // Runs action once the clock reaches ms, while the program waits in poll().
  // A poll that would wait for ever, with no action left, fails the test.
  void At(long long ms, std::function<void()> action);
  // The directory that a watch was put on, or "".
  const std::string &Watched() const { return watched_; }
  // The file watches there are, and whether the file at path has one.
  size_t FileWatches() const { return file_watches_.size(); }
  bool HasFileWatch(const std::string &path) const;

  // The bytes of the file at path, or "<missing>".
  std::string Bytes(const std::string &path) const;
  bool Exists(const std::string &path) const;
  // What was written to standard output.
  std::string StandardOutput() const { return nodes_[kStdoutNode].bytes; }
  std::string StandardError() const { return nodes_[kStderrNode].bytes; }
  // Descriptors open besides 0 to 2.
  size_t OpenDescriptors() const { return fds_.size() - 3; }
  // Calls of a kind made so far.
  int Count(Call call) const { return counts_[call]; }

  // The nth call of that kind from now on (1: the next) fails with error;
  // with a path, the nth such call on that file.  A close that fails still
  // closes, as on Linux.
  void FailCall(Call call, int nth, int error, const std::string &path = "");
  // A read of path gets the bytes before byte at, then fails with error, as
  // at a bad block; a write stops at byte at the same way, as on a full disk.
  void FailReadAt(const std::string &path, size_t at, int error);
  void FailWriteAt(const std::string &path, size_t at, int error);

  std::string cwd = "/";

 private:
  struct Node {
    mode_t type = S_IFREG;
    mode_t perms = 0644;
    uid_t owner = 0;
    std::string bytes;  // a link's target
    dev_t device = 1;
    ino_t inode = 0;
    int write_error = 0;  // a device's
    size_t read_fail_at = static_cast<size_t>(-1);
    size_t write_fail_at = static_cast<size_t>(-1);
    int read_error = 0, write_fail_error = 0;
    bool fifo_reader = false;
    size_t fifo_capacity = static_cast<size_t>(-1);
    size_t fifo_pending = 0;      // written, not yet taken by the reader
    long long reads_from_ms = 0;  // -1: the reader never takes any
    // A descriptor of the open file description that holds its flock(),
    // and of the one that holds its open file description's lock: the
    // locks are the description's, whichever of its descriptors took them.
    int lock_fd = -1;
    int ofd_lock_fd = -1;
    long long other_lock_until = 0;  // another process's lock, -1 for good
    int lock_error = 0;
    std::map<std::string, std::string> attributes;
    int attribute_error = 0;
  };
  enum Kind { kFile, kWatch, kSignals };
  // What open() made: a dup() shares it, its offset included.
  struct Description {
    off_t offset = 0;
  };
  struct Descriptor {
    size_t node;
    int flags;
    std::shared_ptr<Description> open = std::make_shared<Description>();
    Kind kind = kFile;
    std::string path;  // absolute, as it was opened
  };
  struct Fault {
    Call call;
    int remaining;  // matching calls still to pass before the one that fails
    int error;
    size_t node;  // kAnyNode for any file
  };
  enum : size_t { kStdoutNode = 0, kStderrNode = 1, kAnyNode = static_cast<size_t>(-1) };

  // The directory that holds the file at an absolute path.
  static std::string Parent(const std::string &at);
  // The result of a call that fails with error.
  static int Failure(int error);
  std::string Absolute(const std::string &path) const;
  // The absolute path that path comes to once its links are followed, the
  // last one only when follow_last; "" when they loop.
  std::string Resolve(const std::string &path, bool follow_last) const;
  size_t Find(const std::string &path) const;      // kAnyNode when absent
  size_t FindLink(const std::string &path) const;  // the same, a last link not followed
  // Where a name given to an *at() call lies: beside the directory of dir.
  std::string AtPath(int dir, const char *name) const;
  std::string PathOf(size_t node) const;
  size_t AddNode(const std::string &path, mode_t type);
  int OpenAbsolute(const std::string &path, int flags, mode_t mode, Call call);
  // Whether this process may open the file of node for writing.
  bool MayWrite(const Node &node) const;
  bool Faulted(Call call, size_t node);
  Descriptor *Lookup(int fd);
  // Whether descriptors a and b are one open file description, as dup()
  // makes them; and another descriptor of fd's, or -1.
  bool SameDescription(int a, int b) const;
  int SharingDescriptor(int fd) const;
  // The descriptor of a call on fd, once the call is counted and its faults
  // applied; null, with errno set, when it fails first, also for a
  // descriptor open in refused_mode (O_RDONLY, O_WRONLY; -1: none).
  Descriptor *Enter(Call call, int fd, int refused_mode = -1);
  void StatOf(size_t node, struct stat *st) const;
  // Room in a FIFO's buffer once its reader has taken what it takes by now.
  size_t FifoRoom(Node &node) const;
  int NewDescriptor(const Descriptor &d);
  // Queues an event for path when its directory is watched and asks for it
  // (for the directory itself with an empty name).
  void Notify(const std::string &path, uint32_t mask, uint32_t cookie = 0);
  // And for the file watches of node, without a name.
  void NotifyFile(size_t node, uint32_t mask);
  void Queue(int watch, uint32_t mask, uint32_t cookie, const std::string &name);
  // An open or close of node at path, as both watches see it.
  void NotifyAccess(const std::string &path, size_t node, uint32_t mask);
  // The node that a watch is asked for at path: "/proc/self/fd/N" is the
  // file open as N, "/proc/self/fd/N/NAME" NAME in the directory open as N.
  size_t WatchTarget(const std::string &path, bool follow) const;
  void MoveName(const std::string &from, const std::string &to);
  void ForgetIfUnused(size_t node);
  // Whether a poll on fds is answered now; and the next clock time at which
  // it may be, -1 for never.
  int Ready(struct pollfd *fds, nfds_t count);
  long long NextChange() const;

  static int Open(const char *path, int flags, mode_t mode);
  static ssize_t Read(int fd, void *buf, size_t n);
  static ssize_t Write(int fd, const void *buf, size_t n);
  static off_t Lseek(int fd, off_t offset, int whence);
  static int Close(int fd);
  static int Fstat(int fd, struct stat *st);
  static int Stat(const char *path, struct stat *st);
  static char *Getcwd(char *buf, size_t size);
  static int Flock(int fd, int operation);
  static int Ftruncate(int fd, off_t length);
  static int Dup(int fd);
  static int Unlink(const char *path);
  static int Poll(struct pollfd *fds, nfds_t count, int timeout_ms);
  static int Lstat(const char *path, struct stat *st);
  static ssize_t Readlink(const char *path, char *buf, size_t size);
  static int Openat(int dir, const char *name, int flags, mode_t mode);
  static int Fstatat(int dir, const char *name, struct stat *st, int flags);
  static int Renameat(int from_dir, const char *from, int to_dir, const char *to);
  static int Renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags);
  static int Unlinkat(int dir, const char *name, int flags);
  static int Fchmod(int fd, mode_t mode);
  static int Mkdir(const char *path, mode_t mode);
  static mode_t Umask(mode_t mask);
  static uid_t Geteuid();
  static pid_t Getpid();
  static int LockOpenFile(int fd, int command, struct flock *lock);
  static int InotifyInit1(int flags);
  static int InotifyAddWatch(int fd, const char *path, uint32_t mask);
  static int InotifyRmWatch(int fd, int watch);
  static int Sigaction(int signal, const struct sigaction *action, struct sigaction *old);
  static int Sigprocmask(int how, const sigset_t *set, sigset_t *old);
  static int Signalfd(int fd, const sigset_t *mask, int flags);
  static ssize_t Pwrite(int fd, const void *buf, size_t n, off_t offset);
  static struct passwd *Getpwuid(uid_t uid);
  static struct group *Getgrgid(gid_t gid);
  static DIR *Fdopendir(int fd);
  static struct dirent *Readdir(DIR *dir);
  static int Closedir(DIR *dir);
  static int ClockGettime(clockid_t clock, struct timespec *now);
  static int Nanosleep(const struct timespec *duration, struct timespec *left);
  static ssize_t Getxattr(const char *path, const char *name, void *value, size_t size);
  static int Setxattr(const char *path, const char *name, const void *value, size_t size,
                      int flags);
  static int Removexattr(const char *path, const char *name);
  static ssize_t Listxattr(const char *path, char *list, size_t size);
  static int Fsync(int fd);
  // The node of an attribute call on path, or kAnyNode with errno set.
  size_t AttributeNode(Call call, const char *path);

  static FakePosixCalls *active_;
  static const PosixCalls kCalls;
  static const PosixFollowCalls kFollowCalls;
  std::vector<Node> nodes_;
  std::vector<size_t> free_nodes_;  // places of files that are gone
  std::map<std::string, size_t> paths_;
  std::map<int, Descriptor> fds_;
  std::vector<Fault> faults_;
  std::string watched_;          // the watched directory
  bool watching_ = false;        // and the watch is on
  int directory_watch_ = -1;     // its number
  uint32_t directory_mask_ = 0;  // and what it asks for
  struct FileWatch {
    size_t node;
    uint32_t mask;
  };
  std::map<int, FileWatch> file_watches_;  // by number
  int next_watch_ = 1;                     // never given again, as the kernel does
  struct Reader {
    std::string path;  // as it opened it, links followed
    size_t node;
  };
  std::vector<Reader> readers_;   // other programs' opens, not yet closed
  std::string watch_events_;      // queued inotify events, as read() gives them
  std::vector<int> signals_;      // pending for the signal descriptor
  sigset_t blocked_;              // the process's signal mask
  sigset_t taken_;                // the signal descriptor's
  std::vector<int> ignored_;      // signals the process ignores
  uint32_t next_cookie_ = 1;      // of a rename's two events
  long long last_action_ms_ = 0;  // of the timeline
  std::multimap<long long, std::function<void()>> timeline_;
  std::map<size_t, std::function<void()>> unlocked_;  // WhenUnlocked's, by node
  // A directory stream: its descriptor, the names it held when opened, and
  // the entry that the last read gave.
  struct DirectoryStream {
    int fd;
    std::vector<std::string> names;
    size_t next = 0;
    struct dirent entry;
  };
  std::vector<std::unique_ptr<DirectoryStream>> streams_;
  int counts_[kCallKinds] = {};
};

#endif  // QUENTO_TESTS_POSIX_CALLS_FAKE_H_
