// quento-sig's own record of a tagline file's place in its rotation, kept in
// the user's state directory apart from the file.  Most editors save by
// writing a new file and renaming it over the old one, which drops the
// counter attribute with the old file; the record lets the next run go on
// after the tagline last taken instead of starting again at the first.  It
// also keeps the recent clients of --per-message and the file's order.
#ifndef QUENTO_SIG_PLACE_RECORD_H_
#define QUENTO_SIG_PLACE_RECORD_H_

#include <stddef.h>
#include <stdint.h>

#include "io/host_follow.h"

enum { kRecentClients = 8 };  // the clients of --per-message that a record remembers

// A program that ran quento-sig --per-message, and when it last rotated:
// a process told by its id and its start time, both of the boot the record
// names, timed by the boot-time clock, which a clock set back does not move.
struct RecentClient {
  uint32_t pid;
  uint64_t start_time;     // field 22 of /proc/PID/stat: clock ticks since boot
  uint64_t rotated_at_ms;  // CLOCK_BOOTTIME when it last rotated
  uint16_t seconds;        // its --per-message time, after which it is forgotten
  uint16_t tagline;        // the tagline that rotation took
};

// The tagline file's order: the file's own, or shuffled rounds.
enum PlaceOrder : uint8_t { kOrderFile = 0, kOrderShuffle = 1 };

// What a record holds, for the tagline file at path.
struct PlaceRecord {
  char path[kHostDirectorySize];  // the tagline file's realpath(3), which the host bounds
  uint16_t counter;               // the counter stored after the last step
  uint16_t tagline;               // the tagline that step took
  uint64_t tagline_hash;          // 64-bit FNV-1a of that tagline's lines, each ending in LF
  PlaceOrder order;               // the file's order when the step ran
  uint64_t seed;                  // and, shuffled, its round's seed
  uint8_t boot_id[16];            // the boot of the clients' times
  uint32_t client_count;          // of clients, from the first
  RecentClient clients[kRecentClients];
};

#endif  // QUENTO_SIG_PLACE_RECORD_H_
