// Tagline files made from fortune collections: files of cookies, each ended
// by a line "%", with lines that begin with "%%" as comments.  Every cookie
// that can be a tagline becomes a tagline section of its own, byte for byte,
// in the order of the files.
#ifndef QUENTO_APP_FORTUNE_H_
#define QUENTO_APP_FORTUNE_H_

#include "io/textstream.h"

enum {
  kDefaultCookieLines = 4,  // the usual limit for a signature
  kMostCookieLines = 32,    // as many full lines fill a signature of quento-sig
  kMostFortuneFiles = 256,  // distinct files of one conversion, open at once
};

struct FortuneSettings {
  unsigned max_lines;  // a cookie of more lines is left out
  bool header;         // the tagline file begins with a header section of a "-- " line
};

// Reads a --max-lines value into *lines: decimal digits only, 1 to
// kMostCookieLines.  False for anything else.
bool ParseCookieLines(const char *text, unsigned *lines);

// Writes to out (standard output) a tagline file made from the fortune files
// named by files[0] to files[count - 1], and on err one line for each file
// that counts its cookies kept and left out.  Names ending in ".dat" (the
// fortune program's index files) are skipped, and a file named twice, also
// through a link, is read once.  Every file is opened, and its index asked
// whether its cookies are rotated, before anything is written: when one
// cannot be opened or is rotated, nothing is.  Returns the exit status: 0
// when a cookie was kept and everything was written, else 1, with the reason
// on err; a read that fails part way says that the output is incomplete.
int WriteTaglinesFromFortunes(char *const *files, int count, FortuneSettings settings,
                              TextStream *out, TextStream *err);

#endif  // QUENTO_APP_FORTUNE_H_
