// quento-sig's listing (ListTaglines) over any tagline file.
//
// Input: one flags byte, the counter (2 bytes, low byte first), then the
// tagline file.  Flags with their low 4 bits set put filler lines in front
// of the file, so that its first (flags >> 4) bytes straddle the end of the
// reader's first buffer; with bit 0 alone of the low 4 set, the filler is the
// text of a header section in front of the file instead, so that a short
// tagline makes a signature too long for quento-sig's buffer.
//
// Checked against the listing restated over the pieces of the tests' model
// of the reading rules (listing_model.h): every line, byte for byte (the
// lines on the followed file are quento-sig's, after the listing); the file and its counter stay as
// they were.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <string>

#include "app/rotation.h"
#include "fuzz_util.h"
#include "io/textstream.h"
#include "listing_model.h"
#include "sig/listing.h"
#include "test_util.h"

namespace {

Rotation TheRotation;
TextStream Out;

// The counter as quento stores it; false where the file system keeps no
// user attributes, whose run then reads 0.
bool StoreCounter(const MemFile &file, uint16_t counter) {
  const std::string value = CounterValue(counter);
  return fsetxattr(file.fd, kCounterAttribute, value.data(), value.size(), 0) == 0;
}

std::string HeaderFiller(size_t into) {
  return "[Header]\n" + Filler(into);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const MemFile tags = NewMemFile("tags"), listed = NewMemFile("listed");
  if (size < 3)
    return 0;
  uint16_t counter = static_cast<uint16_t>(data[1] | data[2] << 8);
  std::string file(reinterpret_cast<const char *>(data) + 3, size - 3);
  if ((data[0] & 0x0F) == 0x0F)
    file = Filler(data[0] >> 4) + file;
  else if ((data[0] & 0x0F) == 0x01)
    file = HeaderFiller(data[0] >> 4) + file;
  SetBytes(tags, file);
  // The file has no name that a place record could be found by.
  const bool stored = StoreCounter(tags, counter);
  const char *source =
      stored ? "" : "no counter on the file, and no place record of it: the rotation starts at 0\n";
  counter = stored ? counter : 0;

  FUZZ_CHECK(OpenTextRewrite(&Out, listed.path));
  SetUnixLineEnds(&Out);
  ListResult result = ListTaglines(&TheRotation, tags.path, &Out);
  FUZZ_CHECK(CloseText(&Out));
  EndRotation(&TheRotation);

  FUZZ_CHECK(result == (ModelSigs(file) > 0 ? kListed : kListedNoTagline));
  FUZZ_CHECK(Bytes(listed) == ModelListing(file, counter, source));
  FUZZ_CHECK(Bytes(tags) == file);
  return 0;
}
