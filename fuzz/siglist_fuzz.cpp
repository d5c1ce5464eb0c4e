// LookupSigFile over any signature list.
//
// Input: one byte whose low 5 bits are the length of the signature name and
// whose top 3 bits, all set, ask for filler lines in front of the list; with
// filler, one more byte: how far into the list the end of the reader's first
// buffer falls.  Then the signature name (a zero byte in it ends it), then
// the list.
//
// Checked against the lookup restated over the list's pieces: the first
// piece whose name field is the signature name decides; its file name is the
// run of name characters after the one separator byte, and is empty when it
// would not fit the caller's 260 bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "app/siglist.h"
#include "fuzz_util.h"

namespace {

bool IsNameChar(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7F;
}

size_t NameCharsAt(const std::string &text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsNameChar(text[end]))
    end++;
  return end - at;
}

// A zero byte ends the line as the lookup sees it, as it ends what a piece
// writes.
std::string Lookup(const std::string &list, const std::string &sig_name) {
  for (const std::string &piece : Pieces(list)) {
    std::string line = piece.substr(0, piece.find('\0'));
    size_t name = NameCharsAt(line, 0);
    if (line.substr(0, name) != sig_name)
      continue;
    if (name == line.size())
      return "";
    std::string file_name = line.substr(name + 1, NameCharsAt(line, name + 1));
    return file_name.size() < kPathSize ? file_name : "";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const MemFile list = NewMemFile("sigs.lst");
  if (size < 2)
    return 0;
  size_t at = 1;
  size_t name_length = data[0] & 0x1F;
  bool filler = (data[0] & 0xE0) == 0xE0;
  size_t into = filler ? data[at++] : 0;
  if (size - at < name_length)
    return 0;
  std::string sig_name(reinterpret_cast<const char *>(data) + at, name_length);
  sig_name = sig_name.substr(0, sig_name.find('\0'));
  at += name_length;
  std::string file(reinterpret_cast<const char *>(data) + at, size - at);
  if (filler)
    file = Filler(into) + file;
  SetBytes(list, file);

  static TextStream stream;  // the lookup's; static, for its buffer
  // Exactly the caller's 260 bytes, so that a write past them is caught.
  char *file_name = static_cast<char *>(malloc(kPathSize));
  memset(file_name, 0x5A, kPathSize);
  LookupSigFile(&stream, list.path, sig_name.c_str(), file_name);

  FUZZ_CHECK(memchr(file_name, '\0', kPathSize) != nullptr);
  std::string found = file_name;
  for (char c : found)
    FUZZ_CHECK(IsNameChar(c));
  FUZZ_CHECK(found == Lookup(file, sig_name));
  free(file_name);
  return 0;
}
