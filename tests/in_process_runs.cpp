// Both programs' entry points called in this process, as their main() calls
// them.
#include <stdlib.h>

#include "app/quento.h"
#include "sig/quento_sig.h"
#include "test_util.h"

// quento-sig's place records go into the in-memory file system's own state
// directory, unless a test names another: never into the home of whoever
// runs the tests.  Set before any test runs.
static const int kStateHomeSet = setenv("XDG_STATE_HOME", "/state", 1);

int Quento(const std::vector<std::string> &args) {
  ArgVector argv("quento", args);
  return QuentoMain(argv.argv());
}

int QuentoSig(const std::vector<std::string> &args) {
  (void)kStateHomeSet;
  ArgVector argv("quento-sig", args);
  return QuentoSigMain(argv.argc(), argv.argv());
}
