#include "app/rotation.h"

#include "ea/ea.h"
#include "io/host.h"

static const char kCounterName[] = "NLK.QUENTO.SIGN";

// The lock is held on a handle of its own, apart from the tagline file's
// text stream, from before the counter is read to after it is stored.
static int TaglinesLock = -1;

bool LockTaglines(const char *input) {
  UnlockTaglines();
  TaglinesLock = HostOpenForLock(input);
  if (TaglinesLock < 0 || HostLockFile(TaglinesLock) != kHostLockBusy)
    return true;
  UnlockTaglines();
  return false;
}

void UnlockTaglines() {
  if (TaglinesLock >= 0)
    HostClose(TaglinesLock);
  TaglinesLock = -1;
}

// Any failure to read the counter means that none is stored.  The value
// goes into a 2-byte buffer of the caller's own; a stored value of 1 byte
// sets only the low byte.
uint16_t ReadCounter(const char *input) {
  unsigned char value[2] = {0, 0};
  void *buffer = value;
  uint16_t size = sizeof value;
  if (GetEaValue(input, kCounterName, &buffer, &size) != 0)
    return 0;
  return static_cast<uint16_t>(value[0] | value[1] << 8);
}

bool StoreCounter(const char *input, uint16_t counter) {
  unsigned char value[2] = {static_cast<unsigned char>(counter & 0xFF),
                            static_cast<unsigned char>(counter >> 8)};
  return SetEaValue(input, kCounterName, EAT_BINARY, value, sizeof value) == 0;
}
