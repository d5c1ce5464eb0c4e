// The rule of --per-message as timelines of runs on the in-memory twin's
// clocks: which client runs when, on which boot, and the tagline it gets.
// Each rotation takes the next tagline, as the rotation's counter does.
#include "sig/per_message.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"

namespace {

const char kBootA[] = "0123abcd-ef01-2345-6789-abcdef012345\n";
const char kBootB[] = "fedcba98-7654-3210-fedc-ba9876543210\n";

// A run of client (pid, start) at ms of the boot-time clock, with the wall
// clock set wall_ms off it, and the tagline it gives.
struct ClientRun {
  long long ms;
  long pid;
  unsigned long long start;
  uint16_t tagline;
  uint16_t seconds = kDefaultPerMessageSeconds;
  long long wall_ms = 0;
  const char *boot = kBootA;
};

struct Timeline {
  const char *what;
  std::vector<ClientRun> runs;
};

// The moment as the host tells it, from the twin's files and clocks.
PerMessageMoment Now() {
  PerMessageMoment now;
  EXPECT_TRUE(HostBootId(now.boot_id));
  now.boot_ms = static_cast<uint64_t>(HostBootMilliseconds());
  return now;
}

std::vector<ClientRun> Clients(int count, long long from_ms) {
  std::vector<ClientRun> runs;
  for (int i = 0; i < count; i++)
    runs.push_back({from_ms + i * 10LL, 100 + i, 5, static_cast<uint16_t>(i)});
  return runs;
}

std::vector<Timeline> Timelines() {
  std::vector<Timeline> timelines = {
      {"within the seconds, and after",
       {{1000, 50, 7, 0}, {1400, 50, 7, 0}, {2999, 50, 7, 0}, {3000, 50, 7, 1}, {3100, 50, 7, 1}}},
      {"the run's own seconds",
       {{1000, 50, 7, 0, 10}, {9000, 50, 7, 0, 10}, {11000, 50, 7, 1, 10}}},
      {"a repeat does not stretch the time",
       {{1000, 50, 7, 0}, {2500, 50, 7, 0}, {3200, 50, 7, 1}}},
      {"two clients interleaved",
       {{1000, 50, 7, 0},
        {1100, 60, 8, 1},
        {1200, 50, 7, 0},
        {1300, 60, 8, 1},
        {3050, 50, 7, 2},
        {3150, 60, 8, 3},
        {3200, 50, 7, 2}}},
      {"a reused process id", {{1000, 50, 7, 0}, {1100, 50, 9, 1}, {1200, 50, 7, 2}}},
      {"the wall clock set back", {{1000, 50, 7, 0}, {1500, 50, 7, 0, 2, -3600 * 1000LL}}},
      {"the wall clock set forward", {{1000, 50, 7, 0}, {1500, 50, 7, 0, 2, 3600 * 1000LL}}},
      {"a new boot",
       {{1000, 50, 7, 0}, {1200, 50, 7, 1, 2, 0, kBootB}, {1300, 50, 7, 1, 2, 0, kBootB}}},
  };
  // Nine clients at once: the first, which rotated longest ago, is
  // forgotten, and so rotates again; the others keep their turn.
  std::vector<ClientRun> full = Clients(kRecentClients + 1, 1000);
  full.push_back({1200, 100, 5, kRecentClients + 1});
  full.push_back({1210, 102, 5, 2});
  full.push_back({1220, 100 + kRecentClients, 5, kRecentClients});
  full.push_back({1230, 101, 5, kRecentClients + 2});  // forgotten for the first's return
  timelines.push_back({"a full table", full});
  return timelines;
}

TEST(PerMessage, GivesAClientOneTaglineForItsSeconds) {
  for (const Timeline &timeline : Timelines()) {
    SCOPED_TRACE(timeline.what);
    FakePosixCalls fake;
    PlaceRecord record;
    memset(&record, 0, sizeof record);
    uint16_t counter = 0;
    for (const ClientRun &run : timeline.runs) {
      SCOPED_TRACE("run at " + std::to_string(run.ms) + " of " + std::to_string(run.pid));
      fake.now_ms = run.ms;
      fake.wall_offset_ms = run.wall_ms;
      fake.AddFile("/proc/sys/kernel/random/boot_id", run.boot);
      PerMessageMoment now = Now();
      HostProcess client = {run.pid, run.start};
      PerMessageTurn turn = TakePerMessageTurn(&record, client, now, run.seconds);
      uint16_t tagline = turn.repeat ? turn.tagline : counter++;
      if (!turn.repeat)
        RememberRotation(&record, client, now, run.seconds, tagline);
      EXPECT_EQ(run.tagline, tagline);
      EXPECT_LE(record.client_count, static_cast<uint32_t>(kRecentClients));
    }
  }
}

// A record's table is read from a file: entries that could not have been
// written by this rule are forgotten, never trusted.
TEST(PerMessage, ForgetsEntriesThatCannotBe) {
  const RecentClient kEntries[] = {
      {50, 7, 5000, 2, 3},  // a rotation after now
      {50, 7, 900, 0, 3},   // no seconds
      {60, 8, 900, 61, 3},  // more seconds than an option can give
  };
  for (const RecentClient &entry : kEntries) {
    PlaceRecord record;
    memset(&record, 0, sizeof record);
    PerMessageMoment now = {{1}, 1000};
    memcpy(record.boot_id, now.boot_id, sizeof now.boot_id);
    record.clients[0] = entry;
    record.client_count = 1;
    PerMessageTurn turn = TakePerMessageTurn(&record, HostProcess{50, 7}, now, 2);
    EXPECT_FALSE(turn.repeat) << entry.rotated_at_ms << " " << entry.seconds;
    EXPECT_EQ(0u, record.client_count) << entry.rotated_at_ms << " " << entry.seconds;
  }
  PlaceRecord record;
  memset(&record, 0xff, sizeof record);  // a count past the table
  PerMessageMoment now = {{1}, 1000};
  memcpy(record.boot_id, now.boot_id, sizeof now.boot_id);
  TakePerMessageTurn(&record, HostProcess{50, 7}, now, 2);
  EXPECT_EQ(0u, record.client_count);
}

TEST(PerMessage, ReadsItsSeconds) {
  const struct {
    const char *text;
    bool valid;
    uint16_t seconds;
  } kCases[] = {{"1", true, 1},   {"2", true, 2},   {"60", true, 60},         {"060", true, 60},
                {"0", false, 0},  {"61", false, 0}, {"", false, 0},           {"2s", false, 0},
                {"-1", false, 0}, {" 2", false, 0}, {"99999999999", false, 0}};
  for (const auto &c : kCases) {
    uint16_t seconds = 0;
    EXPECT_EQ(c.valid, ReadPerMessageSeconds(c.text, &seconds)) << c.text;
    EXPECT_EQ(c.seconds, seconds) << c.text;
  }
}

}  // namespace
