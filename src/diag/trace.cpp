// The debug trace: raw TD0 records as labelled hexadecimal fields, within a window of
// cylinders.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "diag/diag.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Template language: bytes 0x80 to 0x83 are field codes, every other byte is shown as it
// stands. The template alone decides how many record bytes are read.
//   0x80  one byte, "%02X"          0x82  one byte, "%d"
//   0x81  two bytes low first, "%04X"  0x83  two bytes low first, "%d"
const uint8_t Htemplate[] =
    "sig:\x81 seq:\x80 cseq:\x80 ver:\x80 Den:\x80 Dtyp:\x80 Tden:\x80 DOS:\x80 Side:\x80 "
    "Crc:\x81\n";
const uint8_t Ttemplate[] = "T#sec:\x80 cyl:\x80 side:\x80 crc:\x80\n";
const uint8_t Stemplate[] = "Scyl:\x80 side:\x80 num:\x80 size:\x80 flag:\x80 crc:\x80";
const uint8_t Dtemplate[] = " offset:\x81 method:\x80\n";

namespace {
// The window follows the cylinder byte of the last track header read (0 before any).
bool inwindow(const Diag& d) { return d.Tcyl >= d.Dlow && d.Tcyl <= d.Dhigh; }
}  // namespace

// The text is shown whole or not at all: the window cannot change within it.
void Dprintf(Diag& d, const char* fmt, ...) {
  char text[64];
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (n <= 0 || !inwindow(d)) return;
  say(d, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

void dump(Diag& d, const uint8_t* record, const uint8_t* tmpl, uint8_t bit) {
  if (!(d.Debug & bit) || !inwindow(d)) return;
  std::string line;
  char field[8];
  for (; *tmpl; ++tmpl) {
    switch (*tmpl) {
      case 0x80:
        snprintf(field, sizeof field, "%02X", *record++);
        break;
      case 0x81:
        snprintf(field, sizeof field, "%04X", record[0] | record[1] << 8);
        record += 2;
        break;
      case 0x82:
        snprintf(field, sizeof field, "%d", *record++);
        break;
      case 0x83:
        snprintf(field, sizeof field, "%d", record[0] | record[1] << 8);
        record += 2;
        break;
      default:
        field[0] = static_cast<char>(*tmpl);
        field[1] = 0;
    }
    line += field;
  }
  say(d, line.data(), line.size());
}

}  // namespace kestrel
