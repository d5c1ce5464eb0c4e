/*
 * Passes QuentoMain only argv, which a null pointer ends, and exits with the code it returns.
 */
#include "app/quento.h"

int main(int, char **argv) {
  return QuentoMain(argv);
}
