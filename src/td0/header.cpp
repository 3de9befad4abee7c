// The image header's tests, its text tables and the one-line description of the image.
#include "td0/header.h"

#include <cstdarg>
#include <cstdio>

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

const char* const dt_text[7] = {"5.25-96/48", "5.25", "5.25-96", "3.5", "3.5", "8\"", "3.5"};
const char* const dr_txt[3] = {"LD", "LD", "HD"};
const char* const dr_step[3] = {"S", "D", "E"};

// A table entry's text, or "<unknown %02x>" for an index past its end, in text.
const char* txt(char (&text)[16], unsigned index, const char* const* table, unsigned count) {
  if (index < count)
    snprintf(text, sizeof text, "%s", table[index]);
  else
    snprintf(text, sizeof text, "<unknown %02x>", index);
  return text;
}

// The description line being built: the buffer and its write position.
struct Line {
  char* at;   // next byte to write
  char* end;  // end of the buffer
};

// Appends one formatted piece and moves to its end.
__attribute__((format(__printf__, 2, 3))) void piece(Line& l, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(l.at, static_cast<size_t>(l.end - l.at), fmt, args);
  va_end(args);
  if (n > 0) l.at += n < l.end - l.at ? n : l.end - l.at - 1;
}

}  // namespace

void readheader(Input& in, uint8_t* header) {
  for (int k = 0; k < Hsize; ++k) {
    int c = readbyte(in);
    header[k] = static_cast<uint8_t>(c < 0 ? 0 : c);
  }
}

bool testheader(Diag& d, const uint8_t* header, bool nocrc) {
  bool crcok = nocrc || compute_crc(header, Hcrc, 0) == (header[Hcrc] | header[Hcrc + 1] << 8);
  bool compressed = header[0] == 't' && header[1] == 'd';
  // Both failures are two messages, printed one after the other.
  static const char Crcfailure[] = "Header CRC failure";
  static const char Nosignature[] = "No TD signature";
  const Part both[] = {{Text::message, Crcfailure, sizeof Crcfailure - 1},
                       {Text::message, Nosignature, sizeof Nosignature - 1}};
  if (!compressed && (header[0] != 'T' || header[1] != 'D'))
    crcok ? fail(d, Failure::header, both + 1, 1) : fail(d, Failure::header, both, 2);
  if (!crcok) fail(d, Failure::header, both, 1);
  return compressed;
}

// For instance: TD 2.1 3.5 HD MFM S-step, 2 sides ADV, DOS
void describe(const uint8_t* header, bool advcomp, char* line) {
  Line l;
  l.at = line;
  l.end = line + Desclen;
  char a[16], b[16];
  unsigned ver = header[Hver];
  piece(l, "TD %u.%u %s", ver >> 4, ver & 0x0F, txt(a, header[Hdtyp], dt_text, 7));
  unsigned den = header[Hden];
  piece(l, " %s %sFM", txt(a, den & 0x7F, dr_txt, 3), den & 0x80 ? "" : "M");
  piece(l, " %s-step, %u sides", txt(b, header[Htden] & 0x7Fu, dr_step, 3),
        unsigned{header[Hside]});
  if (advcomp) piece(l, " ADV");
  if (header[Hdos]) piece(l, ", DOS");
}

}  // namespace kestrel
