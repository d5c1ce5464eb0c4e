// Both programs' entry points called in this process, as their main() calls
// them.
#include <stdlib.h>

#include "app/quento.h"
#include "sig/quento_sig.h"
#include "test_util.h"

// The runs in this process see no home of the user who runs the tests:
// quento-sig's place records and followers' entries go into the in-memory
// file system's own state directory, unless a test names another.  Set
// before any test runs.
static const bool kNoHome = (unsetenv("HOME"), setenv("XDG_STATE_HOME", "/state", 1), true);

int Quento(const std::vector<std::string> &args) {
  ArgVector argv("quento", args);
  return QuentoMain(argv.argv());
}

int QuentoSig(const std::vector<std::string> &args) {
  (void)kNoHome;
  ArgVector argv("quento-sig", args);
  return QuentoSigMain(argv.argc(), argv.argv());
}
