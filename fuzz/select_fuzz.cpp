// The text reader and SelectSections over any tagline file.
//
// Input: one flags byte, SigNumber (2 bytes, low byte first), then the
// tagline file.  Flags with their low 4 bits set put filler lines in front of
// the file, so that its first (flags >> 4) bytes straddle the end of the
// reader's first buffer.  Filler is rare, since every pass reads it.
//
// Checked against the outcome the selection must have, restated over the
// file's pieces: the signature file is the first header section, tagline
// section SigNumber (0 when there are not that many) and the first footer
// section, each piece written whole with LF as CR LF; SigNumber comes back
// unchanged, or 0 when there were not that many sections.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "app/select.h"
#include "fuzz_util.h"
#include "io/textstream.h"

namespace {

enum Kind { kText, kHeader, kSig, kFooter };

Kind KindOf(const std::string &piece) {
  if (piece.compare(0, 8, "[Header]") == 0)
    return kHeader;
  if (piece.compare(0, 8, "[Footer]") == 0)
    return kFooter;
  if (piece.compare(0, 5, "[Sig]") == 0)
    return kSig;
  return kText;
}

struct Expected {
  std::string written;
  uint16_t sig_number;
};

// Each marker opens a section that runs up to the next marker of any kind.
Expected Select(const std::string &file, uint16_t sig_number) {
  std::vector<std::string> headers, sigs, footers;
  std::string *section = nullptr;
  for (const std::string &piece : Pieces(file)) {
    switch (KindOf(piece)) {
    case kHeader:
      headers.emplace_back();
      section = &headers.back();
      break;
    case kSig:
      sigs.emplace_back();
      section = &sigs.back();
      break;
    case kFooter:
      footers.emplace_back();
      section = &footers.back();
      break;
    case kText:
      if (section != nullptr)
        *section += Written(piece);
      break;
    }
  }
  Expected e;
  e.sig_number = sig_number < sigs.size() ? sig_number : 0;
  if (!headers.empty())
    e.written += headers[0];
  if (!sigs.empty())
    e.written += sigs[e.sig_number];
  if (!footers.empty())
    e.written += footers[0];
  return e;
}

TextStream In, Out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const MemFile tags = NewMemFile("tags"), sig = NewMemFile("sig");
  if (size < 3)
    return 0;
  uint16_t sig_number = static_cast<uint16_t>(data[1] | data[2] << 8);
  std::string file(reinterpret_cast<const char *>(data) + 3, size - 3);
  if ((data[0] & 0x0F) == 0x0F)
    file = Filler(data[0] >> 4) + file;
  SetBytes(tags, file);

  FUZZ_CHECK(OpenTextRead(&In, tags.path));
  FUZZ_CHECK(OpenTextRewrite(&Out, sig.path));
  uint16_t returned = sig_number;
  SelectSections(&In, &Out, &returned);
  FUZZ_CHECK(CloseText(&In));
  FUZZ_CHECK(CloseText(&Out));

  FUZZ_CHECK(returned == sig_number || returned == 0);
  Expected e = Select(file, sig_number);
  FUZZ_CHECK(returned == e.sig_number);
  FUZZ_CHECK(Bytes(sig) == e.written);
  return 0;
}
