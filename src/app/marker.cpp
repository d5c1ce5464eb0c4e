// The marker rule of the tagline file.
#include "app/marker.h"

#include <string.h>

static const char kHeader[] = "[Header]";
static const char kSig[] = "[Sig]";
static const char kFooter[] = "[Footer]";

const char *const kMarkerTexts[kPieceKinds] = {"", kHeader, kSig, kFooter};
const char kMarkerStart[] = "[";

// A marker is recognised by its leading bytes alone; whatever follows it on
// the line is never written.  strncmp stops at a zero byte, so a piece that
// is shorter than a marker never matches it.
PieceKind ClassifyPiece(const char *piece) {
  if (strncmp(piece, kHeader, sizeof kHeader - 1) == 0)
    return kHeaderLine;
  if (strncmp(piece, kFooter, sizeof kFooter - 1) == 0)
    return kFooterLine;
  if (strncmp(piece, kSig, sizeof kSig - 1) == 0)
    return kSigLine;
  return kTextLine;
}
