// The rotation's state on the tagline file: the counter attribute that says
// whose turn it is, and the lock under which one run at a time reads, uses
// and stores it.
#ifndef QUENTO_APP_ROTATION_H_
#define QUENTO_APP_ROTATION_H_

#include <stdint.h>

// Takes the lock of the tagline file at input, waiting a bounded time for a
// run that holds it.  False only when it stays taken; a file that cannot be
// opened, or a file system without locks, goes on without one.
bool LockTaglines(const char *input);
// Lets go of the lock, if one is held.
void UnlockTaglines();

// The stored counter; 0 when none can be read.
uint16_t ReadCounter(const char *input);
// Stores counter; false when it cannot be stored.
bool StoreCounter(const char *input, uint16_t counter);

#endif  // QUENTO_APP_ROTATION_H_
