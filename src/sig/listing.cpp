// The listing reads the file three times, each from its start and as the
// selection reads it: once to count its sections and their bytes, once for
// the sections themselves, once for what would surprise; and once more, in
// between, for the taglines too long for a signature, when there are any.
// Nothing of the file is kept but counts, so any file lists in fixed memory,
// and what it prints comes out in file order.  A line number is the file's
// own: 1 and the line feeds in front of the piece's first byte.  The pieces
// of a line longer than a piece, and the two pieces of a line that a Ctrl-Z
// splits, share one.
#include "sig/listing.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "app/linebuffer.h"
#include "app/marker.h"
#include "io/host.h"
#include "io/textstream.h"
#include "sig/place_record.h"

enum {
  kColumns = 80,                  // a listed line fits a terminal this wide
  kNumberWidth = 5,               // the digits of the counter's highest value
  kShownSize = kColumns * 4 + 1,  // a cut line, 4 bytes a column; what takes none is cut here
};

namespace {

// Where one piece of the file stands, and which section it belongs to.
struct Walk {
  TextStream *in;  // the tagline file
  size_t length;   // bytes of the piece in LineBuffer, a zero byte among them
  size_t before;   // bytes of the piece before it, on the same line or not
  PieceKind kind;
  size_t line;        // the line the piece is on
  size_t at;          // bytes of its line in front of it
  bool continues;     // it goes on with the line of the piece before it
  bool ends_line;     // its last byte is its line's line feed
  PieceKind section;  // the kind of the section it opens or belongs to; kTextLine before any
  size_t number;      // that section's number among those of its kind, from 0
  size_t opened[kPieceKinds];  // sections of each kind so far
};

}  // namespace

static void StartWalk(Walk *walk, TextStream *in) {
  RewindText(in);
  *walk = Walk{};
  walk->in = in;
  walk->ends_line = true;  // the first piece begins line 1
}

// Reads the next piece into LineBuffer; false at the end of what the
// selection reads (the end of the file, a Ctrl-Z at the start of a piece, or
// a failed read).
static bool NextPiece(Walk *walk) {
  size_t length = ReadPiece(walk->in, LineBuffer);
  if (length == 0)
    return false;
  walk->continues = !walk->ends_line;
  walk->at = walk->continues ? walk->at + walk->length : 0;
  walk->line += walk->ends_line;
  walk->before = walk->length;
  walk->length = length;
  walk->ends_line = LineBuffer[length - 1] == '\n';
  walk->kind = ClassifyPiece(LineBuffer);
  if (walk->kind != kTextLine) {
    walk->section = walk->kind;
    walk->number = walk->opened[walk->kind]++;
  }
  return true;
}

// The line of a piece that would come next: where the reading ended.
static size_t NextLine(const Walk &walk) {
  return walk.line + walk.ends_line;
}

static bool InFirst(const Walk &walk, PieceKind section) {
  return walk.kind == kTextLine && walk.section == section && walk.number == 0;
}

// The first header or footer section, and the lines it writes.
namespace {

struct SectionTally {
  bool found;
  size_t line;   // its marker's
  size_t lines;  // ended by a line feed that is written
  bool open;     // what it wrote last has no line feed yet: one line more
  size_t bytes;  // that it writes
};

struct Tally {
  size_t sigs;  // tagline sections
  SectionTally header;
  SectionTally footer;
  size_t longest;  // the bytes that the longest tagline section writes
};

}  // namespace

static void TallyMarker(SectionTally *section, const Walk &walk) {
  if (walk.number == 0)
    *section = SectionTally{true, walk.line, 0, false, 0};
}

// A piece is written up to a zero byte in it, so its line feed only with it.
static void TallyText(SectionTally *section) {
  size_t written = strlen(LineBuffer);
  if (written == 0)
    return;
  bool ends = LineBuffer[written - 1] == '\n';
  section->bytes += written;
  section->lines += ends;
  section->open = !ends;
}

static size_t LinesOf(const SectionTally &section) {
  return section.lines + section.open;
}

