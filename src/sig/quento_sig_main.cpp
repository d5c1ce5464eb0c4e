#include "sig/quento_sig.h"

int main(int argc, char **argv) {
  return QuentoSigMain(argc, argv);
}
