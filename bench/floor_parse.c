/* The floor of a quento run that does quento's work in the plainest way: the
 * system calls of bench/floor.c (counter, one read of the whole tagline
 * file, the signature written in place and cut, the counter stored and made
 * durable), and between them the selection: the first header section, the
 * tagline section the counter names (the first one when there are not that
 * many) and the first footer section, found by jumping from one line that
 * begins with "[" to the next with memchr, and written with CR LF line ends.
 * It knows none of quento's reading rules (no carriage returns dropped, no
 * Ctrl-Z, no 1023-byte pieces) and no locks: it is a floor, not a second
 * implementation.
 *
 *   floor_parse TAGLINES SIGNATURE */
#define _GNU_SOURCE /* memrchr */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#define COUNTER "user.NLK.QUENTO.SIGN"
#define READ_SIZE 32768    /* quento's read size */
#define SECTION_SIZE 32768 /* quento's signature limit */
#define MARKER_ROOM 1024   /* a marker line read part way is kept this far */

enum { HEADER, SIG, FOOTER, SECTIONS };

/* What has been found of each kind; a section is kept only while it is the
 * one to write, and the first tagline section is kept besides the chosen one
 * in case there are not that many. */
struct Selection {
  unsigned chosen, sigs;
  int kind; /* the section being passed: -1 before any marker */
  int keep; /* where its text goes: -1 nowhere, else HEADER, SIG, FOOTER or SECTIONS */
  int found[SECTIONS + 1];
  size_t length[SECTIONS + 1];
  char text[SECTIONS + 1][SECTION_SIZE];
};

static struct Selection S;
static char buf[MARKER_ROOM + READ_SIZE];

/* Appends the line [p, end) with CR LF for its LF. */
static void Keep(const char *p, const char *end) {
  size_t n = (size_t)(end - p), room;
  char *to;
  if (S.keep < 0)
    return;
  to = S.text[S.keep] + S.length[S.keep];
  room = SECTION_SIZE - S.length[S.keep];
  if (n > 0 && p[n - 1] == '\n' && n + 1 <= room) {
    memcpy(to, p, n - 1);
    memcpy(to + n - 1, "\r\n", 2);
    S.length[S.keep] += n + 1;
  } else if (n <= room) {
    memcpy(to, p, n);
    S.length[S.keep] += n;
  }
}

/* A line that begins with "[": a marker opens the section its kind names,
 * and only the first of each kind (or the chosen tagline) is kept. */
static int Marker(const char *p, size_t n) {
  if (n >= 8 && memcmp(p, "[Header]", 8) == 0)
    return HEADER;
  if (n >= 8 && memcmp(p, "[Footer]", 8) == 0)
    return FOOTER;
  if (n >= 5 && memcmp(p, "[Sig]", 5) == 0)
    return SIG;
  return -1;
}

static void Open(int kind) {
  int slot = kind;
  S.kind = kind;
  if (kind == SIG) {
    slot = S.sigs == S.chosen ? SIG : S.sigs == 0 ? SECTIONS : -1;
    S.sigs++;
  }
  S.keep = slot >= 0 && !S.found[slot] ? slot : -1;
  if (S.keep >= 0)
    S.found[S.keep] = 1;
}

/* Where the first line of [p, end) that begins with "[" begins: p is at the
 * start of a line, and so is every "[" behind a line feed. */
static const char *NextBracketLine(const char *p, const char *end) {
  const char *q = p, *bracket;
  if (*p == '[')
    return p;
  while ((bracket = memchr(q, '[', (size_t)(end - q))) != NULL && bracket[-1] != '\n')
    q = bracket + 1;
  return bracket != NULL ? bracket : end;
}

static const char *LineEnd(const char *p, const char *end) {
  const char *lf = memchr(p, '\n', (size_t)(end - p));
  return lf != NULL ? lf + 1 : end;
}

/* Goes through the whole lines of [p, end): the text between two lines that
 * begin with "[" is passed in one jump, or copied when its section is kept. */
static void Lines(const char *p, const char *end) {
  while (p < end) {
    const char *next = NextBracketLine(p, end);
    for (; S.keep >= 0 && p < next; p = LineEnd(p, next))
      Keep(p, LineEnd(p, next));
    p = next;
    if (p == end)
      break;
    const char *lf = LineEnd(p, end);
    int kind = Marker(p, (size_t)(lf - p));
    if (kind >= 0)
      Open(kind);
    else
      Keep(p, lf);
    p = lf;
  }
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_parse TAGLINES SIGNATURE\n");
    return 2;
  }
  const char *taglines = argv[1], *signature = argv[2];

  /* fe ff 02 00 lo hi; anything else counts as 0, as in quento. */
  unsigned char value[6] = {0xfe, 0xff, 0x02, 0x00, 0, 0};
  unsigned char stored[6];
  if (getxattr(taglines, COUNTER, stored, sizeof stored) == (ssize_t)sizeof stored &&
      memcmp(stored, value, 4) == 0)
    memcpy(value, stored, sizeof value);
  S.chosen = value[4] | value[5] << 8;
  S.kind = S.keep = -1;

  int in = open(taglines, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return 1;
  /* Whole lines are gone through as they arrive; the part line at the end of
   * a read waits in front of the next one. */
  size_t held = 0;
  for (;;) {
    ssize_t got = read(in, buf + held, READ_SIZE);
    if (got < 0)
      return 1;
    size_t have = held + (size_t)got;
    const char *last = got > 0 ? memrchr(buf, '\n', have) : NULL;
    const char *whole = got == 0 ? buf + have : last != NULL ? last + 1 : buf;
    if (buf + have - whole > MARKER_ROOM)
      whole = buf + have; /* a part line too long to hold: taken as it is */
    Lines(buf, whole);
    held = (size_t)(buf + have - whole);
    memmove(buf, whole, held);
    if (got == 0)
      break;
  }
  if (!S.found[SIG] && S.found[SECTIONS]) {
    S.chosen = 0;
    memcpy(S.text[SIG], S.text[SECTIONS], S.length[SECTIONS]);
    S.length[SIG] = S.length[SECTIONS];
  }

  int out = open(signature, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0)
    return 1;
  struct iovec parts[SECTIONS];
  size_t written = 0;
  for (int kind = HEADER; kind < SECTIONS; kind++) {
    parts[kind].iov_base = S.text[kind];
    parts[kind].iov_len = S.length[kind];
    written += S.length[kind];
  }
  if (writev(out, parts, SECTIONS) != (ssize_t)written || ftruncate(out, (off_t)written) != 0 ||
      close(out) != 0)
    return 1;

  unsigned counter = S.chosen + 1u;
  value[4] = counter & 0xff;
  value[5] = counter >> 8 & 0xff;
  if (setxattr(taglines, COUNTER, value, sizeof value, 0) != 0 || fsync(in) != 0)
    return 1;
  return close(in) != 0;
}