// False when reading failed.
static bool TallyFile(Tally *tally, TextStream *in) {
  *tally = Tally{};
  Walk walk;
  StartWalk(&walk, in);
  size_t sig_bytes = 0;
  while (NextPiece(&walk)) {
    if (walk.kind != kTextLine)
      sig_bytes = 0;
    if (walk.kind == kHeaderLine)
      TallyMarker(&tally->header, walk);
    else if (walk.kind == kFooterLine)
      TallyMarker(&tally->footer, walk);
    else if (InFirst(walk, kHeaderLine))
      TallyText(&tally->header);
    else if (InFirst(walk, kFooterLine))
      TallyText(&tally->footer);
    else if (walk.kind == kTextLine && walk.section == kSigLine)
      sig_bytes += strlen(LineBuffer);
    if (sig_bytes > tally->longest)
      tally->longest = sig_bytes;
  }
  tally->sigs = walk.opened[kSigLine];
  return !HasFailed(in);
}

// The length of the UTF-8 character at s, 1 to 4, or 0 when s does not
// begin one (a stray byte, an overlong form, a surrogate, past U+10FFFF).
// The zero byte behind the text ends any sequence.
static size_t CharLength(const unsigned char *s) {
  unsigned char lead = s[0];
  if (lead < 0x80)
    return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (length == 0 || s[1] < low || s[1] > high)
    return 0;
  for (size_t i = 2; i < length; i++) {
    if (s[i] < 0x80 || s[i] > 0xBF)
      return 0;
  }
  return length;
}

// Control characters (C0, DEL, C1) would act on the terminal; they are
// shown as escapes.
static bool ShownEscaped(const unsigned char *s, size_t length) {
  if (length == 1)
    return s[0] < 0x20 || s[0] == 0x7F;
  return length == 2 && s[0] == 0xC2 && s[1] < 0xA0;
}

// The code point of a character of CharLength's.
static unsigned long CodePoint(const unsigned char *s, size_t length) {
  static const unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned long code = s[0] & kLeadBits[length];
  for (size_t i = 1; i < length; i++)
    code = code << 6 | (s[i] & 0x3F);
  return code;
}

// Unicode's format characters (general category Cf): invisible, and some
// reorder what follows them (U+202E, U+2066), so a line would not show as
// it is.  Ranges as of Unicode 15.
static bool IsFormatCharacter(unsigned long code) {
  static const unsigned long kRanges[][2] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto &range : kRanges) {
    if (code >= range[0] && code <= range[1])
      return true;
  }
  return false;
}

namespace {

// How a character shows: as itself, taking the columns that the terminal
// gives it (one each where the C library cannot tell), or as an escape of
// ASCII characters, one column each.
struct Shown {
  char escape[24];  // the escape, or empty
  size_t width;     // its columns
};

}  // namespace

static Shown ShowCharacter(const unsigned char *s, size_t length) {
  Shown shown = {"", 1};
  if (s[0] >= 0x20 && s[0] < 0x7F)
    return shown;  // printable ASCII, most of any line
  if (length == 0)
    (void)snprintf(shown.escape, sizeof shown.escape, "\\x%02x", s[0]);
  else if (s[0] == '\t')
    (void)snprintf(shown.escape, sizeof shown.escape, "\\t");
  else if (ShownEscaped(s, length))
    for (size_t i = 0; i < length; i++)
      (void)snprintf(shown.escape + i * 4, 5, "\\x%02x", s[i]);  // fits: at most 2 bytes
  else if (IsFormatCharacter(CodePoint(s, length)))
    (void)snprintf(shown.escape, sizeof shown.escape, "\\u{%04lX}", CodePoint(s, length));
  if (shown.escape[0] != '\0') {
    shown.width = strlen(shown.escape);
    return shown;
  }
  int width = HostCharWidth(CodePoint(s, length));
  shown.width = width >= 0 ? static_cast<size_t>(width) : 1;
  return shown;
}

