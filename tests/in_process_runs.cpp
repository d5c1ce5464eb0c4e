// Both programs' entry points called in this process, as their main() calls
// them.
#include "app/quento.h"
#include "sig/quento_sig.h"
#include "test_util.h"

int Quento(const std::vector<std::string> &args) {
  ArgVector argv("quento", args);
  return QuentoMain(argv.argv());
}

int QuentoSig(const std::vector<std::string> &args) {
  ArgVector argv("quento-sig", args);
  return QuentoSigMain(argv.argc(), argv.argv());
}
