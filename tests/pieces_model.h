// The reading rules of a tagline file, byte by byte as they are written
// down, apart from the program's own reader: the pieces a file gives and
// the line of the file each stands on, and how many tagline sections it has.
#ifndef QUENTO_TESTS_PIECES_MODEL_H_
#define QUENTO_TESTS_PIECES_MODEL_H_

#include <stddef.h>

#include <string>
#include <vector>

constexpr size_t kModelPieceMax = 1023;  // bytes a read delivers at most

struct ModelPiece {
  std::string bytes;
  size_t line;  // 1 and the line feeds of the file in front of its first byte
};

// A carriage return is dropped and the byte after it taken untested; a
// Ctrl-Z ends the read; a piece ends behind a line feed or at 1023 bytes.
// A read that gathers nothing is the end; *read, when asked for, is where
// it ended: the bytes of the file in front of it and the Ctrl-Z that ended
// it.
inline std::vector<ModelPiece> ModelPieces(const std::string &file, size_t *read = nullptr) {
  std::vector<ModelPiece> pieces;
  size_t i = 0;
  size_t line = 1;
  for (;;) {
    std::string piece;
    while (piece.size() < kModelPieceMax && i < file.size()) {
      char c = file[i++];
      if (c == '\r') {
        if (i == file.size())
          break;
        c = file[i++];
      }
      if (c == '\x1a')
        break;
      piece += c;
      if (c == '\n')
        break;
    }
    if (piece.empty()) {
      if (read != nullptr)
        *read = i;
      return pieces;
    }
    pieces.push_back({piece, line});
    line += piece.back() == '\n';
  }
}

inline bool ModelIsSig(const std::string &piece) {
  return piece.compare(0, 5, "[Sig]") == 0;
}

inline size_t ModelSigs(const std::string &file) {
  size_t sigs = 0;
  for (const ModelPiece &piece : ModelPieces(file))
    sigs += ModelIsSig(piece.bytes);
  return sigs;
}

#endif  // QUENTO_TESTS_PIECES_MODEL_H_