// Puts text, up to its line feed or zero byte, into shown (kShownSize
// bytes), cut at a character so that it takes at most columns columns of a
// terminal.  A tab shows as \t, a Unicode format character as \u{XXXX},
// every other byte of a control character, and a byte that begins no
// character, as \xHH.
static void ShowText(const char *text, size_t columns, char *shown) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  size_t used = 0;
  size_t n = 0;
  while (*s != '\0' && *s != '\n') {
    size_t length = CharLength(s);
    size_t bytes = length == 0 ? 1 : length;
    Shown character = ShowCharacter(s, length);
    bool escaped = character.escape[0] != '\0';
    size_t put = escaped ? strlen(character.escape) : bytes;
    if (used + character.width > columns || n + put >= kShownSize)
      break;
    memcpy(shown + n, escaped ? character.escape : reinterpret_cast<const char *>(s), put);
    n += put;
    used += character.width;
    s += bytes;
  }
  shown[n] = '\0';
}

static const char *Plural(size_t n) {
  return n == 1 ? "" : "s";
}

static void ListSection(TextStream *out, const char *name, const SectionTally &section) {
  if (!section.found)
    PrintText(out, "%s: none\n", name);
  else
    PrintText(out, "%s at line %zu: %zu line%s\n", name, section.line, LinesOf(section),
              Plural(LinesOf(section)));
}

// A tagline section's row: its number, marked when it is next, and its
// first line, or "(empty)" when it has none.
static void ListSig(TextStream *out, size_t number, size_t next, const char *first) {
  char prefix[32];
  int length = snprintf(prefix, sizeof prefix, "%c %*zu  ", number == next ? '>' : ' ',
                        static_cast<int>(kNumberWidth), number);
  size_t used = length > 0 ? static_cast<size_t>(length) : 0;
  char shown[kShownSize];
  ShowText(first != nullptr ? first : "(empty)", used < kColumns ? kColumns - used : 0, shown);
  PrintText(out, "%s%s\n", prefix, shown);
}

// One row per tagline section, in file order: a row is written once the
// piece after its marker tells whether the section has a first line.
static bool ListSigs(TextStream *out, TextStream *in, size_t next) {
  Walk walk;
  StartWalk(&walk, in);
  bool pending = false;  // the row of the last "[Sig]" line is yet to be written
  size_t row = 0;        // and its number
  while (!HasFailed(out) && NextPiece(&walk)) {
    if (pending)
      ListSig(out, row, next, walk.kind == kTextLine ? LineBuffer : nullptr);
    pending = walk.kind == kSigLine;
    row = walk.number;
  }
  if (pending)
    ListSig(out, row, next, nullptr);
  return !HasFailed(in);
}

static const char kByteOrderMark[] = "\xEF\xBB\xBF";

static unsigned char Lower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// The zero byte behind a short text differs from the marker.
static bool SameLetters(const char *text, const char *marker) {
  for (; *marker != '\0'; text++, marker++) {
    if (Lower(*text) != Lower(*marker))
      return false;
  }
  return true;
}

// The marker that a text line would be but for its letter case, or blanks
// (or a byte-order mark, as some editors put in front of a file) before it;
// the bytes up to its end in *end.  kTextLine when it looks like none.
static PieceKind LookalikeMarker(const char *piece, size_t *end) {
  const char *p = piece;
  if (strncmp(p, kByteOrderMark, sizeof kByteOrderMark - 1) == 0)
    p += sizeof kByteOrderMark - 1;
  while (*p == ' ' || *p == '\t')
    p++;
  for (int kind = kHeaderLine; kind < kPieceKinds; kind++) {
    if (SameLetters(p, kMarkerTexts[kind])) {
      *end = static_cast<size_t>(p - piece) + strlen(kMarkerTexts[kind]);
      return static_cast<PieceKind>(kind);
    }
  }
  return kTextLine;
}

