// The fortune files are read as raw bytes: a text stream's reading rules
// would hide what keeps a cookie from being a tagline, a carriage return or
// a Ctrl-Z.  A cookie is gathered whole before it is written, so that one
// left out writes nothing, and a tagline is what the selection then reads
// back: lines of at most one piece, none of them a marker, and no byte that
// the reading rules drop or stop at.
#include "sig/fortune.h"

#include <stdio.h>
#include <string.h>

#include "app/marker.h"
#include "io/host.h"
#include "io/path.h"
#include "io/textstream.h"
#include "sig/decimal.h"
#include "sig/report.h"

// The first three have a number in their text (PrintReason).
static const char *const kReasonText[kReasons] = {
    nullptr,      nullptr,         nullptr,          "with a marker line",
    "with a NUL", "with a Ctrl-Z", "with a lone CR", "blank",
};

static unsigned Bit(int reason) {
  return 1u << reason;
}

// The index that the fortune program keeps beside a file begins with five
// 32-bit big-endian words (version, count, longest, shortest, flags), then
// the delimiter; only the flags tell anything here.
enum { kIndexFlagsAt = 16, kIndexHeaderSize = kIndexFlagsAt + 4, kIndexRotated = 0x4 };
static const char kIndexSuffix[] = ".dat";

static const char kHeaderText[] = "-- \n";  // what the header writes into each signature

bool ParseCookieLines(const char *text, unsigned *lines) {
  return ReadDecimalInRange(text, 1, kMostCookieLines, lines);
}

static bool EndsWith(const char *name, const char *suffix) {
  size_t length = strlen(name);
  size_t suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(name + length - suffix_length, suffix) == 0;
}

static bool ReadWhole(int handle, unsigned char *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    long read = HostRead(handle, buf + got, n - got);
    if (read <= 0)
      return false;
    got += static_cast<size_t>(read);
  }
  return true;
}

static unsigned long BigEndianWord(const unsigned char *bytes) {
  return static_cast<unsigned long>(bytes[0]) << 24 | static_cast<unsigned long>(bytes[1]) << 16 |
         static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
}

// Whether the index beside the file marks its cookies as rotated (ROT13).
// A file without an index that can be read has nothing to say so.
static bool IsRotated(const char *name) {
  char index[kPathSize];
  int n = snprintf(index, sizeof index, "%s%s", name, kIndexSuffix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof index)
    return false;  // no name that the host would open
  HostFileInfo info;
  int handle = HostOpenRead(index, &info);
  if (handle < 0)
    return false;
  unsigned char header[kIndexHeaderSize];
  bool whole = ReadWhole(handle, header, sizeof header);
  (void)HostClose(handle);  // only read
  return whole && (BigEndianWord(header + kIndexFlagsAt) & kIndexRotated) != 0;
}

static bool IsOpenAlready(FortuneConversion *conversion, const HostFileInfo &info) {
  for (size_t i = 0; i < conversion->file_count; i++) {
    if (IsSameFile(conversion->files[i], info))
      return true;
  }
  return false;
}

// Keeps the open file as the next one to read, unless it was named before;
// false when it is refused, with the reason on err.
static bool KeepFortuneFile(FortuneConversion *conversion, const char *name, int handle,
                            const HostFileInfo &info, TextStream *err) {
  bool again = IsOpenAlready(conversion, info);
  bool full = !again && conversion->file_count == kMostFortuneFiles;
  bool tell_full = full && !conversion->told_too_many;
  bool rotated = !again && !full && IsRotated(name);
  if (!again && !full && !rotated) {
    conversion->files[conversion->file_count++] =
        FortuneFile{name, handle, info.device, info.inode};
    return true;
  }
  (void)HostClose(handle);  // only read
  conversion->told_too_many = conversion->told_too_many || full;
  char why[kPathSize + 64];  // the name is shorter than kPathSize
  if (tell_full)             // once: it holds for every name after it too
    (void)snprintf(why, sizeof why, "more than %d fortune files at once", kMostFortuneFiles);
  else if (rotated)
    (void)snprintf(why, sizeof why, "rotated (ROT13), as %s%s marks it", name, kIndexSuffix);
  if (tell_full || rotated)
    Report(err, name, why);
  return again;  // read once, where it was named first
}

// Opens the file named, unless it is an index or a directory (a wildcard
// names both); false when it is refused, with the reason on err.
static bool OpenFortuneFile(FortuneConversion *conversion, const char *name, TextStream *err) {
  if (strnlen(name, kPathSize) >= kPathSize) {
    ReportLine(err, "%.*s: name longer than %d bytes", kPathSize - 1, name, kPathSize - 1);
    return false;
  }
  if (EndsWith(name, kIndexSuffix)) {
    conversion->indexes_skipped++;
    return true;
  }
  if (HostIsDirectory(name)) {
    conversion->directories_skipped++;
    return true;
  }
  HostFileInfo info;
  int handle = HostOpenRead(name, &info);
  if (handle < 0) {
    Report(err, name, HostErrorText(HostLastError()));
    return false;
  }
  return KeepFortuneFile(conversion, name, handle, info, err);
}

