// Paths as quento holds them: in settings of kPathSize bytes, written as
// the mail client writes them, with a backslash between the parts.
#ifndef QUENTO_IO_PATH_H_
#define QUENTO_IO_PATH_H_

enum { kPathSize = 260 };  // 259 bytes of text and the terminating zero

#endif  // QUENTO_IO_PATH_H_
