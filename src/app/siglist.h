// The mail client's signature list: one signature a line, its name, one
// separator byte and the name of its file.
#ifndef QUENTO_APP_SIGLIST_H_
#define QUENTO_APP_SIGLIST_H_

#include "io/path.h"
#include "io/textstream.h"

// Copies into file_name (kPathSize bytes) the file name that the
// first line of the list at list_path whose name field is sig_name gives.
// Leaves file_name empty when the list cannot be read, no line matches, or
// the matching line's file name is empty or does not fit.  Opens the list
// as list, the caller's stream, and closes it again.  Uses LineBuffer.
void LookupSigFile(TextStream *list, const char *list_path, const char *sig_name, char *file_name);

#endif  // QUENTO_APP_SIGLIST_H_
