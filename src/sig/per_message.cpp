// The rule of --per-message over the recent clients of a place record.
#include "sig/per_message.h"

#include <string.h>

#include "sig/decimal.h"

bool ReadPerMessageSeconds(const char *text, uint16_t *seconds) {
  unsigned value = 0;
  if (!ReadDecimalInRange(text, kLeastPerMessageSeconds, kMostPerMessageSeconds, &value))
    return false;
  *seconds = static_cast<uint16_t>(value);
  return true;
}

// A count past the table is a record's that is not to be trusted.
static uint32_t ClientCount(const PlaceRecord *record) {
  return record->client_count <= kRecentClients ? record->client_count : 0;
}

static bool IsClient(const RecentClient &entry, const HostProcess &client) {
  return static_cast<long>(entry.pid) == client.pid && entry.start_time == client.start;
}

// Whether entry rotated less than seconds before now.  A time after now
// cannot be of this boot's clock, and is not trusted.
static bool IsRecent(const RecentClient &entry, uint64_t now_ms, uint16_t seconds) {
  return entry.rotated_at_ms <= now_ms && now_ms - entry.rotated_at_ms < seconds * 1000ULL;
}

// Whether entry stays in the table that client's run brings up to now.
// Seconds that no option gives are not this rule's entry.
static bool Stays(const RecentClient &entry, const HostProcess &client, uint64_t now_ms,
                  uint16_t seconds) {
  if (entry.seconds < kLeastPerMessageSeconds || entry.seconds > kMostPerMessageSeconds)
    return false;
  if (IsClient(entry, client))
    return IsRecent(entry, now_ms, seconds);
  if (static_cast<long>(entry.pid) == client.pid)
    return false;  // its process is gone: another has its id
  return IsRecent(entry, now_ms, entry.seconds);
}

PerMessageTurn TakePerMessageTurn(PlaceRecord *record, const HostProcess &client,
                                  const PerMessageMoment &now, uint16_t seconds) {
  if (memcmp(record->boot_id, now.boot_id, sizeof record->boot_id) != 0) {
    memcpy(record->boot_id, now.boot_id, sizeof record->boot_id);
    record->client_count = 0;
  }
  uint32_t count = ClientCount(record);
  uint32_t kept = 0;
  PerMessageTurn turn = {false, 0};
  for (uint32_t i = 0; i < count; i++) {
    const RecentClient entry = record->clients[i];
    if (!Stays(entry, client, now.boot_ms, seconds))
      continue;
    if (IsClient(entry, client))
      turn = PerMessageTurn{true, entry.tagline};
    record->clients[kept++] = entry;
  }
  record->client_count = kept;
  return turn;
}

void RememberRotation(PlaceRecord *record, const HostProcess &client, const PerMessageMoment &now,
                      uint16_t seconds, uint16_t tagline) {
  uint32_t count = ClientCount(record);
  uint32_t place = count;
  for (uint32_t i = 0; i < count && place == count; i++)
    if (IsClient(record->clients[i], client))
      place = i;
  if (place == kRecentClients) {  // full: the one that rotated longest ago goes
    place = 0;
    for (uint32_t i = 1; i < count; i++)
      if (record->clients[i].rotated_at_ms < record->clients[place].rotated_at_ms)
        place = i;
  }
  if (place == count)
    count++;
  memcpy(record->boot_id, now.boot_id, sizeof record->boot_id);
  record->clients[place] =
      RecentClient{static_cast<uint32_t>(client.pid), client.start, now.boot_ms, seconds, tagline};
  record->client_count = count;
}
