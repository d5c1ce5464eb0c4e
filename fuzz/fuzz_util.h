// What the fuzz targets share: a property that fails stops the run as a
// crash, in-memory files that the text streams open by name, and the text
// reading and writing rules restated over whole strings, as the oracle that
// the targets compare the real reader and writer with.
#ifndef QUENTO_FUZZ_FUZZ_UTIL_H_
#define QUENTO_FUZZ_FUZZ_UTIL_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/textstream.h"
#include "pieces_model.h"

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : FuzzCheckFailed(#condition, __FILE__, __LINE__))

[[noreturn]] inline void FuzzCheckFailed(const char *what, const char *file, int line) {
  fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  abort();
}

// A file in memory that the host opens by its /proc path, like any other.
struct MemFile {
  int fd = -1;
  char path[32] = "";
};

inline MemFile NewMemFile(const char *name) {
  MemFile file;
  file.fd = memfd_create(name, 0);
  if (file.fd < 0) {
    perror("memfd_create");
    abort();
  }
  snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.fd);
  return file;
}

inline void SetBytes(const MemFile &file, const std::string &bytes) {
  if (ftruncate(file.fd, 0) != 0 ||
      pwrite(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    perror("memfd write");
    abort();
  }
}

inline std::string Bytes(const MemFile &file) {
  struct stat st;
  if (fstat(file.fd, &st) != 0)
    abort();
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  if (pread(file.fd, &bytes[0], bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    abort();
  return bytes;
}

// The pieces that reading the file from its start delivers, in order, up to
// the first read that reports the end: the file's end, or a Ctrl-Z in front
// of a piece.  Every pass over the file begins at its start, so no pass ever
// sees more.  The model of the reading rules is the tests' own.
inline std::vector<std::string> Pieces(const std::string &file) {
  std::vector<std::string> pieces;
  for (const ModelPiece &piece : ModelPieces(file))
    pieces.push_back(piece.bytes);
  return pieces;
}

// A piece as a text stream writes it: up to its first zero byte, with each
// line feed as carriage return plus line feed.
inline std::string Written(const std::string &piece) {
  std::string out;
  for (char c : piece) {
    if (c == '\0')
      break;
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Whole lines that belong to no section and match no signature name, so
// long that the text after them begins `into` bytes before the end of the
// reader's first buffer: that text then crosses a refill.
inline std::string Filler(size_t into) {
  std::string filler;
  size_t length = kStreamBufferSize > into ? kStreamBufferSize - into : 0;
  while (filler.size() < length) {
    size_t line = length - filler.size() < 1000 ? length - filler.size() : 1000;
    if (line > 1)
      filler += ' ' + std::string(line - 2, '~');
    filler += '\n';
  }
  return filler;
}

#endif  // QUENTO_FUZZ_FUZZ_UTIL_H_
