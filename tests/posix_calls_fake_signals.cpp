// The twin's signals, its poll() and its virtual clock.
#include "posix_calls_fake.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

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

bool FakePosixCalls::Ignores(int signal) const {
  return std::find(ignored_.begin(), ignored_.end(), signal) != ignored_.end();
}

bool FakePosixCalls::Blocks(int signal) const {
  return sigismember(&blocked_, signal) == 1;
}

void FakePosixCalls::At(long long ms, std::function<void()> action) {
  timeline_.emplace(ms, std::move(action));
}

int FakePosixCalls::ClockGettime(clockid_t clock, struct timespec *now) {
  FakePosixCalls &f = *active_;
  if (f.Faulted(kClockGettime, kAnyNode))
    return -1;
  long long ms = f.now_ms + (clock == CLOCK_REALTIME ? f.wall_offset_ms : 0);
  now->tv_sec = static_cast<time_t>(ms / 1000);
  now->tv_nsec = static_cast<long>(ms % 1000 * 1000000);
  return 0;
}

int FakePosixCalls::Nanosleep(const struct timespec *duration, struct timespec *) {
  FakePosixCalls &f = *active_;
  f.now_ms += duration->tv_sec * 1000 + duration->tv_nsec / 1000000;
  return 0;
}
