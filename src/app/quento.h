// One run of quento: the command line's settings in, the signature file
// rewritten and the rotation counter advanced.
#ifndef QUENTO_APP_QUENTO_H_
#define QUENTO_APP_QUENTO_H_

#include <stdint.h>

struct OptionEntry;

// Runs quento on argv (the program's own name first) and returns the exit
// code: 0 when the run completed or the usage text was printed, 1 when it
// stopped at a failure.
int QuentoMain(char **argv);

// The program's option table as written, before a parse rewrites its flags,
// and in *count its number of rows.  Its targets are the run's settings.
const OptionEntry *QuentoOptionTable(int16_t *count);

#endif  // QUENTO_APP_QUENTO_H_
