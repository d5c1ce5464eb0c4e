// What quento-sig --list prints of a tagline file, restated over the
// pieces that the tests' model of the reading rules gives (pieces_model.h),
// apart from the program's listing: the sections, a row for each tagline,
// and what would surprise, up to the lines on the followed file.  Display
// widths are the C library's under C.UTF-8, where it has that locale.
#ifndef QUENTO_TESTS_LISTING_MODEL_H_
#define QUENTO_TESTS_LISTING_MODEL_H_

#include <locale.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "pieces_model.h"

constexpr size_t kModelColumns = 80;
constexpr size_t kModelShownBytes = 321;  // a row's text and its zero byte at most
constexpr size_t kModelSignatureMax = 32768;

// The code point of the UTF-8 character at text[i], its bytes in *length;
// -1 for a byte that begins none (stray, overlong, surrogate, past
// U+10FFFF, or cut short).
inline long ModelDecode(const std::string &text, size_t i, size_t *length) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  *length = 1;
  if (lead < 0x80)
    return lead;
  size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > text.size())
    return -1;
  long code = lead & (0x7F >> n);
  for (size_t k = 1; k < n; k++) {
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80)
      return -1;
    code = code << 6 | (c & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return -1;
  *length = n;
  return code;
}

// Unicode's general category Cf.
inline bool ModelIsFormat(long code) {
  const long singles[] = {0xAD,   0x61C,  0x6DD,   0x70F,   0x8E2,
                          0x180E, 0xFEFF, 0x110BD, 0x110CD, 0xE0001};
  for (long single : singles) {
    if (code == single)
      return true;
  }
  const long ranges[][2] = {{0x600, 0x605},     {0x890, 0x891},     {0x200B, 0x200F},
                            {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
                            {0xFFF9, 0xFFFB},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
                            {0x1D173, 0x1D17A}, {0xE0020, 0xE007F}};
  for (const auto &range : ranges) {
    if (code >= range[0] && code <= range[1])
      return true;
  }
  return false;
}

inline std::string ModelHex(unsigned char byte) {
  char hex[8];
  snprintf(hex, sizeof hex, "\\x%02x", byte);
  return hex;
}

// A line's text up to its line feed or zero byte, cut so that it takes at
// most columns columns: controls and stray bytes as \xHH, a tab as \t, a
// format character as \u{XXXX}, each escape one column a character.
inline std::string ModelShow(const std::string &piece, size_t columns) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  locale_t before = utf8 != nullptr ? uselocale(utf8) : nullptr;
  std::string text = piece.substr(0, piece.find_first_of(std::string("\n\0", 2)));
  std::string shown;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    long code = ModelDecode(text, i, &length);
    std::string escape;
    if (code < 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
      for (size_t k = 0; k < length; k++)
        escape += ModelHex(static_cast<unsigned char>(text[i + k]));
      if (code == '\t')
        escape = "\\t";
    } else if (ModelIsFormat(code)) {
      char u[32];
      snprintf(u, sizeof u, "\\u{%04lX}", code);
      escape = u;
    }
    int width = escape.empty() ? wcwidth(static_cast<wchar_t>(code)) : 0;
    size_t columns_taken = !escape.empty() ? escape.size() : width < 0 ? 1 : size_t(width);
    std::string put = escape.empty() ? text.substr(i, length) : escape;
    if (used + columns_taken > columns || shown.size() + put.size() >= kModelShownBytes)
      break;
    shown += put;
    used += columns_taken;
    i += length;
  }
  if (before != nullptr)
    uselocale(before);
  if (utf8 != nullptr)
    freelocale(utf8);
  return shown;
}

enum ModelKind { kModelText, kModelHeader, kModelSig, kModelFooter };

inline ModelKind ModelKindOf(const std::string &piece) {
  if (piece.compare(0, 8, "[Header]") == 0)
    return kModelHeader;
  if (piece.compare(0, 8, "[Footer]") == 0)
    return kModelFooter;
  return ModelIsSig(piece) ? kModelSig : kModelText;
}

inline std::string ModelPlural(size_t n) {
  return n == 1 ? "" : "s";
}

// The first header or footer section: its marker's line, and what it writes.
struct ModelSection {
  bool found = false;
  size_t line = 0;
  std::string written;  // each piece up to a zero byte
};

inline std::string ModelSectionLine(const char *name, const ModelSection &section) {
  if (!section.found)
    return std::string(name) + ": none\n";
  size_t lines = 0;
  for (char c : section.written)
    lines += c == '\n';
  lines += !section.written.empty() && section.written.back() != '\n';
  return std::string(name) + " at line " + std::to_string(section.line) + ": " +
         std::to_string(lines) + " line" + ModelPlural(lines) + "\n";
}

// The marker that a text piece would be but for letter case, or blanks (or
// a byte-order mark) in front of it; its name and the bytes up to its end.
inline const char *ModelLookalike(const std::string &piece, size_t *end) {
  std::string text = piece.substr(0, piece.find('\0'));
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
    p++;
  const char *markers[] = {"[header]", "[sig]", "[footer]"};
  const char *names[] = {"\"[Header]\"", "\"[Sig]\"", "\"[Footer]\""};
  for (int k = 0; k < 3; k++) {
    std::string marker = markers[k];
    if (text.size() - p < marker.size())
      continue;
    std::string lower = text.substr(p, marker.size());
    for (char &c : lower)
      c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == marker) {
      *end = p + marker.size();
      return names[k];
    }
  }
  return nullptr;
}

