// Tagline files made from fortune collections: files of cookies, each ended
// by a line "%", with lines that begin with "%%" as comments.  Every cookie
// that can be a tagline becomes a tagline section of its own, byte for byte,
// in the order of the files.
#ifndef QUENTO_SIG_FORTUNE_H_
#define QUENTO_SIG_FORTUNE_H_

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

// Why a cookie is left out, in the order the reasons are given; a cookie
// with several is counted under the first.
enum CookieReason {
  kTooManyLines,
  kLongLine,
  kLongSignature,
  kMarkerLine,
  kZeroByte,
  kCtrlZByte,
  kLoneCarriageReturn,
  kBlank,
  kReasons
};

struct FortuneFile {
  const char *name;  // as it was given
  int handle;
  unsigned long long device, inode;
};

// The line being read: its first kPieceMax bytes, all that a tagline's line
// can hold, and what its bytes tell.
struct Line {
  char text[kLineBufferSize];
  size_t length;    // all its bytes, without the line end
  unsigned faults;  // Bit() of each reason found in its bytes
  bool blank;       // nothing but blanks so far
  bool cr;          // a carriage return held back: dropped when a line feed follows
};

// The cookie being gathered: the lines that a tagline section holds.
struct Cookie {
  char text[kMostCookieLines * kLineBufferSize];
  size_t length;
  size_t bytes;    // of all its lines, also those not kept in text
  unsigned lines;  // also those not kept in text
  unsigned faults;
  bool blank;
};

// What one file gave.
struct FortuneTally {
  size_t kept;
  size_t left[kReasons];
};

// One conversion's files and what it has gathered so far, which the
// functions below keep in it.  The caller keeps one, static: it holds a
// cookie's and a read's buffers.
struct FortuneConversion {
  FortuneFile files[kMostFortuneFiles];  // the distinct files, in the order named
  size_t file_count;
  FortuneSettings settings;
  TextStream *out;
  bool started;  // the header, if any, is written
  Line current;
  Cookie gathered;
  FortuneTally counted;
  size_t indexes_skipped;      // names of index files
  size_t directories_skipped;  // names of directories, such as a collection's of one language
  bool told_too_many;          // that more than kMostFortuneFiles were named
  unsigned char read_buffer[kStreamBufferSize];
};

// Reads a --max-lines value into *lines: decimal digits only, 1 to
// kMostCookieLines.  False for anything else.
bool ParseCookieLines(const char *text, unsigned *lines);

// Writes to out (standard output) a tagline file made from the fortune files
// named by files[0] to files[count - 1], and on err one line for each file
// that counts its cookies kept and left out, and one that counts the names
// skipped, if any.  Names ending in ".dat" (the fortune program's index
// files) and directories are skipped, and a file named twice, also through
// a link, is read once.  Every file is opened, and its index asked
// whether its cookies are rotated, before anything is written: when one
// cannot be opened or is rotated, nothing is.  Returns the exit status: 0
// when a cookie was kept and everything was written, else 1, with the reason
// on err; a read that fails part way says that the output is incomplete.
int WriteTaglinesFromFortunes(FortuneConversion *conversion, char *const *files, int count,
                              FortuneSettings settings, TextStream *out, TextStream *err);

#endif  // QUENTO_SIG_FORTUNE_H_
