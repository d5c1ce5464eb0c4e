#include "app/rotation.h"

#include <errno.h>

#include "app/select.h"
#include "ea/ea.h"
#include "io/host.h"

static const char kCounterName[] = "NLK.QUENTO.SIGN";

// Any failure to read the counter means that none is stored; *found says
// which failure it was.  The value goes into a 2-byte buffer of the
// caller's own; a stored value of 1 byte sets only the low byte.
static uint16_t ReadCounter(const char *input, CounterFound *found) {
  unsigned char value[2] = {0, 0};
  void *buffer = value;
  uint16_t size = sizeof value;
  *found = kCounterStored;
  if (GetEaValue(input, kCounterName, &buffer, &size) != 0) {
    int reason = EaLastHostError();
    *found = reason == ENODATA   ? kCounterMissing
             : reason == ENOTSUP ? kCounterUnsupported
                                 : kCounterUnreadable;
    return 0;
  }
  return static_cast<uint16_t>(value[0] | value[1] << 8);
}

// The host's reason goes with the code: the attribute's codes are OS/2's,
// which cannot say all that the host's can ("Operation not supported").
static CounterStore StoreCounter(const char *input, uint16_t counter) {
  unsigned char value[2] = {static_cast<unsigned char>(counter & 0xFF),
                            static_cast<unsigned char>(counter >> 8)};
  CounterStore store;
  store.code = SetEaValue(input, kCounterName, EAT_BINARY, value, sizeof value);
  store.reason = store.code != 0 ? EaLastHostError() : 0;
  return store;
}

// A file system without locks goes on without one.  A lock that cannot be
// had for want of a handle counts as taken: no run writes without one.
bool BeginRotation(Rotation *rotation, const char *input, uint16_t *counter) {
  EndRotation(rotation);
  rotation->input = input;
  if (OpenTextRead(&rotation->in, input)) {
    rotation->lock = DuplicateText(&rotation->in);
    rotation->locked = rotation->lock >= 0;
    if (!rotation->locked || HostLockFile(rotation->lock) == kHostLockBusy) {
      EndRotation(rotation);
      return false;
    }
  }
  *counter = ReadCounter(input, &rotation->found);
  return true;
}

void EndRotation(Rotation *rotation) {
  AbandonText(&rotation->in);
  if (rotation->locked)
    HostClose(rotation->lock);
  rotation->locked = false;
}

const char *TaglinesFailure(const Rotation *rotation) {
  return TextFailure(&rotation->in);
}

// Writing the signature file over the tagline file would empty the taglines
// before they are read; the signature list belongs to the mail client.  A
// regular signature file is locked before its first byte is replaced, and
// opening it changes none.  Other files are not: a device is one file for
// every process of the machine, whose lock anyone could hold.
static RotationResult LockOutput(TextStream *out) {
  if (IsRegularFile(out) && LockText(out) == kHostLockBusy) {
    AbandonText(out);
    return kOutputLocked;
  }
  return kRotated;
}

// A held signature may have nowhere to go yet: a file that is to be made
// only once it is whole, or a place of the caller's own.  *unopened says so.
static RotationResult OpenOutput(Rotation *rotation, const RotationSettings &step, TextStream *out,
                                 bool *unopened) {
  *unopened = step.destination == kHeldThenHanded ||
              (step.destination == kHeldThenWritten && step.path != nullptr &&
               HostKindOfPath(step.path) == kHostNothing);
  if (*unopened) {
    HoldTextUnopened(out);
  } else if (step.path != nullptr) {
    if (IsFileOf(&rotation->in, step.path))
      return kOutputIsTaglines;
    if (step.list != nullptr && HostIsSamePath(step.path, step.list))
      return kOutputIsList;
    if (!OpenTextRewrite(out, step.path))
      return kOutputUnopened;
    RotationResult locked = LockOutput(out);
    if (locked != kRotated)
      return locked;
  }
  if (step.destination != kRewrittenInPlace)
    HoldText(out);
  if (step.unix_line_ends)
    SetUnixLineEnds(out);
  return kRotated;
}

// The signature that had nowhere to go goes there now that it is whole.
static RotationResult WriteHeldSignature(Rotation *rotation, const RotationSettings &step,
                                         TextStream *out) {
  if (step.destination == kHeldThenHanded) {
    size_t length = 0;
    const char *bytes = HeldText(out, &length);
    RotationResult placed = step.place(step.place_context, &rotation->in.info, bytes, length);
    AbandonText(out);
    return placed;
  }
  if (!OpenTextRewriteHeld(out, step.path)) {
    AbandonText(out);
    return kOutputUnopened;
  }
  RotationResult locked = LockOutput(out);
  if (locked != kRotated)
    return locked;
  return CloseText(out) ? kRotated : kWriteFailed;
}

