// Text streams over the host's plain file access.  The rules are the same on
// every host, so no platform text mode is involved.
#include "io/textstream.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "io/host.h"

static bool Attach(TextStream *stream, int handle, bool writing,
                   const HostFileInfo &info = HostFileInfo{}) {
  stream->open = handle >= 0;
  stream->writing = writing;
  stream->rewriting = false;
  stream->held = false;
  stream->failed = false;
  stream->overflowed = false;
  stream->crlf = true;
  stream->error = handle >= 0 ? 0 : HostLastError();
  stream->handle = handle;
  stream->info = info;
  stream->wait = HostWait{};
  stream->pos = 0;
  stream->len = 0;
  stream->start = 0;
  stream->next_cr = 0;
  stream->next_ctrlz = 0;
  stream->written = 0;
  stream->dropped = 0;
  return stream->open;
}

bool OpenTextRead(TextStream *stream, const char *path) {
  HostFileInfo info;
  int handle = HostOpenRead(path, &info);
  return Attach(stream, handle, false, info);
}

bool OpenTextRewrite(TextStream *stream, const char *path) {
  HostFileInfo info;
  int handle = HostOpenRewrite(path, &info);
  bool opened = Attach(stream, handle, true, info);
  stream->rewriting = opened;
  return opened;
}

bool OpenTextAppend(TextStream *stream, const char *path) {
  HostFileInfo info;
  int handle = HostOpenAppend(path, &info);
  return Attach(stream, handle, true, info);
}

void AttachStandardOutput(TextStream *stream) {
  Attach(stream, kHostStandardOutput, true);
}

void AttachStandardError(TextStream *stream) {
  Attach(stream, kHostStandardError, true);
}

void SetUnixLineEnds(TextStream *stream) {
  stream->crlf = false;
}

bool IsOpen(const TextStream *stream) {
  return stream->open;
}

bool IsRegularFile(const TextStream *stream) {
  return stream->info.regular;
}

bool HasReachedFile(const TextStream *stream) {
  return stream->written > 0;
}

const char *TextFailure(const TextStream *stream) {
  return HostErrorText(stream->error);
}

bool HasOverflowed(const TextStream *stream) {
  return stream->overflowed;
}

bool HasFailed(const TextStream *stream) {
  return stream->failed;
}

size_t OpenedSize(const TextStream *stream) {
  return stream->info.size;
}

// The first failure's reason is the one that counts.
static void MarkFailed(TextStream *stream) {
  if (!stream->failed)
    stream->error = HostLastError();
  stream->failed = true;
}

void HoldText(TextStream *stream) {
  stream->held = true;
}

void HoldTextUnopened(TextStream *stream) {
  Attach(stream, -1, true);
  stream->open = true;
  stream->held = true;
  stream->error = 0;
}

bool OpenTextRewriteHeld(TextStream *stream, const char *path) {
  HostFileInfo info;
  int handle = HostOpenRewrite(path, &info);
  if (handle < 0) {
    stream->error = HostLastError();
    return false;
  }
  stream->handle = handle;
  stream->info = info;
  stream->rewriting = true;
  return true;
}

const char *HeldText(const TextStream *stream, size_t *length) {
  *length = stream->pos;
  return reinterpret_cast<const char *>(stream->buf);
}

size_t HeldSize(const TextStream *stream) {
  return stream->pos + stream->dropped;
}

// A held stream fails only by overflowing: nothing of it reaches a file.
void EmptyHeldText(TextStream *stream) {
  stream->pos = 0;
  stream->dropped = 0;
  if (stream->overflowed)
    stream->failed = false;
  stream->overflowed = false;
}

HostLockResult LockText(TextStream *stream) {
  return HostLockFile(stream->handle);
}

int DuplicateText(const TextStream *stream) {
  return HostDuplicate(stream->handle);
}

