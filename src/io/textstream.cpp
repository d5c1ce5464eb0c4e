// Text streams over the host's plain file access.  The rules are the same on
// every host, so no platform text mode is involved.
#include "io/textstream.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "io/host.h"

enum { kCarriageReturn = '\r', kLineFeed = '\n', kCtrlZ = 0x1A };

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
  stream->next_cr = 0;
  stream->next_ctrlz = 0;
  stream->written = 0;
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

// The first failure's reason is the one that counts.
static void MarkFailed(TextStream *stream) {
  if (!stream->failed)
    stream->error = HostLastError();
  stream->failed = true;
}

void HoldText(TextStream *stream) {
  stream->held = true;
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

// Once a read has failed, the stream reports the end of the file for good.
static bool Refill(TextStream *stream) {
  if (stream->failed)
    return false;
  long got = HostRead(stream->handle, stream->buf, sizeof stream->buf);
  if (got < 0)
    MarkFailed(stream);
  stream->pos = 0;
  stream->len = got > 0 ? static_cast<size_t>(got) : 0;
  stream->next_cr = FindInBuffer(stream, kCarriageReturn);
  stream->next_ctrlz = FindInBuffer(stream, kCtrlZ);
  return stream->len > 0;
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
  size_t cr = NextInBuffer(stream, &stream->next_cr, kCarriageReturn);
  size_t ctrlz = NextInBuffer(stream, &stream->next_ctrlz, kCtrlZ);
  return cr < ctrlz ? cr : ctrlz;
}

// A byte at a time: the skipping leaves few bytes to read here, and copying
// runs found with memchr measured no faster.
size_t ReadPiece(TextStream *stream, char *line) {
  size_t n = 0;
  while (n < kPieceMax) {
    int c = NextByte(stream);
    if (c == kCarriageReturn)
      c = NextByte(stream);  // taken in its place, and not tested again
    if (c < 0 || c == kCtrlZ)
      break;
    line[n++] = static_cast<char>(c);
    if (c == kLineFeed)
      break;
  }
  if (stream->failed)
    n = 0;
  line[n] = '\0';
  return n;
}

// Only pieces that the window holds whole, up to their line feed, with no
// carriage return or Ctrl-Z before it, are passed over: for them where the
// next piece begins, and what it begins with, is plain.
void SkipPiecesNotStartingWith(TextStream *stream, const char *prefix) {
  size_t prefix_length = strlen(prefix);
  size_t limit = NextRuleByte(stream);
  size_t pos = stream->pos;
  while (pos < limit) {
    size_t span = limit - pos;
    if (span > kPieceMax)
      span = kPieceMax;
    const unsigned char *piece = stream->buf + pos;
    const void *lf = memchr(piece, kLineFeed, span);
    if (lf == nullptr)
      break;
    size_t length = static_cast<size_t>(static_cast<const unsigned char *>(lf) - piece) + 1;
    if (piece[0] == static_cast<unsigned char>(prefix[0]) && length >= prefix_length &&
        memcmp(piece, prefix, prefix_length) == 0)
      break;
    pos += length;
  }
  stream->pos = pos;
}

void RewindText(TextStream *stream) {
  stream->pos = 0;
  stream->len = 0;
  stream->next_cr = 0;
  stream->next_ctrlz = 0;
  if (!HostRewind(stream->handle))
    MarkFailed(stream);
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

void WriteText(TextStream *stream, const char *text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    bool cr_lf = text[i] == kLineFeed && stream->crlf;
    if (!MakeRoom(stream, cr_lf ? 2 : 1))
      return;
    if (cr_lf)
      stream->buf[stream->pos++] = kCarriageReturn;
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
    if (format_length > 0 && format[format_length - 1] == kLineFeed)
      text[length - 1] = kLineFeed;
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
  if (stream->open)
    HostClose(stream->handle);
  stream->open = false;
}
