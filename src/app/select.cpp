// The scan reads the tagline file from its start once for each section it
// looks for, so the file is never held in memory: each search state reads
// from the start, each copying state from right behind its marker line.
#include "app/select.h"

#include <string.h>

#include "io/textstream.h"

char LineBuffer[kLineBufferSize];

// The numbers matter: at the end of the file the scan moves on to the next
// even state, and a copying state is always its search state plus one.
enum SelectState {
  FIND_HEADER = 0,
  COPY_HEADER = 1,
  FIND_SIG = 2,
  COPY_SIG = 3,
  FIND_FOOTER = 4,
  COPY_FOOTER = 5,
  DONE = 6,
};

enum PieceKind { kTextLine, kHeaderLine, kSigLine, kFooterLine };

static const char kHeader[] = "[Header]";
static const char kSig[] = "[Sig]";
static const char kFooter[] = "[Footer]";

// A marker is recognised by its leading bytes alone; whatever follows it on
// the line is never written.  strncmp stops at a zero byte, so a piece that
// is shorter than a marker never matches it.
static PieceKind ClassifyPiece(const char *piece) {
  if (strncmp(piece, kHeader, sizeof kHeader - 1) == 0)
    return kHeaderLine;
  if (strncmp(piece, kFooter, sizeof kFooter - 1) == 0)
    return kFooterLine;
  if (strncmp(piece, kSig, sizeof kSig - 1) == 0)
    return kSigLine;
  return kTextLine;
}

// The marker that each search state looks for; no other piece changes it.
static const char *SoughtMarker(int state) {
  return state == FIND_HEADER ? kHeader : state == FIND_SIG ? kSig : kFooter;
}

static bool IsCopying(int state) {
  return state == COPY_HEADER || state == COPY_SIG || state == COPY_FOOTER;
}

void SelectSections(TextStream *in, TextStream *out, uint16_t *SigNumber) {
  int state = FIND_HEADER;
  uint16_t SigIndex = 0;  // "[Sig]" lines passed in this search

  while (state != DONE) {
    if (!IsCopying(state))
      SkipPiecesNotStartingWith(in, SoughtMarker(state));
    if (ReadPiece(in, LineBuffer) == 0) {
      if (state == FIND_SIG && *SigNumber != 0) {
        // Fewer tagline sections than the counter: start again at the first.
        *SigNumber = 0;
        SigIndex = 0;
      } else {
        state = (state + 2) & ~1;
      }
      RewindText(in);
      continue;
    }
    PieceKind kind = ClassifyPiece(LineBuffer);
    if (IsCopying(state)) {
      if (kind == kTextLine) {
        PutText(out, LineBuffer);  // a zero byte ends what is written
      } else {
        state++;  // any marker ends the section; search again from the start
        RewindText(in);
      }
    } else if (state == FIND_HEADER && kind == kHeaderLine) {
      state = COPY_HEADER;
    } else if (state == FIND_SIG && kind == kSigLine) {
      if (SigIndex == *SigNumber)
        state = COPY_SIG;
      else
        SigIndex++;
    } else if (state == FIND_FOOTER && kind == kFooterLine) {
      state = COPY_FOOTER;
    }
  }
}
