/* The floor of a quento run: only the system calls that one run cannot do
 * without, and no work between them.  It reads the counter attribute, reads
 * the tagline file once (quento makes up to four passes, but the later ones
 * come from the page cache; one pass is enough for a floor), writes the first
 * bytes it read as the signature, stores the counter plus one and makes it
 * durable with an fsync of the tagline file, as quento does.  No locks, no
 * parsing, no line ends.
 *
 *   floor empty|inplace TAGLINES SIGNATURE
 *
 * empty:   the signature file is opened with O_TRUNC, emptied before it is
 *          written (as quento wrote it up to commit 4463ec4);
 * inplace: it is opened without O_TRUNC, written from its start and cut to
 *          the bytes written with ftruncate (as quento writes it now). */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

#define COUNTER "user.NLK.QUENTO.SIGN"
#define SIGNATURE_SIZE 256 /* about a real signature: header, tagline, footer */

int main(int argc, char **argv) {
  if (argc != 4 || (strcmp(argv[1], "empty") != 0 && strcmp(argv[1], "inplace") != 0)) {
    fprintf(stderr, "usage: floor empty|inplace TAGLINES SIGNATURE\n");
    return 2;
  }
  int empty = strcmp(argv[1], "empty") == 0;
  const char *taglines = argv[2], *signature = argv[3];

  /* fe ff 02 00 lo hi; anything else counts as 0, as in quento. */
  unsigned char value[6] = {0xfe, 0xff, 0x02, 0x00, 0, 0};
  unsigned char stored[6];
  if (getxattr(taglines, COUNTER, stored, sizeof stored) == (ssize_t)sizeof stored &&
      memcmp(stored, value, 4) == 0)
    memcpy(value, stored, sizeof value);

  static char buf[32768]; /* quento's read size */
  int in = open(taglines, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return 1;
  ssize_t got = read(in, buf, sizeof buf);
  if (got < 0)
    return 1;
  size_t length = got < SIGNATURE_SIZE ? (size_t)got : SIGNATURE_SIZE;

  int out = open(signature, O_WRONLY | O_CREAT | O_CLOEXEC | (empty ? O_TRUNC : 0), 0666);
  if (out < 0 || write(out, buf, length) != (ssize_t)length)
    return 1;
  if (!empty && ftruncate(out, (off_t)length) != 0)
    return 1;
  if (close(out) != 0)
    return 1;

  unsigned counter = (value[4] | value[5] << 8) + 1u;
  value[4] = counter & 0xff;
  value[5] = counter >> 8 & 0xff;
  if (setxattr(taglines, COUNTER, value, sizeof value, 0) != 0 || fsync(in) != 0)
    return 1;
  return close(in) != 0;
}
