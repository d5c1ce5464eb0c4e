// One run of quento: the command line's settings in, the signature file
// rewritten and the rotation counter advanced.
#ifndef QUENTO_APP_QUENTO_H_
#define QUENTO_APP_QUENTO_H_

// Runs quento on argv (the program's own name first) and returns the exit
// code: 0 when the run completed or the usage text was printed, 1 when it
// stopped at a failure.
int QuentoMain(char **argv);

#endif  // QUENTO_APP_QUENTO_H_