static void ListLookalike(TextStream *out, const Walk &walk) {
  size_t end = 0;
  PieceKind kind = LookalikeMarker(LineBuffer, &end);
  if (kind == kTextLine)
    return;
  char line[kLineBufferSize];
  memcpy(line, LineBuffer, end);
  line[end] = '\0';
  char shown[kShownSize];
  ShowText(line, kColumns / 2, shown);
  PrintText(out, "line %zu: \"%s\" is text: a \"%s\" marker begins its line, in that letter case\n",
            walk.line, shown, kMarkerTexts[kind]);
}

// What a piece tells, in file order.
static void ListPieceSurprises(TextStream *out, const Walk &walk, const Tally &tally,
                               size_t *long_line) {
  bool long_piece = walk.continues && walk.before == kPieceMax;
  if (long_piece && *long_line != walk.line) {
    *long_line = walk.line;
    PrintText(out,
              "line %zu: over %d bytes: it arrives in pieces of %d, each read as a line "
              "of its own\n",
              walk.line, kPieceMax, kPieceMax);
  }
  if (walk.continues && walk.kind != kTextLine)
    PrintText(out, "line %zu: its piece from byte %zu on is a \"%s\" marker line\n", walk.line,
              walk.at + 1, kMarkerTexts[walk.kind]);
  if (walk.kind == kTextLine && !walk.continues)
    ListLookalike(out, walk);
  if ((walk.kind == kHeaderLine || walk.kind == kFooterLine) && walk.number > 0)
    PrintText(out, "line %zu: another %s section, never used: only the first is\n", walk.line,
              walk.kind == kHeaderLine ? "header" : "footer");
  if (walk.kind == kSigLine && walk.number == kLastTurn + 1)
    PrintText(out, "line %zu: taglines %d to %zu are never used: the counter stores 0 after %d\n",
              walk.line, kLastTurn + 1, tally.sigs - 1, kLastTurn);
}

static void ListOversize(TextStream *out, size_t line, size_t number, size_t bytes) {
  if (bytes > kStreamBufferSize)
    PrintText(out,
              "line %zu: tagline %zu: its signature is %zu bytes, over %d: quento-sig leaves it "
              "out\n",
              line, number, bytes, kStreamBufferSize);
}

// Each tagline whose signature, as quento-sig writes it (the first header's
// text, its own and the first footer's, each piece up to a zero byte), is
// longer than the signature's buffer: quento-sig passes over it.  The file
// is read again only when the longest tagline makes one.
static void ListOversizeTaglines(TextStream *out, TextStream *in, const Tally &tally) {
  if (tally.header.bytes + tally.footer.bytes + tally.longest <= kStreamBufferSize)
    return;
  Walk walk;
  StartWalk(&walk, in);
  size_t line = 0, number = 0, bytes = 0;
  bool in_sig = false;
  while (!HasFailed(out) && NextPiece(&walk)) {
    if (walk.kind == kTextLine) {
      bytes += strlen(LineBuffer);
      continue;
    }
    if (in_sig)
      ListOversize(out, line, number, bytes);
    in_sig = walk.kind == kSigLine;
    line = walk.line;
    number = walk.number;
    bytes = tally.header.bytes + tally.footer.bytes;
  }
  if (in_sig)
    ListOversize(out, line, number, bytes);
}

// A Ctrl-Z that ends the reading before the last byte of the file.
static void ListEarlyEnd(TextStream *out, const Walk &walk) {
  size_t read = MarkText(walk.in).offset;
  size_t size = OpenedSize(walk.in);
  if (HasFailed(walk.in) || read >= size)
    return;
  size_t behind = size - read;
  PrintText(out,
            "line %zu: a Ctrl-Z: the file ends there; the %zu byte%s behind it %s never read\n",
            NextLine(walk), behind, Plural(behind), behind == 1 ? "is" : "are");
}

