// The follower's rules as timelines: what the watches report, each event
// with its watch's number and its cookie, the follower's own signatures
// among it, and when the next signature is then due.  The directory's watch
// is 1; the file under the name at the start has watch 2.
#include "sig/follow_rules.h"

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum { kDirectory = 1, kStart = 2 };

// One thing that happens at ms: an event of watch for name, or the
// follower's own signature, written (its file's watch is watch) or failed.
// For an arrival, watch is the number that the file under the name has
// when the follower asks, -1 for none.
enum What { kOpen, kCloseRead, kCloseWrite, kArrive, kLeave, kOverflow, kWritten, kFailed };
struct Moment {
  long long ms;
  What what;
  int watch = kStart;
  const char *name = "";
  unsigned cookie = 0;
};

// Moments are played in the order listed, without sorting, and several may share one ms. The due
// time is a point on the same clock, not a delay: a read closed at 100 gives 300.
struct Timeline {
  const char *what;
  std::vector<Moment> moments;
  long long due;  // after the last moment; -1: none
};

HostWatchEvent Event(const Moment &m) {
  static const HostWatchKind kKinds[] = {kHostWatchOpened,      kHostWatchClosedRead,
                                         kHostWatchClosedWrite, kHostWatchArrived,
                                         kHostWatchLeft,        kHostWatchOverflow};
  HostWatchEvent event;
  event.kind = kKinds[m.what];
  bool of_name = m.what == kArrive || m.what == kLeave;
  event.watch = of_name ? kDirectory : m.what == kOverflow ? -1 : m.watch;
  event.cookie = m.cookie;
  snprintf(event.name, sizeof event.name, "%s", of_name && m.name[0] == '\0' ? "sig" : m.name);
  return event;
}

// The rules after the moments, and the watches that they had removed.
struct Outcome {
  FollowState rules;
  std::vector<int> unwatched;
};

Outcome After(const std::vector<Moment> &moments) {
  Outcome out{FollowFromStart(kStart), {}};
  for (const Moment &m : moments) {
    if (m.what == kWritten) {
      FollowWritten(&out.rules, m.watch);
      continue;
    }
    if (m.what == kFailed) {
      FollowFailed(&out.rules, m.ms);
      continue;
    }
    FollowAsk ask = FollowTake(&out.rules, Event(m), "sig", m.ms);
    if (ask.watch_name) {
      FollowAsk then = FollowWatched(&out.rules, m.watch);
      EXPECT_FALSE(then.watch_name);
      if (then.unwatch >= 0)
        out.unwatched.push_back(then.unwatch);
    }
    if (ask.unwatch >= 0)
      out.unwatched.push_back(ask.unwatch);
  }
  return out;
}

