// The scan reads the tagline file about once, and never holds it in memory.
// Reading from a place between two pieces delivers the pieces that reading
// from the start would deliver from there on, so a search from the start
// can begin where the one before it stopped looking: the pieces are looked
// at once, in file order, for all that is still sought, and the places
// behind the marker lines that a later search wants are kept as the scan
// passes them.  A section is copied from behind its marker line, as when
// each search read the file from its start.
#include "app/select.h"

#include <stdint.h>
#include <string.h>

#include "app/linebuffer.h"
#include "app/marker.h"
#include "io/textstream.h"

// Where a section's text begins, once the scan has passed its marker line.
struct Section {
  bool found;
  TextMark mark;
};

struct Scan {
  TextStream *in;
  TextMark frontier;  // the pieces in front of it were looked at for what was sought
  bool ended;         // reading at the frontier reports the end of the file
  size_t sigs;        // "[Sig]" lines in front of the frontier, while they count
  size_t chosen;      // the number of the tagline section to write
  Section header;     // the first of each
  Section footer;
  Section first_sig;
  Section chosen_sig;
};

static void Record(Section *section, TextMark behind) {
  if (!section->found)
    *section = Section{true, behind};
}

// Keeps what the marker line just read at the frontier tells the searches.
static void RecordMarker(Scan *scan, PieceKind kind) {
  TextMark behind = MarkText(scan->in);
  if (kind == kHeaderLine)
    Record(&scan->header, behind);
  else if (kind == kFooterLine)
    Record(&scan->footer, behind);
  if (kind != kSigLine)
    return;
  if (scan->sigs == 0)
    Record(&scan->first_sig, behind);
  if (scan->sigs == scan->chosen)
    Record(&scan->chosen_sig, behind);
  scan->sigs++;
}

// Reads the next piece into LineBuffer; false at the end of the file.  A
// piece read at the frontier is classified there and moves it on.
static bool ReadNext(Scan *scan, PieceKind *kind) {
  bool at_frontier = MarkText(scan->in).offset == scan->frontier.offset;
  if (ReadPiece(scan->in, LineBuffer) == 0) {
    scan->ended = scan->ended || at_frontier;
    return false;
  }
  *kind = ClassifyPiece(LineBuffer);
  if (at_frontier) {
    if (*kind != kTextLine)
      RecordMarker(scan, *kind);
    scan->frontier = MarkText(scan->in);
  }
  return true;
}

// Passes over the pieces in front of the next one that can tell the scan
// what it has yet to learn: the first header and footer, and the count of
// tagline sections up to the chosen one.
static void PassPieces(Scan *scan) {
  bool headers = !scan->header.found;
  bool footers = !scan->footer.found;
  bool sigs = !scan->chosen_sig.found;  // the first one is found before it
  int sought = headers + footers + sigs;
  const char *prefix = sought > 1 ? kMarkerStart
                       : headers  ? kMarkerTexts[kHeaderLine]
                       : footers  ? kMarkerTexts[kFooterLine]
                                  : kMarkerTexts[kSigLine];
  size_t most = !scan->first_sig.found ? 0 : sigs ? scan->chosen - scan->sigs : SIZE_MAX;
  scan->sigs += SkipPiecesCounting(scan->in, prefix, kMarkerTexts[kSigLine], most);
}

// Sets the input behind the marker line of section, reading on from the
// frontier when the scan has not passed it yet; false when the file has none.
static bool Find(Scan *scan, const Section *section) {
  if (!section->found && !scan->ended) {
    SeekText(scan->in, scan->frontier);
    PieceKind kind = kTextLine;
    do {
      PassPieces(scan);
      scan->frontier = MarkText(scan->in);
    } while (ReadNext(scan, &kind) && !section->found);
  }
  if (section->found)
    SeekText(scan->in, section->mark);
  return section->found;
}

// Writes the text lines up to the next marker line or the end of the file.
static void CopySection(Scan *scan, TextStream *out) {
  PieceKind kind = kTextLine;
  while (ReadNext(scan, &kind) && kind == kTextLine)
    PutText(out, LineBuffer);  // a zero byte ends what is written
}

bool SelectSectionsFindingSig(TextStream *in, TextStream *out, uint16_t *SigNumber, SigSpan *span) {
  Scan scan = {};
  scan.in = in;
  scan.frontier = MarkText(in);
  scan.chosen = *SigNumber;
  if (Find(&scan, &scan.header))
    CopySection(&scan, out);
  bool chosen = Find(&scan, &scan.chosen_sig);
  if (!chosen && *SigNumber != 0) {
    // Fewer tagline sections than the counter: the first one is written.
    *SigNumber = 0;
    scan.chosen_sig = scan.first_sig;
    chosen = Find(&scan, &scan.chosen_sig);
  }
  if (chosen) {
    size_t start = HeldSize(out);
    CopySection(&scan, out);
    if (span != nullptr)
      *span = SigSpan{start, HeldSize(out)};
  }
  if (Find(&scan, &scan.footer))
    CopySection(&scan, out);
  return chosen;
}

void SelectSections(TextStream *in, TextStream *out, uint16_t *SigNumber) {
  (void)SelectSectionsFindingSig(in, out, SigNumber);
}
