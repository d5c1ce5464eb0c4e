// The follower's resident memory over many rotations, run in this process on
// the in-memory files, attributes and clock of the tests: a reader opens and
// closes the signature file every 300 ms of that clock, and after 100, 1,000
// and 10,000 rotations VmRSS is printed.  The follower's buffers are fixed,
// so the figure must not grow.  Exits 1 when a signature is not the one due
// or the follower does not end with 0.
//
//   follow_rss [ROTATIONS]    (default 10000)
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "posix_calls_fake.h"
#include "sig/quento_sig.h"

namespace {

const int kTaglines = 1000;
const long long kReadEveryMs = 300;

struct Timeline {
  FakePosixCalls files;
  int rotations = 0;  // reads that a signature has followed
  int last = 10000;
  bool wrong = false;
};

// A figure of /proc/self/status in KiB ("VmRSS:"), -1 when it is not there.
long ResidentKib(const char *field) {
  FILE *status = fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
    if (strncmp(line, field, strlen(field)) == 0) {
      kib = strtol(line + strlen(field), nullptr, 10);
      break;
    }
  if (status != nullptr)
    (void)fclose(status);  // read only
  return kib;
}

// Tagline n of the file, as the signature file holds it.
std::string Signature(int n) {
  return "Tagline " + std::to_string(n) + "\n";
}

// After r rotations r + 1 signatures have been written, the first at the start.
bool IsDue(Timeline *t) {
  std::string expected = Signature(t->rotations % kTaglines + 1);
  if (t->files.Bytes("/m/sig") == expected)
    return true;
  (void)fprintf(stderr, "after %d rotations the file holds %s", t->rotations,
                t->files.Bytes("/m/sig").c_str());
  return false;
}

void Report(Timeline *t) {
  printf("| %d | %ld |\n", t->rotations, ResidentKib("VmRSS:"));
}

// The reader of ms, which also sees to the next one.
void ReadAt(Timeline *t, long long ms) {
  t->files.At(ms, [t, ms] {
    t->wrong = t->wrong || !IsDue(t);
    if (t->rotations == 100 || t->rotations == 1000 || t->rotations == t->last)
      Report(t);
    if (t->rotations == t->last || t->wrong) {
      t->files.Signal(SIGTERM);
      return;
    }
    t->files.ReaderOpens("/m/sig");
    t->files.ReaderCloses("/m/sig");
    t->rotations++;
    ReadAt(t, ms + kReadEveryMs);
  });
}

}  // namespace

int main(int argc, char **argv) {
  Timeline t;
  if (argc > 1)
    t.last = static_cast<int>(strtol(argv[1], nullptr, 10));
  std::string taglines;
  for (int n = 1; n <= kTaglines; n++)
    taglines += "[Sig]\n" + Signature(n);
  t.files.AddFile("/m/tags", taglines);
  printf("| rotations | VmRSS KiB |\n|---|---|\n");
  Report(&t);
  ReadAt(&t, t.files.now_ms + 100);
  char name[] = "quento-sig", follow[] = "--follow", o[] = "-o", sig[] = "/m/sig",
       tags[] = "/m/tags";
  char *args[] = {name, follow, o, sig, tags, nullptr};
  int code = QuentoSigMain(5, args);
  printf("peak (VmHWM): %ld KiB; exit %d; fake time %lld s\n", ResidentKib("VmHWM:"), code,
         t.files.now_ms / 1000);
  bool failed = ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
  return code == 0 && !t.wrong && !failed ? 0 : 1;
}
