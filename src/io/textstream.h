// Text streams: the one reader and writer through which quento reads and
// writes every file and its standard output.
//
// Reading drops a carriage return and delivers the byte after it untested,
// ends the data at a Ctrl-Z, and delivers lines in pieces of at most
// kPieceMax bytes.  Writing turns each line feed into carriage return plus
// line feed, unless the stream is set to Unix line ends, and changes nothing
// else.
#ifndef QUENTO_IO_TEXTSTREAM_H_
#define QUENTO_IO_TEXTSTREAM_H_

#include <stdarg.h>
#include <stddef.h>

#include "io/host.h"

enum {
  kLineBufferSize = 1024,           // one piece and its terminating zero
  kPieceMax = kLineBufferSize - 1,  // bytes one read delivers at most
  kStreamBufferSize = 32 * 1024,    // bytes moved by one system call
  kPrintBufferSize = 1024,          // one formatted line and its terminating zero
};

// The bytes that reading and writing treat apart.
enum { kTextCarriageReturn = '\r', kTextLineFeed = '\n', kTextCtrlZ = 0x1A };

// A stream that is all zero bytes is closed, so a static one needs no setup.
struct TextStream {
  bool open;
  bool writing;       // opened for writing or appending
  bool rewriting;     // writing from the start of a file cut at the close
  bool held;          // writing: nothing reaches the file before the close
  bool failed;        // a read, write or rewind has failed since the open
  bool overflowed;    // held: a write that did not fit was dropped
  bool crlf;          // writing: each line feed goes out as CR LF
  int error;          // the host's reason for the first failure, or for the open
  int handle;         // the host's file handle while open; -1 before a held stream has one
  HostFileInfo info;  // what the open learnt of the file
  HostWait wait;      // writing: what is left of the wait for a slow reader
  size_t pos;         // reading: next byte in buf; writing: bytes held in buf
  size_t len;         // reading: bytes held in buf
  size_t start;       // reading: where in the file buf begins
  size_t next_cr;     // reading: where buf holds its next carriage return,
  size_t next_ctrlz;  // and its next Ctrl-Z, or len; stale once below pos
  size_t written;     // writing: bytes that reached the file since the open
  size_t dropped;     // held: bytes of the writes that did not fit
  unsigned char buf[kStreamBufferSize];
};

// Each open returns false, leaving the stream closed, when the file cannot be
// opened.  OpenTextRead accepts only a file that can be set back to its start.
// OpenTextRewrite writes a file from its start without emptying it first
// and, at the close, cuts it to what was written, so that its old bytes stay
// whole until the new ones replace them.  Neither open for writing waits for
// a FIFO's reader: without one the FIFO cannot be opened.
bool OpenTextRead(TextStream *stream, const char *path);
bool OpenTextRewrite(TextStream *stream, const char *path);  // created if missing
bool OpenTextAppend(TextStream *stream, const char *path);   // created if missing
void AttachStandardOutput(TextStream *stream);
void AttachStandardError(TextStream *stream);

// From now on each line feed is written as it is.
void SetUnixLineEnds(TextStream *stream);

// From now on nothing written reaches the file before CloseText.  A write
// that does not fit in the stream's buffer is dropped and marks the stream
// failed and overflowed.
void HoldText(TextStream *stream);

// A stream for writing that has no file yet and holds what is written, for a
// file that is to be made only once its bytes are whole.
void HoldTextUnopened(TextStream *stream);
// Gives a stream of HoldTextUnopened the file at path, created if missing and
// rewritten in place as OpenTextRewrite's is; CloseText then writes it.
// False, the stream still without a file, when it cannot be opened.
bool OpenTextRewriteHeld(TextStream *stream, const char *path);
// What a held stream holds, and its length in *length.
const char *HeldText(const TextStream *stream, size_t *length);
// The bytes that a held stream would hold had it room for all: those it
// holds and those of the writes it dropped.
size_t HeldSize(const TextStream *stream);
// Drops all that a held stream holds: it holds nothing, and has not
// overflowed.
void EmptyHeldText(TextStream *stream);

