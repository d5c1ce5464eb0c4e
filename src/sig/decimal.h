// The numbers of quento-sig's options, written in decimal digits alone.
#ifndef QUENTO_SIG_DECIMAL_H_
#define QUENTO_SIG_DECIMAL_H_

#include <stddef.h>

// Whether text is decimal digits alone, naming a number from least to most,
// which then goes into *value; the reading stops once past most, so that a
// long number never overflows.
inline bool ReadDecimalInRange(const char *text, unsigned least, unsigned most, unsigned *value) {
  unsigned number = 0;
  size_t digits = 0;
  for (; text[digits] >= '0' && text[digits] <= '9'; digits++) {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    if (number > most)
      return false;
  }
  if (digits == 0 || text[digits] != '\0' || number < least)
    return false;
  *value = number;
  return true;
}

#endif  // QUENTO_SIG_DECIMAL_H_