// Where buf holds byte c next, at or after pos; len when it holds none.
static size_t FindInBuffer(const TextStream *stream, unsigned char c) {
  const unsigned char *start = stream->buf + stream->pos;
  const void *found = memchr(start, c, stream->len - stream->pos);
  if (found == nullptr)
    return stream->len;
  return static_cast<size_t>(static_cast<const unsigned char *>(found) - stream->buf);
}

// No read can add to a buffer that holds, from the start, as many bytes as
// the file had at the open.  Fewer tell nothing: a read that fails at a bad
// block begins with a short one.
static bool HoldsWholeFile(const TextStream *stream) {
  return stream->start == 0 && stream->len == stream->info.size && stream->len > 0;
}

// Once a read has failed, the stream reports the end of the file for good.  A
// read that brings nothing leaves the buffer as it was, for the marks in it.
static bool Refill(TextStream *stream) {
  if (stream->failed || HoldsWholeFile(stream))
    return false;
  long got = HostRead(stream->handle, stream->buf, sizeof stream->buf);
  if (got <= 0) {
    if (got < 0)
      MarkFailed(stream);
    return false;
  }
  stream->start += stream->len;
  stream->pos = 0;
  stream->len = static_cast<size_t>(got);
  stream->next_cr = FindInBuffer(stream, kTextCarriageReturn);
  stream->next_ctrlz = FindInBuffer(stream, kTextCtrlZ);
  return true;
}

// The next byte of the file, or -1 when there is none.
static int NextByte(TextStream *stream) {
  if (stream->pos == stream->len && !Refill(stream))
    return -1;
  return stream->buf[stream->pos++];
}

// Most files hold no carriage return or Ctrl-Z at all, so the window is
// searched for each once, and again only after the one found was consumed.
static size_t NextInBuffer(const TextStream *stream, size_t *cached, unsigned char c) {
  if (*cached < stream->pos)
    *cached = FindInBuffer(stream, c);
  return *cached;
}

// Where the window holds its next carriage return or Ctrl-Z, or len.
static size_t NextRuleByte(TextStream *stream) {
  size_t cr = NextInBuffer(stream, &stream->next_cr, kTextCarriageReturn);
  size_t ctrlz = NextInBuffer(stream, &stream->next_ctrlz, kTextCtrlZ);
  return cr < ctrlz ? cr : ctrlz;
}

// Within the window up to the next carriage return or Ctrl-Z the reading
// rules change nothing: a piece ends behind a line feed or after kPieceMax
// bytes, whichever comes first.  Where the piece that begins at from ends,
// or 0 when the window does not hold all of it; its first known bytes hold
// no line feed.
static size_t PlainPieceEnd(const TextStream *stream, size_t from, size_t limit, size_t known) {
  size_t span = limit - from;
  if (span > kPieceMax)
    span = kPieceMax;
  const unsigned char *start = stream->buf + from;
  const void *lf = known < span ? memchr(start + known, kTextLineFeed, span - known) : nullptr;
  if (lf != nullptr)
    return static_cast<size_t>(static_cast<const unsigned char *>(lf) - stream->buf) + 1;
  return span == kPieceMax ? from + kPieceMax : 0;
}

// Byte by byte only where the window does not hold the piece plainly.
size_t ReadPiece(TextStream *stream, char *line) {
  size_t n = 0;
  size_t end = stream->failed ? 0 : PlainPieceEnd(stream, stream->pos, NextRuleByte(stream), 0);
  if (end > 0) {
    n = end - stream->pos;
    memcpy(line, stream->buf + stream->pos, n);
    stream->pos = end;
  }
  while (end == 0 && n < kPieceMax) {
    int c = NextByte(stream);
    if (c == kTextCarriageReturn)
      c = NextByte(stream);  // taken in its place, and not tested again
    if (c < 0 || c == kTextCtrlZ)
      break;
    line[n++] = static_cast<char>(c);
    if (c == kTextLineFeed)
      break;
  }
  if (stream->failed)
    n = 0;
  line[n] = '\0';
  return n;
}