// Takes an exclusive lock on the stream's file, held until it is closed.
HostLockResult LockText(TextStream *stream);
// A second handle of the stream's file: a lock taken through it is held
// until that handle is closed, however the stream ends.  -1 on failure.
int DuplicateText(const TextStream *stream);

bool IsOpen(const TextStream *stream);
// A regular file, which can be locked, cut and set back to its start.
bool IsRegularFile(const TextStream *stream);
// Whether any byte written through the stream has reached its file.
bool HasReachedFile(const TextStream *stream);

// Why the stream failed, or why it could not be opened, as text for a
// person; "signature longer than ..." is the caller's to say when it
// overflowed.
const char *TextFailure(const TextStream *stream);
bool HasOverflowed(const TextStream *stream);
// Whether a read, write or rewind has failed since the open.
bool HasFailed(const TextStream *stream);
// The size of the file when it was opened, 0 for one that has none.
size_t OpenedSize(const TextStream *stream);

// Reads one piece into line (kLineBufferSize bytes) and zero-terminates it.
// Returns the number of bytes gathered, or 0 at end of file; a read that fails
// also returns 0, drops what it gathered and marks the stream failed.
size_t ReadPiece(TextStream *stream, char *line);

// Consumes pieces that ReadPiece would deliver and that do not begin with
// the bytes of prefix (not empty, no line feed), as far as it can tell them
// cheaply; it may consume none.  A search need not read the pieces it would
// ignore.
void SkipPiecesNotStartingWith(TextStream *stream, const char *prefix);

// Consumes what SkipPiecesNotStartingWith(stream, prefix) would and, besides,
// up to most of the pieces that begin with both prefix and counted (no line
// feed either); returns how many of those it consumed.  A count of marker
// lines need not read them either.
size_t SkipPiecesCounting(TextStream *stream, const char *prefix, const char *counted, size_t most);

// A place between two pieces of a reading stream: reading from it delivers
// the pieces that reading on from there would have delivered.
struct TextMark {
  size_t offset;  // bytes of the file in front of it
};

// Where the next piece of a reading stream begins.
inline TextMark MarkText(const TextStream *stream) {
  return TextMark{stream->start + stream->pos};
}

// Sets a reading stream to a mark taken of it.  The stream reads nothing
// again that its buffer holds: the whole file, once the buffer holds as many
// bytes from the start as the file had at the open.  A failure of the host's
// seek marks the stream failed; a failed stream stays where it is.
void SeekText(TextStream *stream, TextMark mark);

// Sets a reading stream back to its start, as SeekText does.
void RewindText(TextStream *stream);

// Write n bytes, or a zero-terminated text, under the writing rules.  A
// failure marks the stream failed; later writes are then dropped.
void WriteText(TextStream *stream, const char *text, size_t n);
void PutText(TextStream *stream, const char *text);
void PrintText(TextStream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
void PrintTextV(TextStream *stream, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));

// Writes what the stream holds now, as a long-running program must.
void FlushText(TextStream *stream);

// True when path names the file that stream has open, under any spelling.
bool IsFileOf(const TextStream *stream, const char *path);

// When the stream's own open created its file and path names that file:
// closes the stream without writing, removes the file while path still names
// it, and returns true.
bool DiscardCreatedFile(TextStream *stream, const char *path);

// Flushes and closes the stream, cutting a rewritten file to the bytes that
// reached it.  Returns false when anything read or written through it since
// the open failed, or the cut or the close itself failed.
bool CloseText(TextStream *stream);

// Closes the stream without writing what it holds; a rewritten file is not
// cut, so it stays as it was when nothing has reached it.
void AbandonText(TextStream *stream);

#endif  // QUENTO_IO_TEXTSTREAM_H_
