// Text streams over the host's plain file access.  The rules are the same on
// every host, so no platform text mode is involved.
#include "app/textstream.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "app/host.h"

// Moves text between callers and host file handles through one buffer per stream, which serves
// either reading or writing. A reader refills it from the host and hands out pieces with line ends
// reduced to a line feed; a writer expands line feeds and passes the bytes on when the buffer
// fills or the stream closes. The first failure sticks in the stream, and CloseText reports it.
enum { kCarriageReturn = '\r', kLineFeed = '\n', kCtrlZ = 0x1A };
enum { kPrintBufferSize = 1024 };  // longer than any formatted log line

char LineBuffer[kLineBufferSize];

static bool Attach(TextStream *stream, int handle, bool writing) {
  stream->open = handle >= 0;
  stream->writing = writing;
  stream->failed = false;
  stream->handle = handle;
  stream->pos = 0;
  stream->len = 0;
  return stream->open;
}

bool OpenTextRead(TextStream *stream, const char *path) {
  return Attach(stream, HostOpenRead(path), false);
}

bool OpenTextWrite(TextStream *stream, const char *path) {
  return Attach(stream, HostOpenWrite(path), true);
}

bool OpenTextAppend(TextStream *stream, const char *path) {
  return Attach(stream, HostOpenAppend(path), true);
}

void AttachStandardOutput(TextStream *stream) {
  Attach(stream, kHostStandardOutput, true);
}

bool IsOpen(const TextStream *stream) {
  return stream->open;
}

// Once a read has failed, the stream reports the end of the file for good.
static bool Refill(TextStream *stream) {
  if (stream->failed)
    return false;
  long got = HostRead(stream->handle, stream->buf, sizeof stream->buf);
  if (got < 0)
    stream->failed = true;
  stream->pos = 0;
  stream->len = got > 0 ? static_cast<size_t>(got) : 0;
  return stream->len > 0;
}

// The next byte of the file, or -1 when there is none.
static int NextByte(TextStream *stream) {
  if (stream->pos == stream->len && !Refill(stream))
    return -1;
  return stream->buf[stream->pos++];
}

// The caller's line must hold kPieceMax + 1 bytes, for the closing zero. A longer line comes back
// over several calls, and only its last piece can end in a line feed.
size_t ReadPiece(TextStream *stream, char *line) {
  size_t n = 0;
  while (n < kPieceMax) {
    int c = NextByte(stream);
    // CR LF yields LF, while CR CR LF yields CR LF, because the second CR is stored as it is.
    if (c == kCarriageReturn)
      c = NextByte(stream);  // taken in its place, and not tested again
    if (c < 0 || c == kCtrlZ)
      break;
    line[n++] = static_cast<char>(c);
    if (c == kLineFeed)
      break;
  }
  // A piece cut short by a read error is dropped, so the caller sees 0, as at the end.
  if (stream->failed)
    n = 0;
  line[n] = '\0';
  return n;
}

void RewindText(TextStream *stream) {
  // With pos equal to len, the next read must refill from the host.
  stream->pos = 0;
  stream->len = 0;
  if (!HostRewind(stream->handle))
    stream->failed = true;
}

static void Flush(TextStream *stream) {
  if (stream->pos > 0 && !stream->failed &&
      !HostWrite(stream->handle, stream->buf, stream->pos))
    stream->failed = true;
  // Emptied even after a failure, so WriteText always has room to go on.
  stream->pos = 0;
}

void WriteText(TextStream *stream, const char *text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    // Room for two, since a line feed takes two bytes.
    if (stream->pos + 2 > sizeof stream->buf)
      Flush(stream);
    if (text[i] == kLineFeed)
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

void PrintTextV(TextStream *stream, const char *format, va_list args) {
  char text[kPrintBufferSize];
  int n = vsnprintf(text, sizeof text, format, args);
  if (n < 0)
    return;
  size_t length = static_cast<size_t>(n);
  // vsnprintf returns the uncut length: for 1024 or more, the 1023 characters kept are written.
  WriteText(stream, text, length < sizeof text ? length : sizeof text - 1);
}

bool IsFileOf(const TextStream *stream, const char *path) {
  return stream->open && HostIsSameFile(stream->handle, path);
}

bool CloseText(TextStream *stream) {
  if (!stream->open)
    return true;
  if (stream->writing)
    Flush(stream);
  // Taken after the flush, so that a failed last write counts.
  bool ok = !stream->failed;
  if (!HostClose(stream->handle))
    ok = false;
  stream->open = false;
  return ok;
}
