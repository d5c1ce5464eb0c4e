// Marker lines: how a piece of a tagline file is classified, the one rule
// for the selection and for the listing of the file's sections.
#ifndef QUENTO_APP_MARKER_H_
#define QUENTO_APP_MARKER_H_

enum PieceKind { kTextLine, kHeaderLine, kSigLine, kFooterLine, kPieceKinds };

// The bytes that open a section of each kind ("" for text).
extern const char *const kMarkerTexts[kPieceKinds];
// What the three markers begin with.
extern const char kMarkerStart[];

// A piece (zero-terminated, as ReadPiece delivers it) that begins with a
// marker's bytes opens a section of that kind; any other is text.
PieceKind ClassifyPiece(const char *piece);

#endif  // QUENTO_APP_MARKER_H_
