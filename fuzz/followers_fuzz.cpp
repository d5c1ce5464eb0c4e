// The followers' entries that --followers reads back (ParseFollowerEntry)
// over any bytes.
//
// Input: the entry's bytes, of which the listing reads no more than its
// buffer holds.
//
// Checked against the entry's format restated over whole strings: the
// names it gives, or that it is no entry; and nothing is read past the
// bytes given.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "fuzz_util.h"
#include "sig/followers.h"

namespace {

const size_t kLongestName = kHostDirectorySize - 1;

bool IsName(const std::string &name) {
  if (name.empty() || name.size() > kLongestName || name[0] != '/')
    return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return false;
  return true;
}

// The value of the line "KEY VALUE\n" at *at, which moves past it; false
// when there is none.
bool Line(const std::string &text, size_t *at, const std::string &key, std::string *value) {
  if (text.compare(*at, key.size(), key) != 0)
    return false;
  size_t feed = text.find('\n', *at + key.size());
  if (feed == std::string::npos)
    return false;
  *value = text.substr(*at + key.size(), feed - *at - key.size());
  *at = feed + 1;
  return IsName(*value);
}

bool ModelEntry(const std::string &text, std::string *followed, std::string *taglines) {
  const std::string first = "quento-sig follower\n";
  if (text.compare(0, first.size(), first) != 0)
    return false;
  size_t at = first.size();
  return Line(text, &at, "followed ", followed) && Line(text, &at, "taglines ", taglines) &&
         at == text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t length = size < kFollowerEntrySize ? size : kFollowerEntrySize;
  // A buffer of exactly the bytes read, so that the sanitizer tells a read
  // past them.
  std::unique_ptr<char[]> text(new char[length]);
  memcpy(text.get(), data, length);
  const std::string bytes(text.get(), length);
  const char *followed = nullptr, *taglines = nullptr;
  bool parsed = ParseFollowerEntry(text.get(), length, &followed, &taglines);
  std::string model_followed, model_taglines;
  FUZZ_CHECK(parsed == ModelEntry(bytes, &model_followed, &model_taglines));
  if (parsed) {
    FUZZ_CHECK(model_followed == followed);
    FUZZ_CHECK(model_taglines == taglines);
  }
  return 0;
}
