// quento-sig: the next signature of a tagline file, printed for a mail
// client that inserts the output of a signature command.
#ifndef QUENTO_SIG_QUENTO_SIG_H_
#define QUENTO_SIG_QUENTO_SIG_H_

// Runs quento-sig on argv (argc words, the program's own name first) and
// returns the exit status: 0 when the signature was printed, 1 when it could
// not be, 2 for a command line that is not acceptable.
int QuentoSigMain(int argc, char **argv);

#endif  // QUENTO_SIG_QUENTO_SIG_H_
