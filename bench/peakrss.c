/* Runs a command and prints its peak resident memory (VmHWM) in KiB, read
 * just before it exits.  Unlike the peak that wait4() reports (and
 * /usr/bin/time shows), it is the peak of the command's own address space
 * only, not of the copy of its parent that existed before the exec.  With
 * -m it first prints, for each mapping then (the segments of the program and
 * its libraries by their permissions, the anonymous memory, heap and
 * stack), the KiB of it resident, which make up that memory.
 *
 *   peakrss [-m] command [argument ...] */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static long PeakOf(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "r");
  if (status == NULL)
    return -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1)
      break;
  fclose(status);
  return kib;
}

enum { MAX_NAMES = 64 };

/* The resident KiB of each mapped file, added up over its mappings. */
static void PrintMappings(pid_t pid) {
  char path[64], line[512], names[MAX_NAMES][256];
  long kib[MAX_NAMES];
  int count = 0, current = -1;
  snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
  FILE *smaps = fopen(path, "r");
  if (smaps == NULL)
    return;
  while (fgets(line, sizeof line, smaps) != NULL) {
    char perms[8] = "", file[240] = "[anonymous]", name[256];
    long rss;
    if (sscanf(line, "%*[0-9a-f]-%*[0-9a-f] %7s %*s %*s %*s %239s", perms, file) >= 1 &&
        strchr(line, '-') != NULL && strchr(line, '-') < strchr(line, ' ')) {
      snprintf(name, sizeof name, "%s %s", perms, file);
      for (current = 0; current < count && strcmp(names[current], name) != 0; current++) {
      }
      if (current == count && count < MAX_NAMES) {
        snprintf(names[count], sizeof names[count], "%s", name);
        kib[count++] = 0;
      }
      if (current == MAX_NAMES)
        current = -1;
    } else if (current >= 0 && sscanf(line, "Rss: %ld kB", &rss) == 1) {
      kib[current] += rss;
    }
  }
  fclose(smaps);
  for (int i = 0; i < count; i++)
    if (kib[i] > 0)
      printf("%6ld %s\n", kib[i], names[i]);
}

int main(int argc, char **argv) {
  int maps = argc > 1 && strcmp(argv[1], "-m") == 0;
  argv += maps;
  argc -= maps;
  if (argc < 2) {
    fprintf(stderr, "usage: peakrss [-m] command [argument ...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  long kib = -1;
  waitpid(pid, &status, 0); /* stopped at the exec */
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      if (maps)
        PrintMappings(pid);
      kib = PeakOf(pid);
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, NULL, (void *)(long)signal);
  }
  printf("%ld\n", kib);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
