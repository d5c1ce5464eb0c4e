// The follower's rules as timelines: what the watch reports of the followed
// name, the follower's own signatures among it, and when the next signature
// is then due.
#include "app/follow_rules.h"

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One thing that happens at ms: an event of the watch for name, or the
// follower's own signature, written or failed.
enum What { kOpen, kCloseRead, kCloseWrite, kArrive, kLeave, kOverflow, kWritten, kFailed };
// The name is left out where the followed name "sig" is meant, so only moments of another file,
// such as "tags", give one. It plays no part for kOverflow, kWritten and kFailed.
struct Moment {
  long long ms;
  What what;
  const char *name = "sig";
};

// Moments are played in the order listed, without sorting, and several may share one ms. The due
// time is a point on the same clock, not a delay: a read closed at 100 gives 300.
struct Timeline {
  const char *what;
  std::vector<Moment> moments;
  long long due;  // after the last moment; -1: none
};

// Takes only the kinds up to kOverflow; kWritten and kFailed have no entry in the table and would
// index past its end, so DueAfter handles them first.
HostWatchEvent Event(What what, const char *name) {
  // Indexed by What, so the order here must stay that of the enum's first six values.
  static const HostWatchKind kKinds[] = {kHostWatchOpened,      kHostWatchClosedRead,
                                         kHostWatchClosedWrite, kHostWatchArrived,
                                         kHostWatchLeft,        kHostWatchOverflow};
  HostWatchEvent event;
  event.kind = kKinds[what];
  // A lost-events report names no file, so the rules must act on it without a name to match.
  snprintf(event.name, sizeof event.name, "%s", what == kOverflow ? "" : name);
  return event;
}

// Each call starts from fresh rules, so no timeline depends on another, and only the state after
// the last moment is judged.
long long DueAfter(const std::vector<Moment> &moments) {
  FollowRules rules = FollowFromStart();
  for (const Moment &m : moments) {
    // The follower's own results bypass the watch. A failure passes its time because the next try
    // is counted from it: failures at 1000 and 2000 wait one second, then two, giving 4000.
    if (m.what == kWritten)
      FollowWritten(&rules);
    else if (m.what == kFailed)
      FollowFailed(&rules, m.ms);
    else
      FollowTake(&rules, Event(m.what, m.name), "sig", m.ms);
  }
  return FollowDue(rules);
}

TEST(FollowRules, WhenTheNextSignatureIsDue) {
  // A counted read is due 200 ms after its last close, so closes at 100 and 250 give 450. Failures
  // wait 1000 ms, doubling up to 60000: the seventh would reach 64000 and is capped, so the
  // eighth, at 7, gives 60007.
  const Timeline timelines[] = {
      {"nothing yet", {}, -1},
      {"a read", {{100, kOpen}, {100, kCloseRead}}, 300},
      {"reads within the quiet time share one signature",
       {{100, kOpen}, {100, kCloseRead}, {250, kOpen}, {250, kCloseRead}},
       450},
      {"merged opens: both closes count",
       {{100, kOpen}, {100, kCloseRead}, {180, kCloseRead}},
       380},
      {"a close after writing is no read", {{100, kOpen}, {100, kCloseWrite}}, -1},
      {"another file of the directory", {{100, kOpen, "tags"}, {100, kCloseRead, "tags"}}, -1},
      {"a reader of a file since replaced closes it under the name",
       {{100, kOpen}, {150, kWritten}, {150, kArrive}, {400, kCloseRead}},
       -1},
      {"reads told after the signature's own arrival are of the new file",
       {{100, kOpen},
        {100, kCloseRead},
        {300, kWritten},
        {301, kOpen},
        {301, kCloseRead},
        {301, kArrive},
        {302, kOpen},
        {350, kCloseRead}},
       550},
      {"reads told before it were of the replaced file",
       {{100, kOpen},
        {100, kCloseRead},
        {300, kWritten},
        {301, kOpen},
        {301, kCloseRead},
        {301, kArrive}},
       -1},
      {"removed: written anew once it stayed away", {{100, kLeave}}, 300},
      {"a removed file still open closes under the name",
       {{100, kOpen}, {150, kLeave}, {200, kCloseRead}},
       350},
      {"removed, then another program's file: kept until read",
       {{100, kLeave}, {150, kArrive}},
       -1},
      {"an editor's save is read later", {{100, kArrive}, {500, kOpen}, {510, kCloseRead}}, 710},
      {"lost events count as a read", {{100, kOverflow}}, 300},
      {"and the next close counts too", {{100, kOverflow}, {250, kCloseRead}}, 450},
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
       {{0, kFailed}, {1, kFailed}, {2, kWritten}, {10, kFailed}},
       1010},
      {"a file put under the name while failing is kept until read",
       {{1000, kFailed}, {1500, kArrive}},
       -1},
  };
  for (const Timeline &t : timelines) {
    // Names the timeline in a failure's output, since all of them share the one expectation below;
    // that expectation doesn't stop the loop, so one run reports every timeline that fails.
    SCOPED_TRACE(t.what);
    EXPECT_EQ(t.due, DueAfter(t.moments));
  }
}

}  // namespace
