/* Runs a command and prints its peak resident memory (VmHWM) in KiB, read
 * just before it exits.  Unlike the peak that wait4() reports (and
 * /usr/bin/time shows), it is the peak of the command's own address space
 * only, not of the copy of its parent that existed before the exec. */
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

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peakrss command [argument ...]\n");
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
      kib = PeakOf(pid);
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, NULL, (void *)(long)signal);
  }
  printf("%ld\n", kib);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
