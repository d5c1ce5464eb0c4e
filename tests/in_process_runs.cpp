// Both programs' entry points called in this process, as their main() calls
// them.
#include <stdlib.h>

#include "app/quento.h"
#include "sig/quento_sig.h"
#include "test_util.h"

// The runs in this process see no home of the user who runs the tests, and
// no state directory: a follower finds nowhere to write its entry for
// --followers.  A test that wants either sets it.
static const bool kNoHome = (unsetenv("HOME"), unsetenv("XDG_STATE_HOME"), true);

int Quento(const std::vector<std::string> &args) {
  ArgVector argv("quento", args);
  return QuentoMain(argv.argv());
}

int QuentoSig(const std::vector<std::string> &args) {
  ArgVector argv("quento-sig", args);
  return QuentoSigMain(argv.argc(), argv.argv());
}