// Where the last piece that begins at or before end begins, given a piece
// boundary at pos and no carriage return or Ctrl-Z in between: behind the
// last line feed, then every kPieceMax bytes.  Each search starts behind
// the one before, so no byte is looked at twice.
static size_t PlainPieceStart(const TextStream *stream, size_t pos, size_t end) {
  if (end > pos && stream->buf[end - 1] == kTextLineFeed)
    return end;
  size_t line = end;
  while (line > pos && stream->buf[line - 1] != kTextLineFeed)
    line--;
  return line + (end - line) / kPieceMax * kPieceMax;
}

// The first byte is known to match.
static bool BeginsWith(const unsigned char *bytes, const char *prefix, size_t length) {
  for (size_t i = 1; i < length; i++) {
    if (bytes[i] != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

// How far a skip has come: the pieces in front of pos are consumed, and the
// piece at pos as well once pos moves on, counted when pending.
struct Skip {
  size_t pos;
  bool pending;
  size_t passed;
};

static void MoveOn(Skip *skip, size_t pos) {
  if (pos == skip->pos)
    return;
  skip->passed += skip->pending;
  skip->pending = false;
  skip->pos = pos;
}

// Only pieces that the window holds whole are passed over: for them where
// the next piece begins, and what it begins with, is plain.  The search
// jumps from one byte prefix[0] to the next, since no piece that begins in
// between can begin with prefix; a piece that begins with one and is passed
// is known to be whole once the search has found where a later one begins.
// A piece shorter than prefix differs from it in its line feed.
size_t SkipPiecesCounting(TextStream *stream, const char *prefix, const char *counted,
                          size_t most) {
  size_t prefix_length = strlen(prefix);
  size_t counted_length = strlen(counted);
  size_t compared = prefix_length > counted_length ? prefix_length : counted_length;
  if (counted[0] != prefix[0])
    most = 0;  // no piece begins with both
  size_t limit = NextRuleByte(stream);
  Skip skip = {stream->pos, false, 0};
  size_t from = skip.pos;  // where the search goes on
  while (from < limit) {
    const void *found = memchr(stream->buf + from, prefix[0], limit - from);
    size_t at = found == nullptr
                    ? limit
                    : static_cast<size_t>(static_cast<const unsigned char *>(found) - stream->buf);
    MoveOn(&skip, PlainPieceStart(stream, skip.pos, at));
    if (found == nullptr)
      break;
    if (skip.pos < at) {  // inside a piece that began before it: passed whole
      size_t end = PlainPieceEnd(stream, skip.pos, limit, at - skip.pos + 1);
      if (end == 0)
        break;
      MoveOn(&skip, end);
      from = end;
      continue;
    }
    const unsigned char *piece = stream->buf + at;
    if (at + compared > limit)
      break;  // too close to the end of the window to tell
    if (BeginsWith(piece, prefix, prefix_length)) {
      if (skip.passed == most || !BeginsWith(piece, counted, counted_length))
        break;
      skip.pending = true;
    }
    from = at + 1;
  }
  stream->pos = skip.pos;
  return skip.passed;
}

void SkipPiecesNotStartingWith(TextStream *stream, const char *prefix) {
  SkipPiecesCounting(stream, prefix, prefix, 0);
}

// The carriage return and Ctrl-Z found ahead of the old place say nothing of
// the bytes between a new place behind it and the old one.
static void MoveInBuffer(TextStream *stream, size_t pos) {
  bool back = pos < stream->pos;
  stream->pos = pos;
  if (back) {
    stream->next_cr = FindInBuffer(stream, kTextCarriageReturn);
    stream->next_ctrlz = FindInBuffer(stream, kTextCtrlZ);
  }
}

static bool RewindHost(TextStream *stream) {
  stream->start = 0;
  stream->len = 0;
  stream->pos = 0;
  stream->next_cr = 0;
  stream->next_ctrlz = 0;
  if (HostRewind(stream->handle))
    return true;
  MarkFailed(stream);
  return false;
}

// A mark behind the buffer is read again from the start of the file, one
// ahead of it by reading on.
void SeekText(TextStream *stream, TextMark mark) {
  if (stream->failed)
    return;
  if (mark.offset < stream->start && !RewindHost(stream))
    return;
  while (mark.offset > stream->start + stream->len && Refill(stream)) {
  }
  size_t pos = mark.offset - stream->start;
  MoveInBuffer(stream, pos < stream->len ? pos : stream->len);  // the file may have shrunk
}

void RewindText(TextStream *stream) {
  SeekText(stream, TextMark{0});
}

// Once a write has failed, nothing more reaches the file.
static void Flush(TextStream *stream) {
  if (stream->pos > 0 && !stream->failed) {
    size_t put = HostWrite(stream->handle, stream->buf, stream->pos, &stream->wait);
    stream->written += put;
    if (put < stream->pos)
      MarkFailed(stream);
  }
  stream->pos = 0;
}

// Makes room for need more bytes in the buffer; false when a held stream
// has none left.
static bool MakeRoom(TextStream *stream, size_t need) {
  if (stream->pos + need <= sizeof stream->buf)
    return true;
  if (stream->held) {
    stream->overflowed = true;
    stream->failed = true;
    return false;
  }
  Flush(stream);
  return true;
}

// What a held stream drops is counted, as it would have been written.
static void Drop(TextStream *stream, const char *text, size_t n) {
  for (size_t i = 0; i < n; i++)
    stream->dropped += text[i] == kTextLineFeed && stream->crlf ? 2 : 1;
}

void WriteText(TextStream *stream, const char *text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    bool cr_lf = text[i] == kTextLineFeed && stream->crlf;
    if (stream->overflowed || !MakeRoom(stream, cr_lf ? 2 : 1)) {
      Drop(stream, text + i, n - i);
      return;
    }
    if (cr_lf)
      stream->buf[stream->pos++] = kTextCarriageReturn;
    stream->buf[stream->pos++] = static_cast<unsigned char>(text[i]);
  }
}

void PutText(TextStream *stream, const char *text) {
  WriteText(stream, text, strlen(text));
}

void PrintText(TextStream *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PrintTextV(stream, format, args);
  va_end(args);
}

// A line cut to the buffer still ends as its format does, with its line
// feed, so that the next line does not run on from it.
void PrintTextV(TextStream *stream, const char *format, va_list args) {
  char text[kPrintBufferSize];
  int n = vsnprintf(text, sizeof text, format, args);
  if (n < 0)
    return;
  size_t length = static_cast<size_t>(n);
  if (length >= sizeof text) {
    length = sizeof text - 1;
    size_t format_length = strlen(format);
    if (format_length > 0 && format[format_length - 1] == kTextLineFeed)
      text[length - 1] = kTextLineFeed;
  }
  WriteText(stream, text, length);
}

void FlushText(TextStream *stream) {
  if (stream->open && stream->writing && !stream->held)
    Flush(stream);
}

bool IsFileOf(const TextStream *stream, const char *path) {
  return stream->open && HostIsFileAt(&stream->info, path);
}

bool DiscardCreatedFile(TextStream *stream, const char *path) {
  if (!stream->open || !stream->info.created || !IsFileOf(stream, path))
    return false;
  AbandonText(stream);
  HostRemoveFileAt(&stream->info, path);  // unless another file has taken its name since
  return true;
}

bool CloseText(TextStream *stream) {
  if (!stream->open)
    return true;
  if (stream->writing && !stream->overflowed)
    Flush(stream);
  if (stream->rewriting && stream->info.regular && !HostCutTo(stream->handle, stream->written))
    MarkFailed(stream);
  if (!HostClose(stream->handle))
    MarkFailed(stream);
  stream->open = false;
  return !stream->failed;
}

void AbandonText(TextStream *stream) {
  if (stream->open && stream->handle >= 0)
    HostClose(stream->handle);
  stream->open = false;
}
