// The image header's text tables and the one-line description of the image.
#include <cstdarg>
#include <cstdio>

#include "kestrel.h"

const char* const dt_text[7] = {"5.25-96/48", "5.25", "5.25-96", "3.5", "3.5", "8\"", "3.5"};
const char* const dr_txt[3] = {"LD", "LD", "HD"};
const char* const dr_step[3] = {"S", "D", "E"};

// The entry of a table, or "<unknown %02x>" for an index past its end. The text lives in
// one static buffer that the next call overwrites.
const char* txt(unsigned index, const char* const* table, unsigned count) {
  static char text[16];
  if (index < count)
    snprintf(text, sizeof text, "%s", table[index]);
  else
    snprintf(text, sizeof text, "<unknown %02x>", index);
  return text;
}

namespace {
// Appends one formatted piece at ptr and moves ptr to its end. The longest line is 76
// characters, so Cmap always holds it.
__attribute__((format(printf, 1, 2))) void piece(const char* fmt, ...) {
  char* end = reinterpret_cast<char*>(Cmap) + sizeof Cmap;
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(ptr, static_cast<size_t>(end - ptr), fmt, args);
  va_end(args);
  if (n > 0) ptr += n;
}
}  // namespace

// For instance: TD 2.1 3.5 HD MFM S-step, 2 sides ADV, DOS
void describe() {
  ptr = reinterpret_cast<char*>(Cmap);
  unsigned ver = Header[Hver];
  piece("TD %u.%u %s", ver >> 4, ver & 0x0F, txt(Header[Hdtyp], dt_text, 7));
  unsigned den = Header[Hden];
  piece(" %s %sFM", txt(den & 0x7F, dr_txt, 3), den & 0x80 ? "" : "M");
  piece(" %s-step, %u sides", txt(Header[Htden] & 0x7Fu, dr_step, 3), unsigned{Header[Hside]});
  if (Advcomp) piece(" ADV");
  if (Header[Hdos]) piece(", DOS");
}
