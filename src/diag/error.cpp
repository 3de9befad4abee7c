// The console, the one fatal path, and the per-track warnings.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "diag/diag.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Fatal messages, each printed as it stands (no line end is added):
//   can't open %s\n          the input cannot be opened
//   can't create %s\n        the output cannot be created
//   can't create %s: same file as input\n
//   can't write %s\n         a write to the output failed
//   can't read %s\n          a read of the input failed (where the input ended with it)
//   Header CRC failure, No TD signature, or both in that order: the image header
//   Unknown data rate        rate index above 2
//   \nComment CRC error!     the comment's CRC does not match
//   EOF reading %s           end of input in the comment, a sector or data header, or at
//                            a byte that steers the decoding of sector data
//   Track header CRC error, Unknown track-side indicator,
//   Cannot do mixed sector size within track, Unknown sector size,
//   Unknown data mode: %02x\n, Unknown run-length code: %02x\n, Track data too large,
//   Sector data size/offset mismatch
//   Conversion cancelled\n   the caller's cancel flag was seen between tracks
//   Data budget exceeded\n   the run's decoded-bytes budget is spent
//   Out of memory            an allocation failed (the run's boundary prints it)
// The command line's own ends (the help text, "Bad numeric argument") come from parse().

void say(Diag& d, Text kind, const char* text, size_t size) {
  const Console& c = *d.console;
  if (size) d.midline = text[size - 1] != '\n';
  if (c.piece)
    c.piece(c.user, kind, text, size);
  else if (size)
    c.write(c.user, text, size);
}

void say(Diag& d, const char* text, size_t size) {
  if (size) say(d, Text::plain, text, size);
}

void say(Diag& d, const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  say(d, text, n);
}

void sayc(Diag& d, char c) { say(d, &c, 1); }

void freshline(Diag& d) {
  if (d.midline) sayc(d, '\n');
}

namespace {
// The formatted text, of any length.
std::string vformat(const char* fmt, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(small, sizeof small, fmt, args);
  std::string s;
  if (n < 0) {
    va_end(again);
    return s;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, static_cast<size_t>(n));
  } else {
    s.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&s[0], s.size(), fmt, again);
    s.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return s;
}
}  // namespace

void sayf(Diag& d, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  say(d, s.data(), s.size());
}

void fail(Diag& d, Failure why, const Part* parts, size_t count) {
  std::string all;
  for (size_t k = 0; k < count; ++k) {
    say(d, parts[k].kind, parts[k].text, parts[k].size);
    all.append(parts[k].text, parts[k].size);
  }
  d.failure = why;
  d.message = std::move(all);
  throw Fatal{};
}

void fail(Diag& d, Failure why, const char* message, size_t size) {
  Part part{Text::message, message, size};
  fail(d, why, &part, 1);
}

void failname(Diag& d, Failure why, const char* before, const std::string& name,
              const char* after) {
  size_t b = 0, a = 0;
  while (before[b]) ++b;
  while (after[a]) ++a;
  Part parts[] = {
      {Text::message, before, b}, {Text::name, name.data(), name.size()}, {Text::plain, after, a}};
  fail(d, why, parts, 3);
}

void error(Diag& d, Failure why, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s = vformat(fmt, args);
  va_end(args);
  fail(d, why, s.data(), s.size());
}

const Warning Whead = {0x01, "Head not 0 or 1"};
const Warning Wdup = {0x02, "Duplicate sector numbers"};
const Warning Wnoid = {0x04, "No ID field - possible bogus sector"};
const Warning Wnodata = {0x08, "No DATA field"};
const Warning Wcrc = {0x10, "CRC error (bad sector)"};

// Each kind once per track: printing sets its bit in Wmask, which every track reloads
// from Warn. The prefix shows the head number only, never the map bits of the head byte.
void warn(Diag& d, const Warning& unit, unsigned cylinder, unsigned head) {
  if (d.Wmask & unit.bit) return;
  char text[96];
  int n = snprintf(text, sizeof text, "%02u%u: %s\n", cylinder, head & 0x0Fu, unit.text);
  say(d, Text::message, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : 0);
  d.Wmask |= unit.bit;
  if (d.events) d.events->warning({cylinder, head & 0x0Fu, unit.text});
}

}  // namespace kestrel
