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
#include "io/path.h"
#include "io/textstream.h"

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

// The record's bytes, every number little-endian:
//   "QPLC", version (2 bytes), length of the whole record (4), counter (2),
//   tagline (2), tagline_hash (8), order (1), seed (8), boot_id (16),
//   client_count (1), each client's pid (4), start_time (8),
//   rotated_at_ms (8), seconds (2) and tagline (2), the path's length (2)
//   and its bytes, and last a 64-bit FNV-1a of all the bytes before it.
// A record killed part way, or cut, fails its length or its checksum.
enum {
  kPlaceRecordVersion = 1,
  kPlaceClientSize = 4 + 8 + 8 + 2 + 2,
  kPlaceRecordFixedSize = 4 + 2 + 4 + 2 + 2 + 8 + 1 + 8 + 16 + 1 + 2 + 8,
  kPlaceRecordMaxSize =
      kPlaceRecordFixedSize + kRecentClients * kPlaceClientSize + kHostDirectorySize - 1,
};

// 64-bit FNV-1a: hash, taken on over n bytes.
enum : uint64_t { kFnvOffsetBasis = 14695981039346656037ULL };
uint64_t Fnv1a(uint64_t hash, const void *bytes, size_t n);

// Writes record into out (size bytes); its length, or 0 when it does not
// fit or is not one to write (a path with no bytes, or longer than a path
// of the host, or more clients than the table holds).
size_t EncodePlaceRecord(const PlaceRecord *record, unsigned char *out, size_t size);
// Reads a record from the whole of bytes; false, with *record undefined,
// when they are not one whole record of this version.
bool DecodePlaceRecord(const unsigned char *bytes, size_t length, PlaceRecord *record);

// Where the rotation of a tagline file goes on, by its record: after the
// tagline whose hash is the record's, the one nearest the recorded number
// where several are; else at the recorded counter.  in is the tagline file
// at its start, read as the selection reads it, and set back to its start;
// *after becomes the tagline after which the rotation goes on, *next the
// next turn.  False when reading failed.  Uses LineBuffer.
bool PlaceByRecord(const PlaceRecord *record, TextStream *in, uint16_t *next, uint16_t *after);
// The hash of tagline section number tagline of in, from its start, with
// each line ended by a line feed (the reading drops carriage returns); in is
// set back to its start.  A number past the last gives the hash of no
// bytes.  False when reading failed.  Uses LineBuffer.
bool HashOfTagline(TextStream *in, size_t tagline, uint64_t *hash);

// A tagline file's record file, open: found under the state directory's
// quento/places/, by a hash of the file's one name, realpath(3)'s.
struct PlaceFile {
  char path[kHostDirectorySize];  // the tagline file's realpath(3)
  char name[kPathSize];           // the record file, or the directory that failed
  int handle;                     // -1 when none is open
  bool locked;                    // false on a file system without locks
  int error;                      // why the last call below failed
};

enum PlaceOpenResult {
  kPlaceOpen,     // file->handle open, locked where there are locks
  kPlaceNoState,  // neither XDG_STATE_HOME nor HOME is an absolute path
  kPlaceBusy,     // another run held the record's lock for the whole wait
  kPlaceFailed,   // file->name and file->error say what and why
};
// Opens the record file of the tagline file taglines, to be read and
// written under one hold of its lock: the directories made, mode 0700, from
// the state directory down and checked as the follower's are, the file
// created with mode 0600, never through a link.  Two tagline files whose
// hashes are one share the file, each with its own lock on its own tagline
// file; the record's path tells whose it is.
PlaceOpenResult OpenPlaceRecord(PlaceFile *file, const char *taglines);
// The same, to be read alone: nothing is made, locked or written.
PlaceOpenResult OpenPlaceRecordToRead(PlaceFile *file, const char *taglines);

enum PlaceReadResult {
  kPlaceFound,      // *record is this tagline file's
  kPlaceNone,       // no record yet (an empty file, or none)
  kPlaceUnparsed,   // the bytes are no whole record: never trusted
  kPlaceOtherFile,  // the record of another path under the same name
  kPlaceUnread,     // reading failed (file->error)
};
PlaceReadResult ReadPlaceRecord(PlaceFile *file, PlaceRecord *record);
// Writes record, whose path is taken from file, in place: the bytes at the
// start, then the file cut to them.  False, with file->error, when it fails.
bool WritePlaceRecord(PlaceFile *file, PlaceRecord *record);
void ClosePlaceRecord(PlaceFile *file);

#endif  // QUENTO_SIG_PLACE_RECORD_H_