static void CloseFiles(FortuneConversion *conversion) {
  for (size_t i = 0; i < conversion->file_count; i++)
    (void)HostClose(conversion->files[i].handle);  // only read
  conversion->file_count = 0;
}

static void StartLine(FortuneConversion *conversion) {
  conversion->current.length = 0;
  conversion->current.faults = 0;
  conversion->current.blank = true;
  conversion->current.cr = false;
}

static void StartCookie(FortuneConversion *conversion) {
  conversion->gathered.length = 0;
  conversion->gathered.bytes = 0;
  conversion->gathered.lines = 0;
  conversion->gathered.faults = 0;
  conversion->gathered.blank = true;
}

static CookieReason FirstReason(const Cookie &cookie) {
  unsigned faults = cookie.faults | (cookie.blank ? Bit(kBlank) : 0);
  for (int reason = 0; reason < kReasons; reason++) {
    if ((faults & Bit(reason)) != 0)
      return static_cast<CookieReason>(reason);
  }
  return kReasons;
}

static void WriteCookie(FortuneConversion *conversion) {
  if (!conversion->started && conversion->settings.header) {
    PutText(conversion->out, kMarkerTexts[kHeaderLine]);
    PutText(conversion->out, "\n");
    PutText(conversion->out, kHeaderText);
  }
  conversion->started = true;
  PutText(conversion->out, kMarkerTexts[kSigLine]);
  PutText(conversion->out, "\n");
  WriteText(conversion->out, conversion->gathered.text, conversion->gathered.length);
  conversion->counted.kept++;
}

// Nothing between two lines "%" is no cookie, as after the last one.  A
// signature of the tagline file's header and the cookie must fit
// quento-sig's buffer.
static void EndCookie(FortuneConversion *conversion) {
  size_t header = conversion->settings.header ? sizeof kHeaderText - 1 : 0;
  if (header + conversion->gathered.bytes > kStreamBufferSize)
    conversion->gathered.faults |= Bit(kLongSignature);
  if (conversion->gathered.lines > 0) {
    CookieReason reason = FirstReason(conversion->gathered);
    if (reason == kReasons)
      WriteCookie(conversion);
    else
      conversion->counted.left[reason]++;
  }
  StartCookie(conversion);
}

static void AddLine(FortuneConversion *conversion, const Line &line) {
  Cookie &cookie = conversion->gathered;
  cookie.lines++;
  cookie.bytes += line.length + 1;
  cookie.faults |= line.faults;
  if (line.length > kPieceMax)
    cookie.faults |= Bit(kLongLine);  // it would arrive in pieces
  if (ClassifyPiece(line.text) != kTextLine)
    cookie.faults |= Bit(kMarkerLine);
  cookie.blank = cookie.blank && line.blank;
  if (cookie.lines > conversion->settings.max_lines)
    cookie.faults |= Bit(kTooManyLines);
  if (cookie.faults != 0)
    return;  // never written
  memcpy(cookie.text + cookie.length, line.text, line.length);
  cookie.text[cookie.length + line.length] = kTextLineFeed;
  cookie.length += line.length + 1;
}

static void EndLine(FortuneConversion *conversion) {
  Line &line = conversion->current;
  size_t kept = kPieceMax;
  if (line.length < kept)
    kept = line.length;
  line.text[kept] = '\0';
  bool delimiter = line.length == 1 && line.text[0] == '%';
  bool comment = line.length >= 2 && line.text[0] == '%' && line.text[1] == '%';
  if (delimiter)
    EndCookie(conversion);
  else if (!comment)
    AddLine(conversion, line);
  StartLine(conversion);
}

static void AddByte(FortuneConversion *conversion, unsigned char c) {
  Line &line = conversion->current;
  if (c == '\0')
    line.faults |= Bit(kZeroByte);
  else if (c == kTextCtrlZ)
    line.faults |= Bit(kCtrlZByte);
  if (c != ' ' && c != '\t')
    line.blank = false;
  if (line.length < kPieceMax)
    line.text[line.length] = static_cast<char>(c);
  line.length++;
}

static void AddLoneCarriageReturn(FortuneConversion *conversion) {
  conversion->current.cr = false;
  conversion->current.faults |= Bit(kLoneCarriageReturn);
  AddByte(conversion, kTextCarriageReturn);
}

// A carriage return just before a line feed ends the line with it.
static void TakeByte(FortuneConversion *conversion, unsigned char c) {
  if (conversion->current.cr && c == kTextLineFeed)
    conversion->current.cr = false;
  else if (conversion->current.cr)
    AddLoneCarriageReturn(conversion);
  if (c == kTextLineFeed)
    EndLine(conversion);
  else if (c == kTextCarriageReturn)
    conversion->current.cr = true;
  else
    AddByte(conversion, c);
}

