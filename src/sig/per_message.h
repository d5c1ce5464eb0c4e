// --per-message: one signature for each message of a mail client that runs
// its signature command several times for one message.  A run of the same
// client soon after that client's last rotation gives the tagline of that
// rotation again; any other run rotates.  The rule is plain data in and
// out, over the recent clients that the place record keeps.
#ifndef QUENTO_SIG_PER_MESSAGE_H_
#define QUENTO_SIG_PER_MESSAGE_H_

#include <stdint.h>

#include "io/host_client.h"
#include "sig/place_record.h"

enum {
  kLeastPerMessageSeconds = 1,
  kMostPerMessageSeconds = 60,
  kDefaultPerMessageSeconds = 2,
};

// The number of seconds of --per-message=SECONDS: decimal digits only, from
// kLeastPerMessageSeconds to kMostPerMessageSeconds; false for anything else.
bool ReadPerMessageSeconds(const char *text, uint16_t *seconds);

// When a run starts: the boot, and the boot-time clock.
struct PerMessageMoment {
  uint8_t boot_id[kHostBootIdSize];
  uint64_t boot_ms;
};

// What a run of a client does: give tagline again, or rotate.
struct PerMessageTurn {
  bool repeat;
  uint16_t tagline;  // with repeat
};

// Brings record's clients up to now: all of them go when the record names
// another boot, and each one whose time is over (its own seconds since its
// rotation), or whose id another process has now.  client is judged by the
// run's seconds: it repeats when its last rotation is less than that ago.
PerMessageTurn TakePerMessageTurn(PlaceRecord *record, const HostProcess &client,
                                  const PerMessageMoment &now, uint16_t seconds);

// After TakePerMessageTurn, once client's rotation took tagline: its entry
// says so, added in the
// place of the one that rotated longest ago when the table is full.
void RememberRotation(PlaceRecord *record, const HostProcess &client, const PerMessageMoment &now,
                      uint16_t seconds, uint16_t tagline);

#endif  // QUENTO_SIG_PER_MESSAGE_H_