TEST(FollowState, WhenTheNextSignatureIsDue) {
  const Timeline timelines[] = {
      {"nothing yet", {}, -1},
      {"a read", {{100, kOpen}, {100, kCloseRead}}, 300},
      {"reads within the quiet time share one signature",
       {{100, kOpen}, {100, kCloseRead}, {250, kOpen}, {250, kCloseRead}},
       450},
      {"merged opens: both closes count",
       {{100, kOpen}, {100, kCloseRead}, {180, kCloseRead}},
       380},
      {"a close after writing is no read (--peek -o, : >>)",
       {{100, kOpen}, {100, kCloseWrite}},
       -1},
      {"a close without an open of the file since it came is no read", {{100, kCloseRead}}, -1},
      {"the directory's opens and closes of the name are no reads",
       {{100, kOpen, kDirectory, "sig"}, {100, kCloseRead, kDirectory, "sig"}},
       -1},
      {"nor another watch's", {{100, kOpen, 7}, {100, kCloseRead, 7}}, -1},
      {"a reader of a file since replaced closes it under its own watch",
       {{100, kOpen}, {150, kWritten, 3}, {150, kArrive, 3}, {400, kCloseRead}},
       -1},
      {"a reader holding the replaced file closes after a peek",
       {{100, kOpen},
        {100, kCloseRead},
        {300, kWritten, 3},
        {300, kArrive, 3},
        {400, kOpen, 3},
        {400, kCloseWrite, 3},
        {500, kCloseRead}},
       -1},
      {"tail -F opens each new file, then closes the one it replaced",
       {{50, kOpen},
        {100, kOpen},
        {100, kCloseRead},
        {300, kWritten, 3},
        {301, kCloseWrite, 3},
        {301, kArrive, 3},
        {302, kOpen, 3},
        {302, kCloseRead, 2}},
       -1},
      {"reads of the new file count, told before its arrival or after",
       {{300, kWritten, 3}, {301, kOpen, 3}, {301, kCloseRead, 3}, {302, kArrive, 3}},
       501},
      {"reads of the replaced file during the step are no reads of the new one",
       {{100, kOpen},
        {100, kCloseRead},
        {300, kWritten, 3},
        {301, kOpen},
        {301, kCloseRead},
        {301, kArrive, 3},
        {302, kOpen, 3},
        {350, kCloseRead, 3}},
       550},
      {"the follower's own arrival keeps a read of its file",
       {{300, kWritten, 3}, {301, kOpen, 3}, {301, kCloseRead, 3}, {310, kArrive, 3}},
       501},
      {"an arrival of another name is nobody's", {{100, kArrive, 9, ".sig.new"}}, -1},
      {"removed: written anew once it stayed away", {{100, kLeave}}, 300},
      {"a removed file still open closes under its watch: no read",
       {{100, kOpen}, {150, kLeave}, {200, kCloseRead}},
       350},
      {"renamed away: its reads are no longer the name's",
       {{100, kLeave}, {120, kOpen}, {130, kCloseRead}},
       300},
      {"removed, then another program's file: kept until read",
       {{100, kLeave}, {150, kArrive, 5}},
       -1},
      {"an editor's save is read later",
       {{100, kArrive, 5}, {500, kOpen, 5}, {510, kCloseRead, 5}},
       710},
      {"an editor's save forgets a read begun before it",
       {{100, kOpen}, {100, kCloseRead}, {150, kArrive, 5}},
       -1},
      {"an editor's save that cannot be watched is no read",
       {{100, kArrive, -1}, {500, kOpen}, {510, kCloseRead}},
       -1},
      {"lost events count as a read", {{100, kOverflow}}, 300},
      {"and the next close counts too", {{100, kOverflow}, {250, kCloseRead}}, 450},
      {"lost events with another file under the name: still one read",
       {{100, kOverflow, 5}, {250, kCloseRead}},
       300},
      {"a failure is tried again after a second", {{1000, kFailed}}, 2000},
      {"then after two", {{1000, kFailed}, {2000, kFailed}}, 4000},
      {"a read in the meantime tries at once after its quiet time",
       {{1000, kFailed}, {1500, kOpen}, {1500, kCloseRead}},
       1700},
      {"the wait stops doubling at a minute",
       {{0, kFailed},
        {1, kFailed},
        {2, kFailed},
        {3, kFailed},
        {4, kFailed},
        {5, kFailed},
        {6, kFailed},
        {7, kFailed}},
       60007},
      {"a signature written sets the wait back",
       {{0, kFailed}, {1, kFailed}, {2, kWritten, 3}, {10, kFailed}},
       1010},
      {"a file put under the name while failing is kept until read",
       {{1000, kFailed}, {1500, kArrive, 5}},
       -1},
  };
  for (const Timeline &t : timelines) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(t.due, FollowDue(After(t.moments).rules));
  }
}

// The watch of a file that is no longer under the name is removed, once;
// the follower's own file, told again, keeps its watch.
TEST(FollowState, TheWatchesOfFilesThatLeftTheNameGo) {
  const struct {
    const char *what;
    std::vector<Moment> moments;
    int current;
    std::vector<int> unwatched;
  } cases[] = {
      {"the follower's own arrival", {{100, kWritten, 3}, {100, kArrive, 3}}, 3, {}},
      {"another program's file", {{100, kArrive, 5}}, 5, {2}},
      {"a removal, then another program's file", {{100, kLeave}, {150, kArrive, 5}}, 5, {2}},
      {"an arrival that left again at once", {{100, kArrive, -1}}, -1, {2}},
      {"lost events, the same file there", {{100, kOverflow, 2}}, 2, {}},
      {"lost events, another file there", {{100, kOverflow, 5}}, 5, {2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out = After(c.moments);
    EXPECT_EQ(c.current, out.rules.current);
    EXPECT_EQ(c.unwatched, out.unwatched);
  }
}

}  // namespace