static bool ListSurprises(TextStream *out, TextStream *in, const Tally &tally, uint16_t counter) {
  if (!tally.header.found)
    PutText(out, "no header section\n");
  if (tally.sigs == 0)
    PutText(out,
            "no tagline section: quento-sig refuses the file, and quento writes no "
            "tagline\n");
  if (!tally.footer.found)
    PutText(out, "no footer section\n");
  if (tally.sigs > 0 && counter >= tally.sigs)
    PrintText(out,
              "the counter is %u, past the last tagline, %zu: the next run starts again "
              "at 0\n",
              static_cast<unsigned>(counter), tally.sigs - 1);
  ListOversizeTaglines(out, in, tally);
  Walk walk;
  StartWalk(&walk, in);
  size_t long_line = 0;
  while (!HasFailed(out) && NextPiece(&walk))
    ListPieceSurprises(out, walk, tally, &long_line);
  ListEarlyEnd(out, walk);
  return !HasFailed(in);
}

namespace {

// Where the listing's counter came from.
enum CounterSource { kFromCounter, kFromRecord, kFromNeither, kFromUnreadable };

}  // namespace

// Where the next turn comes from, when it is not the counter on the file,
// said after it.
static void ListSource(TextStream *out, CounterSource source, size_t next) {
  switch (source) {
  case kFromCounter:
    break;
  case kFromRecord:
    PrintText(out, "no counter on the file: the place record says the next is %zu\n", next);
    break;
  case kFromNeither:
    PutText(out, "no counter on the file, and no place record of it: the rotation starts at 0\n");
    break;
  case kFromUnreadable:
    PutText(out, "the counter on the file cannot be read: the rotation starts at 0\n");
    break;
  }
}

// A file without a counter goes on where its place record says, as a step
// would; the record is read alone, never made or written.
static CounterSource PlaceOfFile(const Rotation *rotation, const char *file, TextStream *in,
                                 uint16_t *counter) {
  static PlaceFile place;
  static PlaceRecord record;
  if (rotation->found == kCounterStored)
    return kFromCounter;
  if (rotation->found == kCounterUnreadable)
    return kFromUnreadable;
  bool found = OpenPlaceRecordToRead(&place, file) == kPlaceOpen &&
               ReadPlaceRecord(&place, &record) == kPlaceFound;
  ClosePlaceRecord(&place);
  uint16_t after = 0;
  return found && PlaceByRecord(&record, in, counter, &after) ? kFromRecord : kFromNeither;
}

static bool ListFile(TextStream *out, TextStream *in, uint16_t counter, CounterSource source,
                     bool *has_sig) {
  Tally tally;
  if (!TallyFile(&tally, in))
    return false;
  *has_sig = tally.sigs > 0;
  size_t next = counter < tally.sigs ? counter : 0;
  ListSection(out, "header", tally.header);
  if (!ListSigs(out, in, *has_sig ? next : SIZE_MAX))
    return false;
  ListSection(out, "footer", tally.footer);
  if (!*has_sig)
    PutText(out, "0 taglines\n");
  else
    PrintText(out, "%zu tagline%s; the next is %zu\n", tally.sigs, Plural(tally.sigs), next);
  if (*has_sig)
    ListSource(out, source, next);
  return ListSurprises(out, in, tally, counter);
}

// The rotation's stream, free once its lock is let go, reads the file.
ListResult ListTaglines(Rotation *rotation, const char *file, TextStream *out) {
  uint16_t counter = 0;
  if (!BeginRotation(rotation, file, &counter))
    return kListLocked;
  EndRotation(rotation);
  TextStream *in = &rotation->in;
  if (!OpenTextRead(in, file))
    return kListUnreadable;
  CounterSource source = PlaceOfFile(rotation, file, in, &counter);
  bool has_sig = false;
  HostStartCharWidths();
  bool listed = ListFile(out, in, counter, source, &has_sig);
  HostStopCharWidths();
  if (!CloseText(in) || !listed)
    return kListUnreadable;
  return has_sig ? kListed : kListedNoTagline;
}

const char *ListFailure(const Rotation *rotation) {
  return TextFailure(&rotation->in);
}

void NoTaglineReason(const char *file, char *why, size_t size) {
  (void)snprintf(why, size, "no tagline section; see quento-sig --list %s", file);
}

bool CountTaglineSections(TextStream *in, size_t *sigs) {
  Tally tally;
  bool read = TallyFile(&tally, in);
  *sigs = tally.sigs;
  return read;
}
