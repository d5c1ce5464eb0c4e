/* Times the follower's own step.  It reads the signature file as a mail
 * client does (open, read, close), and the follower writes the next
 * signature once the file has been left alone for 0.2 s.  For each read it
 * takes the time from its close until its own watch has seen both the
 * follower's rename of its new file onto SIGFILE (the next signature in
 * place) and the counter stored on the tagline file (the step done), less
 * the 0.2 s; then
 * prints the median, the 10th and 90th percentiles, the least and the most,
 * in milliseconds.  The follower must run on the two files already.
 *
 *   follow_latency SIGFILE TAGLINES [READS]    (default 200 reads)
 */
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

enum { kQuietUs = 200000, kMostReads = 100000, kDeadlineMs = 5000 };

static long long NowUs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static int ReadWhole(const char *path) {
  char buf[65536];
  int fd = open(path, O_RDONLY);
  if (fd < 0)
    return -1;
  while (read(fd, buf, sizeof buf) > 0)
    continue;
  return close(fd);
}

/* Waits for an event of each of the two watches, the first one's for name
 * only, and sets the time at which it was seen; false when they did not
 * both come in time. */
static int AwaitBoth(int watch, int first, const char *name, long long *first_at, int second,
                     long long *second_at) {
  _Alignas(struct inotify_event) char buf[4096 + sizeof(struct inotify_event) + NAME_MAX + 1];
  long long end = NowUs() + kDeadlineMs * 1000LL;
  *first_at = *second_at = -1;
  while (*first_at < 0 || *second_at < 0) {
    long long now = NowUs();
    struct pollfd ready = {watch, POLLIN, 0};
    if (now >= end || poll(&ready, 1, (int)((end - now) / 1000) + 1) <= 0)
      return 0;
    long long at = NowUs();
    ssize_t n = read(watch, buf, sizeof buf);
    for (ssize_t pos = 0; pos < n;) {
      const struct inotify_event *event = (const struct inotify_event *)(buf + pos);
      if (event->wd == first && *first_at < 0 && event->len > 0 && strcmp(event->name, name) == 0)
        *first_at = at;
      if (event->wd == second && *second_at < 0)
        *second_at = at;
      pos += (ssize_t)(sizeof *event + event->len);
    }
  }
  return 1;
}

static int Compare(const void *a, const void *b) {
  long long x = *(const long long *)a, y = *(const long long *)b;
  return (x > y) - (x < y);
}

static void Summary(const char *what, long long *us, int n) {
  qsort(us, (size_t)n, sizeof *us, Compare);
  printf("| %s | %.3f | %.3f | %.3f | %.3f | %.3f |\n", what, us[n / 2] / 1000.0,
         us[n / 10] / 1000.0, us[n * 9 / 10] / 1000.0, us[0] / 1000.0, us[n - 1] / 1000.0);
}

int main(int argc, char **argv) {
  static long long step[kMostReads];
  int reads = argc > 3 ? atoi(argv[3]) : 200;
  if (argc < 3 || reads < 1 || reads > kMostReads) {
    fprintf(stderr, "usage: follow_latency SIGFILE TAGLINES [READS]\n");
    return 2;
  }
  /* Each signature is a new file: its directory sees it arrive. */
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s", argv[1]);
  char *slash = strrchr(dir, '/');
  const char *name = slash != NULL ? argv[1] + (slash - dir) + 1 : argv[1];
  if (slash == NULL)
    snprintf(dir, sizeof dir, ".");
  else if (slash == dir)
    dir[1] = '\0';
  else
    *slash = '\0';
  int watch = inotify_init1(IN_CLOEXEC);
  int written = inotify_add_watch(watch, dir, IN_MOVED_TO);
  int stored = inotify_add_watch(watch, argv[2], IN_ATTRIB);
  if (watch < 0 || written < 0 || stored < 0) {
    perror("inotify");
    return 1;
  }
  for (int i = 0; i < reads; i++) {
    if (ReadWhole(argv[1]) != 0) {
      perror(argv[1]);
      return 1;
    }
    long long closed = NowUs(), placed, finished;
    if (!AwaitBoth(watch, written, name, &placed, stored, &finished)) {
      fprintf(stderr, "read %d: no signature followed within %d ms\n", i + 1, kDeadlineMs);
      return 1;
    }
    step[i] = (placed > finished ? placed : finished) - closed - kQuietUs;
    usleep(20000); /* the follower back in its wait before the next read */
  }
  printf("| %d reads, ms after the 0.2 s | median | 10%% | 90%% | least | most |\n", reads);
  printf("|---|---|---|---|---|---|\n");
  Summary("next signature in place, counter stored", step, reads);
  return 0;
}
