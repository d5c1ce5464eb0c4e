// One step of the rotation, the same for every front end: under the tagline
// file's lock, the counter that says whose turn it is is read, the signature
// of that turn is written, and the next turn is stored.  The front ends keep
// their options, their files and their reporting.
#ifndef QUENTO_APP_ROTATION_H_
#define QUENTO_APP_ROTATION_H_

#include <stddef.h>
#include <stdint.h>

#include "app/select.h"
#include "io/host.h"
#include "io/textstream.h"

enum RotationResult {
  kRotated,            // written whole, and the next turn stored unless peeking
  kTaglinesUnopened,   // the tagline file cannot be opened (TaglinesFailure)
  kOutputIsTaglines,   // the signature file is the tagline file: nothing opened
  kOutputIsList,       // the signature file is the signature list: nothing opened
  kOutputUnopened,     // the signature file cannot be opened (TextFailure of out)
  kOutputLocked,       // another run holds the signature file's lock for the whole wait
  kReadFailed,         // reading the tagline file failed (TaglinesFailure)
  kTooLong,            // a held signature did not fit the output's buffer: nothing written
  kNoTaglineSection,   // the tagline file has none, and one is needed: nothing written
  kWriteFailed,        // writing the output failed (TextFailure of out, or the place's own)
  kReadAndWriteFailed  // both
};

// Where a step's signature goes.
enum SignatureDestination {
  kRewrittenInPlace,  // the file at path, rewritten as the signature is written
  kHeldThenWritten,   // held whole, then written to the file at path, made only then when
                      // missing, or to out when path is null
  kHeldThenHanded,    // held whole, then handed to place
};

// What storing the counter gave: the attribute's result code, 0 when it was
// stored or none was to be, and the host's reason for a failure beside it.
struct CounterStore {
  uint32_t code;
  int reason;
};

// Where a step writes the signature, and whether it moves the rotation on;
// made by one of the functions below, one for each front end's case.
struct RotationSettings {
  SignatureDestination destination;
  const char *path;     // the signature file; null when out is open already
  const char *list;     // a file the signature file must never be (the signature list), or null
  bool unix_line_ends;  // each line ends with a bare line feed
  bool peek;            // the counter stays as it is
  bool needs_tagline;   // a tagline file without a tagline section is refused
  // kHeldThenHanded: where the signature goes once it is whole; taglines is
  // the open tagline file, which it must not replace.
  RotationResult (*place)(void *context, const HostFileInfo *taglines, const char *bytes,
                          size_t length);
  void *place_context;
  // Where a tagline whose signature does not fit a held output is told when
  // the step passes over it to the next one that fits, with the signature's
  // length; null to refuse the step instead (kTooLong).
  void (*left_out)(void *context, uint16_t tagline, size_t length);
  void *left_out_context;
  // Told, unless null, of the tagline section's text in a held signature
  // once the signature is whole, before it goes out.
  void (*taken)(void *context, uint16_t tagline, const char *text, size_t length);
  void *taken_context;
  // Told, unless null, once a step that moves the rotation on has stored
  // the next turn, with the tagline written and what storing gave, while
  // the tagline file's lock is held still.
  void (*stored)(void *context, uint16_t written, const CounterStore *store);
  void *stored_context;
};

// quento's: the signature file at path rewritten in place, never the file
// list names (unless null); CR LF line ends; a file without a tagline
// section gives its header and footer alone, and a signature too long is a
// failure of its own.
RotationSettings RewriteInPlace(const char *path, const char *list);

// quento-sig's: the signature held whole, then written to the file at path
// (made only then when it is missing) or, with path null, to out; bare line
// feeds; a file without a tagline section refused; a tagline too long told
// to left_out and passed over.
RotationSettings HoldThenWrite(const char *path, bool peek,
                               void (*left_out)(void *, uint16_t, size_t), void *left_out_context);

// The follower's: as HoldThenWrite, the whole signature handed to place.
RotationSettings HoldThenHand(RotationResult (*place)(void *, const HostFileInfo *, const char *,
                                                      size_t),
                              void *place_context, void (*left_out)(void *, uint16_t, size_t),
                              void *left_out_context);

// What reading the counter found: quento takes every case but the first as
// a counter of 0; quento-sig looks for the file's place elsewhere when the
// file has no counter, or cannot have one.
enum CounterFound {
  kCounterStored,       // the file has one
  kCounterMissing,      // the file has none (a save that replaced the file drops it)
  kCounterUnsupported,  // the file system has no user attributes
  kCounterUnreadable,   // another failure, or a value that is no counter
};

// One step's tagline file: open, and locked through a second handle of it
// from before the counter is read until after it is stored, although the
// reading handle is closed, and its failure seen, before the store.  A front
// end owns one for all its steps, static, since its stream holds a buffer of
// kStreamBufferSize bytes; all zero bytes, it holds nothing.
struct Rotation {
  const char *input;  // the tagline file, as the front end names it
  TextStream in;
  bool locked;  // lock holds the second handle
  int lock;
  CounterFound found;  // by the last BeginRotation
  SigSpan sig;         // where the held output has the tagline section's text
};

// Opens the tagline file at input, takes its lock and reads its counter into
// *counter (0 when none can be read).  False only when the lock stays taken;
// a tagline file that cannot be opened is the result of the step that
// follows, which a front end may want to report after other things.
bool BeginRotation(Rotation *rotation, const char *input, uint16_t *counter);

// Opens the output (unless it is open already), writes the signature of
// tagline section *counter to it and closes it, then stores the next turn
// unless peeking, with what that gave in *store.  *counter becomes the
// section written: with left_out, the first from *counter on, in the order
// of the rotation, whose signature fits (kTooLong when none does).  Every
// result but kRotated keeps the counter; a failed read leaves the output as
// it was when none of its bytes had reached it.  Closes the tagline file and
// lets go of its lock.
RotationResult RotateSignature(Rotation *rotation, const RotationSettings &step, TextStream *out,
                               uint16_t *counter, CounterStore *store);

// Stores counter as the next turn, under the lock that BeginRotation took;
// the lock and the tagline file stay for a step that follows.
CounterStore StoreTurn(Rotation *rotation, uint16_t counter);

// Closes the tagline file and lets go of its lock, if a step left them.
void EndRotation(Rotation *rotation);

// Why the tagline file could not be opened or read, as text for a person.
const char *TaglinesFailure(const Rotation *rotation);

#endif  // QUENTO_APP_ROTATION_H_
