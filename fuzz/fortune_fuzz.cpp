// quento-sig --from-fortune (WriteTaglinesFromFortunes) over any fortune
// file.
//
// Input: one flags byte, then the fortune file.  The flags' low 5 bits and 1
// are --max-lines; bit 5 is --no-header; with bit 6 a "#" that begins a line
// of the file stands for 1000 bytes "w", so that cookies near the limits of a
// signature are cheap to reach.
//
// Checked against the cookies restated from the fortune format (lines, "%"
// and "%%" lines, the reasons to leave one out, in their order) and against
// the tests' own model of the reading rules: the tagline file written is
// the header and a tagline section for each cookie kept, each of which the
// model reads back byte for byte, within quento-sig's signature buffer; the
// line on standard error counts the cookies kept and each reason.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "io/textstream.h"
#include "sig/fortune.h"

namespace {

enum Reason { kLines, kLongLine, kLongSignature, kMarker, kNul, kCtrlZ, kLoneCr, kBlank, kKept };

// The lines of a fortune file: a line feed ends one, a carriage return just
// before it goes with it, and a last line without one counts if not empty.
std::vector<std::string> Lines(const std::string &file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  if (start < file.size())
    lines.push_back(file.substr(start));
  return lines;
}

bool IsMarker(const std::string &line) {
  return line.compare(0, 8, "[Header]") == 0 || line.compare(0, 5, "[Sig]") == 0 ||
         line.compare(0, 8, "[Footer]") == 0;
}

Reason Judge(const std::vector<std::string> &cookie, unsigned max_lines, size_t header) {
  size_t bytes = header;
  bool long_line = false, marker = false, nul = false, ctrl_z = false, cr = false, blank = true;
  for (const std::string &line : cookie) {
    bytes += line.size() + 1;
    long_line = long_line || line.size() > 1023;
    marker = marker || IsMarker(line);
    nul = nul || line.find('\0') != std::string::npos;
    ctrl_z = ctrl_z || line.find('\x1a') != std::string::npos;
    cr = cr || line.find('\r') != std::string::npos;
    blank = blank && line.find_first_not_of(" \t") == std::string::npos;
  }
  return cookie.size() > max_lines ? kLines
         : long_line               ? kLongLine
         : bytes > 32768           ? kLongSignature
         : marker                  ? kMarker
         : nul                     ? kNul
         : ctrl_z                  ? kCtrlZ
         : cr                      ? kLoneCr
         : blank                   ? kBlank
                                   : kKept;
}

struct Expected {
  std::vector<std::string> kept;
  size_t left[kKept] = {};
};

Expected Convert(const std::string &file, unsigned max_lines, size_t header) {
  Expected e;
  std::vector<std::vector<std::string>> cookies(1);
  for (const std::string &line : Lines(file)) {
    if (line == "%")
      cookies.emplace_back();
    else if (line.compare(0, 2, "%%") != 0)
      cookies.back().push_back(line);
  }
  for (const auto &cookie : cookies) {
    if (cookie.empty())
      continue;
    Reason reason = Judge(cookie, max_lines, header);
    if (reason != kKept) {
      e.left[reason]++;
      continue;
    }
    std::string text;
    for (const std::string &line : cookie)
      text += line + "\n";
    e.kept.push_back(text);
  }
  return e;
}

std::string TallyLine(const Expected &e, const char *name, unsigned max_lines) {
  const char *const texts[] = {
      nullptr,      nullptr,         nullptr,          "with a marker line",
      "with a NUL", "with a Ctrl-Z", "with a lone CR", "blank"};
  size_t left = 0;
  std::string parts;
  for (int r = 0; r < kKept; r++) {
    left += e.left[r];
    if (e.left[r] == 0)
      continue;
    std::string part = std::to_string(e.left[r]) + " ";
    if (r == kLines)
      part += "over " + std::to_string(max_lines) + (max_lines == 1 ? " line" : " lines");
    else if (r == kLongLine)
      part += "with a line over 1023 bytes";
    else if (r == kLongSignature)
      part += "with a signature over 32768 bytes";
    else
      part += texts[r];
    parts += (parts.empty() ? " (" : ", ") + part;
  }
  std::string line = std::to_string(e.kept.size()) +
                     (e.kept.size() == 1 ? " tagline from " : " taglines from ") + name + "; " +
                     std::to_string(left) + " left out" + parts + (parts.empty() ? "\n" : ")\n");
  if (e.kept.empty())
    line += "quento-sig: no cookie can be a tagline: nothing written\n";
  return line;
}

// The tagline sections of a tagline file as the model reads them, and its
// first header section, each piece as it is written.
void ReadBack(const std::string &file, std::string *header, std::vector<std::string> *sigs) {
  std::string *section = nullptr;
  bool headers = false;
  for (const std::string &piece : Pieces(file)) {
    if (piece.compare(0, 8, "[Header]") == 0) {
      section = headers ? nullptr : header;
      headers = true;
    } else if (piece.compare(0, 5, "[Sig]") == 0) {
      sigs->emplace_back();
      section = &sigs->back();
    } else if (piece.compare(0, 8, "[Footer]") == 0) {
      section = nullptr;
    } else if (section != nullptr) {
      *section += piece.substr(0, piece.find('\0'));
    }
  }
}

FortuneConversion TheConversion;
TextStream Out, Err;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const MemFile fortunes = NewMemFile("fortunes"), out = NewMemFile("out"),
                       err = NewMemFile("err");
  if (size < 1)
    return 0;
  unsigned max_lines = (data[0] & 0x1F) + 1u;
  bool header = (data[0] & 0x20) == 0;
  std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);
  if ((data[0] & 0x40) != 0) {
    std::string grown;
    for (size_t i = 0; i < file.size(); i++) {
      if (file[i] == '#' && (i == 0 || file[i - 1] == '\n'))
        grown += std::string(1000, 'w');
      else
        grown += file[i];
    }
    file = grown;
  }
  SetBytes(fortunes, file);
  SetBytes(out, "");
  SetBytes(err, "");

  FUZZ_CHECK(OpenTextRewrite(&Out, out.path));
  FUZZ_CHECK(OpenTextRewrite(&Err, err.path));
  SetUnixLineEnds(&Out);
  SetUnixLineEnds(&Err);
  char *names[] = {const_cast<char *>(fortunes.path)};
  int code = WriteTaglinesFromFortunes(&TheConversion, names, 1, FortuneSettings{max_lines, header},
                                       &Out, &Err);
  AbandonText(&Out);  // written and closed already when it succeeded
  FUZZ_CHECK(CloseText(&Err));

  const size_t header_length = header ? 4 : 0;
  Expected e = Convert(file, max_lines, header_length);
  FUZZ_CHECK(code == (e.kept.empty() ? 1 : 0));
  FUZZ_CHECK(Bytes(err) == TallyLine(e, fortunes.path, max_lines));
  std::string written = Bytes(out);
  if (e.kept.empty()) {
    FUZZ_CHECK(written.empty());
    return 0;
  }
  std::string expected = header ? "[Header]\n-- \n" : "";
  for (const std::string &cookie : e.kept)
    expected += "[Sig]\n" + cookie;
  FUZZ_CHECK(written == expected);

  std::string read_header;
  std::vector<std::string> read_sigs;
  ReadBack(written, &read_header, &read_sigs);
  FUZZ_CHECK(read_header == (header ? "-- \n" : ""));
  FUZZ_CHECK(read_sigs == e.kept);
  for (const std::string &sig : read_sigs)
    FUZZ_CHECK(read_header.size() + sig.size() <= kStreamBufferSize);
  return 0;
}
