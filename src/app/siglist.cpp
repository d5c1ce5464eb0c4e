#include "app/siglist.h"

#include <string.h>

#include "app/linebuffer.h"
#include "io/textstream.h"

// Name characters are printable ASCII without the blank, and DEL.
static bool IsNameChar(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7F;
}

static size_t NameLength(const char *text) {
  size_t n = 0;
  while (IsNameChar(text[n]))
    n++;
  return n;
}

// A line decides when its name field is exactly sig_name; its file name
// follows the one separator byte that ended the name.
static bool MatchLine(const char *line, const char *sig_name, char *file_name) {
  size_t name_length = NameLength(line);
  if (name_length != strlen(sig_name) || memcmp(line, sig_name, name_length) != 0)
    return false;
  const char *field = line + name_length;
  if (*field != '\0')
    field++;
  size_t field_length = NameLength(field);
  if (field_length < kPathSize) {  // a longer name would be cut: none
    memcpy(file_name, field, field_length);
    file_name[field_length] = '\0';
  }
  return true;
}

void LookupSigFile(TextStream *list, const char *list_path, const char *sig_name, char *file_name) {
  file_name[0] = '\0';
  if (!OpenTextRead(list, list_path))
    return;
  while (ReadPiece(list, LineBuffer) > 0) {
    if (MatchLine(LineBuffer, sig_name, file_name))
      break;
  }
  CloseText(list);
}