// The listing up to its lines on the followed file; source is the line
// that says where the next turn comes from when the file holds no counter,
// or "".
inline std::string ModelListing(const std::string &file, uint16_t counter,
                                const std::string &source = "") {
  size_t read = 0;
  std::vector<ModelPiece> pieces = ModelPieces(file, &read);
  ModelSection header, footer;
  size_t sigs = 0;
  int section = kModelText;
  size_t numbers[4] = {};
  for (const ModelPiece &piece : pieces) {
    ModelKind kind = ModelKindOf(piece.bytes);
    if (kind != kModelText) {
      section = kind;
      size_t number = numbers[kind]++;
      ModelSection *first = kind == kModelHeader   ? &header
                            : kind == kModelFooter ? &footer
                                                   : nullptr;
      if (first != nullptr && number == 0) {
        first->found = true;
        first->line = piece.line;
      }
      sigs += kind == kModelSig;
    } else if ((section == kModelHeader || section == kModelFooter) && numbers[section] == 1) {
      (section == kModelHeader ? header : footer).written +=
          piece.bytes.substr(0, piece.bytes.find('\0'));
    }
  }
  size_t next = counter < sigs ? counter : 0;
  std::string listing = ModelSectionLine("header", header);
  // The rows, and each tagline's signature length as quento-sig writes it.
  std::vector<size_t> lengths, marker_lines;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (ModelKindOf(pieces[i].bytes) != kModelSig)
      continue;
    size_t row = lengths.size();
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%c %5zu  ", row == next ? '>' : ' ', row);
    bool has_text = i + 1 < pieces.size() && ModelKindOf(pieces[i + 1].bytes) == kModelText;
    listing += prefix +
               ModelShow(has_text ? pieces[i + 1].bytes : "(empty)",
                         kModelColumns - std::string(prefix).size()) +
               "\n";
    size_t length = header.written.size() + footer.written.size();
    for (size_t k = i + 1; k < pieces.size() && ModelKindOf(pieces[k].bytes) == kModelText; k++)
      length += pieces[k].bytes.find('\0') == std::string::npos ? pieces[k].bytes.size()
                                                                : pieces[k].bytes.find('\0');
    lengths.push_back(length);
    marker_lines.push_back(pieces[i].line);
  }
  listing += ModelSectionLine("footer", footer);
  listing += sigs == 0 ? "0 taglines\n"
                       : std::to_string(sigs) + " tagline" + ModelPlural(sigs) + "; the next is " +
                             std::to_string(next) + "\n" + source;
  if (!header.found)
    listing += "no header section\n";
  if (sigs == 0)
    listing += "no tagline section: quento-sig refuses the file, and quento writes no tagline\n";
  if (!footer.found)
    listing += "no footer section\n";
  if (sigs > 0 && counter >= sigs)
    listing += "the counter is " + std::to_string(counter) + ", past the last tagline, " +
               std::to_string(sigs - 1) + ": the next run starts again at 0\n";
  for (size_t row = 0; row < lengths.size(); row++) {
    if (lengths[row] > kModelSignatureMax)
      listing += "line " + std::to_string(marker_lines[row]) + ": tagline " + std::to_string(row) +
                 ": its signature is " + std::to_string(lengths[row]) +
                 " bytes, over 32768: quento-sig leaves it out\n";
  }
  size_t counts[4] = {};
  size_t long_line = 0;
  for (size_t i = 0; i < pieces.size(); i++) {
    const ModelPiece &piece = pieces[i];
    const std::string at_line = "line " + std::to_string(piece.line) + ": ";
    bool continues = i > 0 && pieces[i - 1].line == piece.line;
    size_t at = 0;
    for (size_t k = i; k > 0 && pieces[k - 1].line == piece.line; k--)
      at += pieces[k - 1].bytes.size();
    ModelKind kind = ModelKindOf(piece.bytes);
    size_t number = kind != kModelText ? counts[kind]++ : 0;
    if (continues && pieces[i - 1].bytes.size() == kModelPieceMax && long_line != piece.line) {
      long_line = piece.line;
      listing += at_line +
                 "over 1023 bytes: it arrives in pieces of 1023, each read as a line of its own\n";
    }
    const char *names[] = {"", "\"[Header]\"", "\"[Sig]\"", "\"[Footer]\""};
    if (continues && kind != kModelText)
      listing += at_line + "its piece from byte " + std::to_string(at + 1) + " on is a " +
                 names[kind] + " marker line\n";
    size_t end = 0;
    const char *lookalike =
        kind == kModelText && !continues ? ModelLookalike(piece.bytes, &end) : nullptr;
    if (lookalike != nullptr)
      listing += at_line + "\"" + ModelShow(piece.bytes.substr(0, end), kModelColumns / 2) +
                 "\" is text: a " + lookalike + " marker begins its line, in that letter case\n";
    if ((kind == kModelHeader || kind == kModelFooter) && number > 0)
      listing += at_line + "another " + (kind == kModelHeader ? "header" : "footer") +
                 " section, never used: only the first is\n";
    if (kind == kModelSig && number == 65536)
      listing += at_line + "taglines 65536 to " + std::to_string(sigs - 1) +
                 " are never used: the counter stores 0 after 65535\n";
  }
  if (read < file.size()) {
    size_t line = pieces.empty() ? 1 : pieces.back().line + (pieces.back().bytes.back() == '\n');
    size_t behind = file.size() - read;
    listing += "line " + std::to_string(line) + ": a Ctrl-Z: the file ends there; the " +
               std::to_string(behind) + " byte" + ModelPlural(behind) + " behind it " +
               (behind == 1 ? "is" : "are") + " never read\n";
  }
  return listing;
}

#endif  // QUENTO_TESTS_LISTING_MODEL_H_