// The last line and the last cookie need no line end and no "%".
static void EndFile(FortuneConversion *conversion) {
  if (conversion->current.cr)
    AddLoneCarriageReturn(conversion);
  if (conversion->current.length > 0)
    EndLine(conversion);
  EndCookie(conversion);
}

// False when a read fails.
static bool ReadCookies(FortuneConversion *conversion, int handle) {
  StartLine(conversion);
  StartCookie(conversion);
  for (;;) {
    long got = HostRead(handle, conversion->read_buffer, sizeof conversion->read_buffer);
    if (got < 0)
      return false;
    if (got == 0)
      break;
    for (long i = 0; i < got; i++)
      TakeByte(conversion, conversion->read_buffer[i]);
  }
  EndFile(conversion);
  return true;
}

static void PrintReason(FortuneConversion *conversion, TextStream *err, int reason, size_t n) {
  if (reason == kTooManyLines)
    PrintText(err, "%zu over %u line%s", n, conversion->settings.max_lines,
              conversion->settings.max_lines == 1 ? "" : "s");
  else if (reason == kLongLine)
    PrintText(err, "%zu with a line over %d bytes", n, kPieceMax);
  else if (reason == kLongSignature)
    PrintText(err, "%zu with a signature over %d bytes", n, kStreamBufferSize);
  else
    PrintText(err, "%zu %s", n, kReasonText[reason]);
}

// "N taglines from FILE; M left out (A over 4 lines, B blank)".
static void PrintTally(FortuneConversion *conversion, TextStream *err, const char *name) {
  size_t left = 0;
  for (size_t n : conversion->counted.left)
    left += n;
  PrintText(err, "%zu tagline%s from %s; %zu left out", conversion->counted.kept,
            conversion->counted.kept == 1 ? "" : "s", name, left);
  const char *between = " (";
  for (int reason = 0; reason < kReasons; reason++) {
    if (conversion->counted.left[reason] == 0)
      continue;
    PutText(err, between);
    PrintReason(conversion, err, reason, conversion->counted.left[reason]);
    between = ", ";
  }
  PutText(err, left > 0 ? ")\n" : "\n");
}

static const char *Plural(size_t n, const char *one, const char *more) {
  return n == 1 ? one : more;
}

// "skipped 3 index files (*.dat) and 2 directories".
static void PrintSkipped(FortuneConversion *conversion, TextStream *err) {
  size_t indexes = conversion->indexes_skipped;
  size_t directories = conversion->directories_skipped;
  if (indexes == 0 && directories == 0)
    return;
  PutText(err, "skipped ");
  if (indexes > 0)
    PrintText(err, "%zu index file%s (*%s)", indexes, Plural(indexes, "", "s"), kIndexSuffix);
  if (indexes > 0 && directories > 0)
    PutText(err, " and ");
  if (directories > 0)
    PrintText(err, "%zu director%s", directories, Plural(directories, "y", "ies"));
  PutText(err, "\n");
}

static int ConvertOpenFiles(FortuneConversion *conversion, TextStream *err) {
  size_t kept = 0;
  for (size_t i = 0; i < conversion->file_count; i++) {
    conversion->counted = FortuneTally{};
    if (!ReadCookies(conversion, conversion->files[i].handle)) {
      char why[kPrintBufferSize];
      (void)snprintf(why, sizeof why, "%s; the output is incomplete",
                     HostErrorText(HostLastError()));
      Report(err, conversion->files[i].name, why);
      return 1;
    }
    PrintTally(conversion, err, conversion->files[i].name);
    kept += conversion->counted.kept;
  }
  if (conversion->file_count == 0) {
    ReportLine(err, "no fortune file: index files (*%s) and directories are skipped", kIndexSuffix);
    return 1;
  }
  PrintSkipped(conversion, err);
  if (kept == 0) {
    ReportLine(err, "no cookie can be a tagline: nothing written");
    return 1;
  }
  if (!CloseText(conversion->out)) {
    Report(err, "standard output", TextFailure(conversion->out));
    return 1;
  }
  return 0;
}

int WriteTaglinesFromFortunes(FortuneConversion *conversion, char *const *files, int count,
                              FortuneSettings settings, TextStream *out, TextStream *err) {
  conversion->settings = settings;
  conversion->out = out;
  conversion->started = false;
  conversion->file_count = 0;
  conversion->indexes_skipped = 0;
  conversion->directories_skipped = 0;
  conversion->told_too_many = false;
  bool opened = true;
  for (int i = 0; i < count; i++)
    opened = OpenFortuneFile(conversion, files[i], err) && opened;  // each refusal told
  int code = opened ? ConvertOpenFiles(conversion, err) : 1;
  CloseFiles(conversion);
  return code;
}