// The signature of tagline *counter, written into the held output afresh.
static bool SelectAgain(Rotation *rotation, TextStream *out, uint16_t *counter) {
  RewindText(&rotation->in);
  EmptyHeldText(out);
  return SelectSectionsFindingSig(&rotation->in, out, counter, &rotation->sig);
}

// From a tagline whose signature overflowed the held output, the next ones
// in turn, wrapping as the counter does, until one fits or the turn comes
// back to it.  Those passed over are told only once one fits, each with its
// length, so that a file none of whose taglines fits fails as one tagline
// too long does.
static void PassOverTooLong(Rotation *rotation, const RotationSettings &step, TextStream *out,
                            uint16_t *counter) {
  uint16_t first = *counter;
  uint16_t next = first;
  do {
    next = static_cast<uint16_t>(next + 1);
    (void)SelectAgain(rotation, out, &next);
  } while (HasOverflowed(out) && next != first && !HasFailed(&rotation->in));
  if (HasOverflowed(out) || HasFailed(&rotation->in))
    return;
  uint16_t passed = first;
  for (;;) {
    uint16_t turn = passed;
    (void)SelectAgain(rotation, out, &turn);  // 0 once past the last tagline
    if (turn == next)
      break;
    step.left_out(step.left_out_context, turn, HeldSize(out));
    passed = static_cast<uint16_t>(turn + 1);
  }
  *counter = next;  // and the output holds its signature
}

// A failed read keeps the old signature as long as none of the new one has
// reached it: the mail client would send the header without a tagline.  A
// tagline file without a tagline section, when one is needed, is refused
// the same way: only a held output needs it, which has nothing of it yet.
static RotationResult WriteSignature(Rotation *rotation, const RotationSettings &step,
                                     TextStream *out, uint16_t *counter) {
  bool unopened = false;
  RotationResult opened = OpenOutput(rotation, step, out, &unopened);
  if (opened != kRotated)
    return opened;
  bool has_sig = SelectSectionsFindingSig(&rotation->in, out, counter, &rotation->sig);
  if (has_sig && step.left_out != nullptr && step.destination != kRewrittenInPlace &&
      HasOverflowed(out))
    PassOverTooLong(rotation, step, out, counter);
  bool read_ok = CloseText(&rotation->in);
  if (!read_ok && !HasReachedFile(out)) {
    AbandonText(out);
    return kReadFailed;
  }
  if (read_ok && step.needs_tagline && !has_sig) {
    AbandonText(out);
    return kNoTaglineSection;
  }
  if (HasOverflowed(out)) {
    AbandonText(out);
    return kTooLong;
  }
  if (has_sig && step.taken != nullptr && step.destination != kRewrittenInPlace) {
    size_t length = 0;
    const char *held = HeldText(out, &length);
    step.taken(step.taken_context, *counter, held + rotation->sig.start,
               rotation->sig.end - rotation->sig.start);
  }
  if (unopened)
    return WriteHeldSignature(rotation, step, out);
  bool write_ok = CloseText(out);
  if (!read_ok)
    return write_ok ? kReadFailed : kReadAndWriteFailed;
  return write_ok ? kRotated : kWriteFailed;
}

RotationResult RotateSignature(Rotation *rotation, const RotationSettings &step, TextStream *out,
                               uint16_t *counter, CounterStore *store) {
  *store = CounterStore{0, 0};
  RotationResult result =
      IsOpen(&rotation->in) ? WriteSignature(rotation, step, out, counter) : kTaglinesUnopened;
  if (result == kRotated && !step.peek) {
    *store = StoreCounter(rotation->input, static_cast<uint16_t>(*counter + 1));
    if (step.stored != nullptr)
      step.stored(step.stored_context, *counter, store);
  }
  EndRotation(rotation);
  return result;
}

CounterStore StoreTurn(Rotation *rotation, uint16_t counter) {
  return StoreCounter(rotation->input, counter);
}

// The hooks of quento-sig's steps are set by quento-sig itself.
RotationSettings RewriteInPlace(const char *path, const char *list) {
  RotationSettings step = {};
  step.destination = kRewrittenInPlace;
  step.path = path;
  step.list = list;
  return step;
}

RotationSettings HoldThenWrite(const char *path, bool peek,
                               void (*left_out)(void *, uint16_t, size_t), void *left_out_context) {
  RotationSettings step = {};
  step.destination = kHeldThenWritten;
  step.path = path;
  step.unix_line_ends = true;
  step.peek = peek;
  step.needs_tagline = true;
  step.left_out = left_out;
  step.left_out_context = left_out_context;
  return step;
}

RotationSettings HoldThenHand(RotationResult (*place)(void *, const HostFileInfo *, const char *,
                                                      size_t),
                              void *place_context, void (*left_out)(void *, uint16_t, size_t),
                              void *left_out_context) {
  RotationSettings step = HoldThenWrite(nullptr, false, left_out, left_out_context);
  step.destination = kHeldThenHanded;
  step.place = place;
  step.place_context = place_context;
  return step;
}
